/*
 * Lets a WebKit automation session drive the web view the app already has. enableAutomation()
 * stores the view getter and opens the shared context to automation; when a session starts,
 * onAutomationStarted() describes the application to it and connects onCreateWebView(), which
 * calls the getter. The shared state is two globals that are set once.
 */
#include "GtkAutomation.h"

#include "GObjectPtr.h"
#include "GtkWebView.h"
#include "Platform/Logger.h"

namespace halvane::gtk {

namespace {

bool gEnabled = false;
std::function<WebKitWebView*()>* gAppView = nullptr;

WebKitWebView* onCreateWebView(WebKitAutomationSession*, gpointer) {
  // Asked at each request, because the view may not exist yet when automation is enabled.
  WebKitWebView* view = gAppView && *gAppView ? (*gAppView)() : nullptr;
  if (!view) logError("halvane: the automation session asked for the app's web view before it exists");
  return view;
}

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  // The driver checks the browser's name and version against the session's
  // capabilities ("browserName": "halvane").
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "halvane");
  webkit_application_info_set_version(info, HALVANE_VERSION_MAJOR, HALVANE_VERSION_MINOR, HALVANE_VERSION_PATCH);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(onCreateWebView), nullptr);
  logf("halvane: automation session {} started", webkit_automation_session_get_id(session));
}

}  // namespace

bool automationEnabled() { return gEnabled; }

void enableAutomation(std::function<WebKitWebView*()> appView) {
  // A second call keeps the first getter and does not connect the signal twice.
  if (gEnabled) return;
  gEnabled = true;
  gAppView = new std::function<WebKitWebView*()>(std::move(appView));  // lives as long as the program
  WebKitWebContext* context = GtkWebView::sharedContext();
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), nullptr);
}

}  // namespace halvane::gtk
