#include "GioSystemURLOpener.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <memory>

#include "Platform/Logger.h"

namespace halvane::gtk {

namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfoPtr = std::unique_ptr<GAppInfo, GObjectUnref>;

// The default handler of the URL's scheme, or none. A URL that cannot be an
// argument (it holds a NUL byte) or has no scheme has no handler.
AppInfoPtr handlerFor(const std::string& url) {
  if (url.find('\0') != std::string::npos) return nullptr;
  const char* scheme = g_uri_peek_scheme(url.c_str());  // lower-cased, not owned
  if (!scheme) return nullptr;
  return AppInfoPtr(g_app_info_get_default_for_uri_scheme(scheme));
}

}  // namespace

bool GioSystemURLOpener::openURL(const std::string& url) {
  AppInfoPtr handler = handlerFor(url);
  if (!handler) return false;
  GList uris{};
  uris.data = const_cast<char*>(url.c_str());
  GError* error = nullptr;
  // The display's launch context gives the handler startup notification and
  // an activation token, so the desktop lets it take the focus.
  GdkDisplay* display = gdk_display_get_default();
  GdkAppLaunchContext* context = display ? gdk_display_get_app_launch_context(display) : nullptr;
  const bool launched =
      g_app_info_launch_uris(handler.get(), &uris, context ? G_APP_LAUNCH_CONTEXT(context) : nullptr, &error);
  if (context) g_object_unref(context);
  if (!launched) {
    logf("Could not open '{}' with {}: {}", url,
         g_app_info_get_id(handler.get()) ? g_app_info_get_id(handler.get()) : "?",
         error && error->message ? error->message : "unknown error");
    g_clear_error(&error);
  }
  return launched;
}

bool GioSystemURLOpener::canOpenURL(const std::string& url) const { return handlerFor(url) != nullptr; }

}  // namespace halvane::gtk
