/*
 * Drives one WebKitGTK view behind the portable web view interface. The constructor turns a
 * configuration into WebKit settings, registers its custom schemes, creates the native view, then
 * adds channels and scripts and connects signals; the destructor detaches signals before it gives
 * up the widget. A data key on the native view leads callbacks back to the C++ object, or to null
 * once it is gone. Changes to channels or user scripts go through installScripts, which rebuilds
 * the whole set. Script results and snapshots arrive later, in callbacks that hold the caller's
 * completion and not this object.
 */
#include "GtkWebView.h"

#include "GtkAutomation.h"

#include "../Logger.h"
#include "GObjectPtr.h"
#include "GtkBridgeScripts.h"
#include "GtkURLSchemeTask.h"
#include "GtkWebViewPrivate.h"
#include "LoopbackMediaRelay.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <string_view>

namespace halvane::gtk {

namespace {
constexpr const char* kViewKey = "halvane-gtk-web-view";
}  // namespace

// A null error gives a default WebError. interrupted sets apart loads that were cancelled or cut
// short by a policy decision, so that a caller can tell them from real failures.
WebError webErrorFrom(const GError* error) {
  WebError result;
  if (!error) return result;
  result.domain = g_quark_to_string(error->domain);
  result.code = error->code;
  result.description = error->message ? error->message : "";
  result.interrupted = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                       g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
  return result;
}

// Created at first use and never released. Views without a relatedView are built on this context,
// and scheme registrations are made on it.
WebKitWebContext* GtkWebView::sharedContext() {
  static WebKitWebContext* context = webkit_web_context_new();
  return context;
}

namespace {
// Holds just the views created with a relatedView, as raw pointers that the destructor erases. The
// transparent std::less<> lets a string_view be looked up without building a string.
std::map<std::string, GtkWebView*, std::less<>>& viewsByToken() {
  static std::map<std::string, GtkWebView*, std::less<>> views;
  return views;
}
}  // namespace

GtkWebView* GtkWebView::withViewToken(std::string_view token) {
  auto it = viewsByToken().find(token);
  return it == viewsByToken().end() ? nullptr : it->second;
}

// The argument is compared and not dereferenced. A view that was created without a relatedView is
// not in the map and gives null.
const GtkWebView* GtkWebView::openedView(const WebView* view) {
  for (const auto& [token, opened] : viewsByToken()) {
    if (opened == view) return opened;
  }
  return nullptr;
}

// Gives null for a native view that never had the key set, and for one whose GtkWebView has been
// destroyed, so callers must test the result.
GtkWebView* GtkWebView::fromNative(WebKitWebView* view) {
  return static_cast<GtkWebView*>(g_object_get_data(G_OBJECT(view), kViewKey));
}

GtkWebView::GtkWebView(const Rect& frame, const WebViewConfiguration& configuration) : configuration_(configuration) {
  contentManager_ = webkit_user_content_manager_new();
  auto settings = adopt(webkit_settings_new());
  webkit_settings_set_media_playback_allows_inline(settings.get(), configuration.allowsInlineMediaPlayback);
  // WebKit has one switch here for all media. A configuration that asks for a user gesture for
  // just one media type therefore makes every type wait for one.
  webkit_settings_set_media_playback_requires_user_gesture(
      settings.get(), configuration.mediaTypesRequiringUserActionForPlayback != MediaTypeNone);
  if (!configuration.applicationNameForUserAgent.empty()) {
    webkit_settings_set_user_agent_with_application_details(settings.get(),
                                                            configuration.applicationNameForUserAgent.c_str(), nullptr);
  }
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  // window.open reaches the UI delegate, which decides what a new window
  // becomes; without a user gesture only when the app allows new windows.
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(),
                                                                configuration.javaScriptCanOpenWindowsAutomatically);
  // Page console lines reach the terminal of a developer running the app,
  // unless the page forwards them to the host's logger itself.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(),
                                                              configuration.writesConsoleMessagesToStandardOutput);
  if (configuration.keepsFullRateWhenHidden) {
    // WebKit slows the timers of a hidden page to about one a second and
    // suspends its CSS animations; these switches are WebKit's own
    // preferences, exposed as features.
    WebKitFeatureList* features = webkit_settings_get_all_features();
    // Features are matched against the list the running WebKit reports, so an identifier it does
    // not have is passed over without an error.
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
      WebKitFeature* feature = webkit_feature_list_get(features, i);
      const char* identifier = webkit_feature_get_identifier(feature);
      const std::string_view id = identifier ? identifier : "";
      if (id == "HiddenPageDOMTimerThrottling" || id == "HiddenPageCSSAnimationSuspension" ||
          id == "PageVisibilityBasedProcessSuppression") {
        webkit_settings_set_feature_enabled(settings.get(), feature, FALSE);
      }
    }
    webkit_feature_list_unref(features);
  }

  for (const auto& [scheme, handler] : configuration_.schemeHandlers) {
    (void)handler;
    // registerURLScheme ignores a scheme name it has seen before, so whether a scheme is local is
    // settled by the first view that brings it. A later view with a different localSchemes does
    // not change that.
    const bool local = std::find(configuration_.localSchemes.begin(), configuration_.localSchemes.end(), scheme) !=
                       configuration_.localSchemes.end();
    registerURLScheme(sharedContext(), scheme, local);
  }

  // A related view shares its opener's web process and takes context and network session from it,
  // so neither is passed in this branch. Settings and content manager are still its own.
  if (configuration.relatedView) {
    auto* related = static_cast<WebKitWebView*>(configuration.relatedView->nativeHandle());
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", settings.get(),
                                         "user-content-manager", contentManager_, "is-controlled-by-automation",
                                         automationEnabled(), nullptr));
  } else {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", sharedContext(), "network-session",
                                         sharedNetworkSession(), "settings", settings.get(), "user-content-manager",
                                         contentManager_, "is-controlled-by-automation", automationEnabled(), nullptr));
  }
  // A new widget has a floating reference. Sinking it makes this object an owner, so the view
  // survives being taken out of a parent; the destructor's unref is the counterpart.
  g_object_ref_sink(view_);
  g_object_set_data(G_OBJECT(view_), kViewKey, this);
  if (configuration.relatedView) {
    // The counter only goes up, so a token is not used again: if v1 and v2 were opened and v1 is
    // gone, the next view is v3, and a late message for v1 finds nothing.
    static unsigned long long opened = 0;
    viewToken_ = "v" + std::to_string(++opened);
    viewsByToken().emplace(viewToken_, this);
  }
  if (frame.width > 0 && frame.height > 0) {
    gtk_widget_set_size_request(GTK_WIDGET(view_), -1, -1);
  }

  // These loops walk the caller's configuration and not configuration_, to which addUserScript can
  // append. The scripts here are already in the copy, so for them the call just reinstalls the
  // set.
  for (const auto& channel : configuration.scriptMessageChannels) addScriptMessageChannel(channel);
  for (const auto& script : configuration.userScripts) addUserScript(script);

  connectLoading();  // first: a load's time-out replaces its cancellation
  connectViewSignals();
  connectChromeWatch();
}

GtkWebView::~GtkWebView() {
  *alive_ = false;
  if (!viewToken_.empty()) viewsByToken().erase(viewToken_);
  cancelLoadTimeout();
  if (scrollLock_) webkit_user_style_sheet_unref(scrollLock_);
  if (insetSheet_) webkit_user_style_sheet_unref(insetSheet_);
  // A timer still pending would fire after the object is gone.
  if (longPressTimer_) g_source_remove(longPressTimer_);
  if (longPress_) g_signal_handlers_disconnect_by_data(longPress_, this);
  // Disconnecting by data reaches just the handlers connected with this. The context menu handler
  // and the inspector shortcut carry no data and look the object up through the key, which is why
  // the key is cleared too, before the widget is removed from its parent.
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(contentManager_, this);
  g_object_set_data(G_OBJECT(view_), kViewKey, nullptr);
  if (popupWindow_) {
    g_signal_handlers_disconnect_by_data(popupWindow_, this);
    // The view is taken out first, so that destroying the window does not tear down the view with
    // it. The unref below gives back the reference kept in popupWindow_, apart from the one GTK
    // itself drops on destroy.
    gtk_window_set_child(GTK_WINDOW(popupWindow_), nullptr);
    gtk_window_destroy(GTK_WINDOW(popupWindow_));
    g_object_unref(popupWindow_);
  } else if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view_))) {
    // Boxes and windows keep their own record of their children, so the view has to leave through
    // their calls. The bare unparent is for other parents.
    if (GTK_IS_BOX(parent)) {
      gtk_box_remove(GTK_BOX(parent), GTK_WIDGET(view_));
    } else if (GTK_IS_WINDOW(parent)) {
      gtk_window_set_child(GTK_WINDOW(parent), nullptr);
    } else {
      gtk_widget_unparent(GTK_WIDGET(view_));
    }
  }
  g_object_unref(view_);
  g_object_unref(contentManager_);
}

// Empties the manager and fills it again, since the bridge scripts are built from the current
// channel list. A script added to this manager by any other route would be lost at the next
// rebuild. Pages already loaded keep what was injected into them; the new set applies from the
// next load.
void GtkWebView::installScripts() {
  webkit_user_content_manager_remove_all_scripts(contentManager_);
  addBridgeScripts(contentManager_, channels_);
  addChromeWatch();
  for (const auto& script : configuration_.userScripts) {
    WebKitUserScript* user = webkit_user_script_new(
        script.source.c_str(),
        script.forMainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        script.injectionTime == UserScriptInjectionTime::AtDocumentStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                                                                         : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager_, user);
    webkit_user_script_unref(user);
  }
}

void GtkWebView::setScrollEnabled(bool enabled) {
  // scrollLock_ is itself the state: non-null means locked. Enabling with no lock compares true
  // with true and returns; disabling while locked compares false with false and returns.
  if (enabled == (scrollLock_ == nullptr)) return;
  if (!enabled) {
    // An important rule at user level outranks even the page's own important rules. It covers just
    // the root element of the top frame, so inner scrolling elements are not locked. The sheet is
    // kept because removing it needs the same object.
    scrollLock_ = webkit_user_style_sheet_new("html { overflow: hidden !important; }", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(contentManager_, scrollLock_);
    return;
  }
  webkit_user_content_manager_remove_style_sheet(contentManager_, scrollLock_);
  webkit_user_style_sheet_unref(scrollLock_);
  scrollLock_ = nullptr;
}

// Scrolling each element to where it already stands, with instant behaviour, ends a scroll in
// progress without a jump and overrides smooth scrolling set in the page's CSS. Elements whose
// content fits are skipped. Documents inside frames are not reached.
void GtkWebView::stopScrolling() {
  static const char* kStop =
      "(function () {"
      "  function stop(e) { try { e.scrollTo({ left: e.scrollLeft, top: e.scrollTop, behavior: 'instant' }); } catch (x) {} }"
      "  if (document.scrollingElement) stop(document.scrollingElement);"
      "  var all = document.querySelectorAll('*');"
      "  for (var i = 0; i < all.length; i++) {"
      "    var e = all[i];"
      "    if (e.scrollHeight > e.clientHeight || e.scrollWidth > e.clientWidth) stop(e);"
      "  }"
      "})();";
  // The script runs in a script world of its own, so a page that has replaced scrollTo does not
  // affect it.
  webkit_web_view_evaluate_javascript(view_, kStop, -1, "halvane-scrolling", nullptr, nullptr, nullptr, nullptr);
}

void GtkWebView::addScriptMessageChannel(const std::string& name) {
  if (std::find(channels_.begin(), channels_.end(), name) != channels_.end()) return;
  // The name joins channels_ only after registration succeeds, so the bridge scripts never offer a
  // channel that has no receiver.
  if (!registerBridgeChannel(contentManager_, name)) return;
  if (channels_.empty()) connectScriptMessages();
  channels_.push_back(name);
  installScripts();
}

void GtkWebView::removeScriptMessageChannel(const std::string& name) {
  auto it = std::find(channels_.begin(), channels_.end(), name);
  if (it == channels_.end()) return;
  unregisterBridgeChannel(contentManager_, name);
  channels_.erase(it);
  installScripts();
}

void GtkWebView::addUserScript(const UserScript& script) {
  // Scripts passed at creation are already in the configuration.
  bool known = false;
  // Two scripts are the same when source, injection time and frame choice all match; adding one
  // twice keeps one copy. The install below runs even for a known script, because the constructor
  // relies on it.
  for (const auto& existing : configuration_.userScripts) {
    known = known || (existing.source == script.source && existing.injectionTime == script.injectionTime &&
                      existing.forMainFrameOnly == script.forMainFrameOnly);
  }
  if (!known) configuration_.userScripts.push_back(script);
  installScripts();
}

void GtkWebView::loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) {
  cancelLoadTimeout();
  // Cleared with the old timer, so that an earlier load's time-out is not held against this one.
  timedOut_ = false;
  webkit_web_view_load_html(view_, html.c_str(), baseURL ? baseURL->c_str() : nullptr);
}

namespace {
// A script's value as JSON (strings as they are; undefined and null as null).
ScriptResult scriptResultFrom(JSCValue* value, const GError* error) {
  ScriptResult answer;
  // No value means that the script threw or the call failed; the reason is in error.
  if (!value) {
    answer.error = webErrorFrom(error);
  } else if (jsc_value_is_string(value)) {
    // Strings skip the JSON round trip and so keep their type: the string "5" stays a string,
    // while the number 5 goes through the branch below and becomes a JSON number.
    answer.value = takeString(jsc_value_to_string(value));
  } else if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
    GCharPtr json(jsc_value_to_json(value, 0));
    // Parsing without exceptions marks bad text as discarded instead of throwing. That mark must
    // not reach the caller, so it becomes null. A value with no JSON form, such as a function,
    // ends as null too.
    if (json) answer.value = Json::parse(json.get(), nullptr, false);
    if (answer.value.is_discarded()) answer.value = nullptr;
  }
  return answer;
}
}  // namespace

// The text is the body of an async function: it hands its result back with return, and a promise
// it returns is awaited before completion runs. It runs in the page's own script world.
void GtkWebView::callAsyncJavaScript(const std::string& functionBody, ScriptCompletion completion) {
  auto [callback, data] = asyncReady([completion = std::move(completion)](GObject* source, GAsyncResult* result) {
    GErrorPtr error;
    auto value = adopt(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    ScriptResult answer = scriptResultFrom(value.get(), error.get());
    if (completion) completion(std::move(answer));
  });
  webkit_web_view_call_async_javascript_function(view_, functionBody.c_str(), static_cast<gssize>(functionBody.size()),
                                                 nullptr, nullptr, nullptr, nullptr, callback, data);
}

void GtkWebView::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
  if (!completion) {
    // Nothing is read back: no callback, no value built for it.
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return;
  }
  // The callback captures the completion and not this, so an answer that comes after this object
  // is destroyed touches none of its members.
  auto [callback, data] = asyncReady([completion = std::move(completion)](GObject* source, GAsyncResult* result) {
    GErrorPtr error;
    auto value = adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    ScriptResult answer = scriptResultFrom(value.get(), error.get());
    if (completion) completion(std::move(answer));
  });
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, callback, data);
}

std::string GtkWebView::url() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

std::optional<std::string> GtkWebView::title() const {
  const char* title = webkit_web_view_get_title(view_);
  // No title yet is kept apart from an empty one.
  if (!title) return std::nullopt;
  return std::string(title);
}

bool GtkWebView::isLoading() const { return webkit_web_view_is_loading(view_); }
bool GtkWebView::canGoBack() const { return webkit_web_view_can_go_back(view_); }
bool GtkWebView::canGoForward() const { return webkit_web_view_can_go_forward(view_); }
void GtkWebView::goBack() { webkit_web_view_go_back(view_); }
void GtkWebView::goForward() { webkit_web_view_go_forward(view_); }
void GtkWebView::reload() { webkit_web_view_reload(view_); }
void GtkWebView::stopLoading() {
  // The timer goes first, so that it cannot report a time-out for a load that was given up.
  cancelLoadTimeout();
  webkit_web_view_stop_loading(view_);
}

// An empty string brings back WebKit's default user agent, without the application name added at
// creation.
void GtkWebView::setCustomUserAgent(const std::string& userAgent) {
  webkit_settings_set_user_agent(webkit_web_view_get_settings(view_), userAgent.c_str());
}

std::string GtkWebView::userAgent() const {
  const char* ua = webkit_settings_get_user_agent(webkit_web_view_get_settings(view_));
  return ua ? ua : "";
}

// Negative sizes become 0, since converting a negative double to an unsigned integer is undefined;
// fractions are cut off, so 11.9 gives 11.
void GtkWebView::setMinimumFontSize(double points) {
  // CSS pixels and points are the same unit for the web view's settings.
  webkit_settings_set_minimum_font_size(webkit_web_view_get_settings(view_), static_cast<guint32>(points < 0 ? 0 : points));
}

// An inspectable view can be inspected at any time, but WebKit's developer
// extras, which make that possible, also slow down every script the host
// evaluates in the page (about a third of a bridge round trip; see
// docs/benchmarks.md). So they are turned on at the first inspection: the
// "Inspect Element" menu item, Ctrl+Shift+I or F12, showInspector(), or at
// once when a remote inspector server is configured.
void GtkWebView::setInspectable(bool inspectable) {
  inspectable_ = inspectable;
  const bool remote = g_getenv("WEBKIT_INSPECTOR_SERVER") || g_getenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // Turning inspection off takes the extras away at once, while turning it on leaves them as they
  // are unless a remote server is configured.
  if (!inspectable) webkit_settings_set_enable_developer_extras(settings, FALSE);
  else if (remote) webkit_settings_set_enable_developer_extras(settings, TRUE);
  // The triggers stay installed when inspection is turned off later; each of them tests
  // inspectable_ when it is used.
  if (inspectable) installInspectionTriggers();
}

bool GtkWebView::developerExtrasEnabled() const {
  return webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view_));
}

void GtkWebView::installInspectionTriggers() {
  // A second installation would give the menu its item twice and the widget a second shortcut
  // controller.
  if (inspectionTriggers_) return;
  inspectionTriggers_ = true;
  // Both find this object through the widget (none once it is gone).
  static const auto onMenu = +[](WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
    GtkWebView* self = fromNative(view);
    // With the extras on, WebKit adds its own item.
    if (!self || !self->inspectable_ || self->developerExtrasEnabled()) return FALSE;
    GObjectPtr<GSimpleAction> action = adopt(g_simple_action_new("halvane-inspect-element", nullptr));
    // The handler is tied to the native view and looks the object up again when activated, because
    // the GtkWebView may be destroyed while the menu is still open.
    g_signal_connect_object(action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                              GtkWebView* target = fromNative(WEBKIT_WEB_VIEW(data));
                              if (target && target->inspectable_) target->showInspector();
                            }),
                            view, GConnectFlags(0));
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    webkit_context_menu_append(menu,
                               webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), "Inspect Element", nullptr));
    // FALSE lets WebKit go on and show the menu.
    return FALSE;
  };
  g_signal_connect(view_, "context-menu", G_CALLBACK(onMenu), nullptr);
  GtkEventController* shortcuts = gtk_shortcut_controller_new();
  // In the capture phase the shortcut sees the keys before the web view passes them to the page.
  gtk_event_controller_set_propagation_phase(shortcuts, GTK_PHASE_CAPTURE);
  gtk_event_controller_set_name(shortcuts, "halvane-inspector-shortcut");
  GtkShortcutAction* open = gtk_callback_action_new(
      +[](GtkWidget* widget, GVariant*, gpointer) -> gboolean {
        GtkWebView* self = fromNative(WEBKIT_WEB_VIEW(widget));
        // FALSE leaves the key unhandled, so a page in a view that is not inspectable still
        // receives F12.
        if (!self || !self->inspectable_) return FALSE;
        self->showInspector();
        return TRUE;
      },
      nullptr, nullptr);
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(shortcuts),
      gtk_shortcut_new(gtk_alternative_trigger_new(gtk_shortcut_trigger_parse_string("<Control><Shift>i"),
                                                   gtk_keyval_trigger_new(GDK_KEY_F12, GdkModifierType(0))),
                       open));
  gtk_widget_add_controller(GTK_WIDGET(view_), shortcuts);  // the widget owns it
}

void GtkWebView::setAllowsBackForwardNavigationGestures(bool allow) {
  webkit_settings_set_enable_back_forward_navigation_gestures(webkit_web_view_get_settings(view_), allow);
}

void GtkWebView::setHidden(bool hidden) { gtk_widget_set_visible(GTK_WIDGET(view_), !hidden); }
bool GtkWebView::isHidden() const { return !gtk_widget_get_visible(GTK_WIDGET(view_)); }

void GtkWebView::setBackgroundColor(const Color& color) {
  GdkRGBA rgba{static_cast<float>(color.red), static_cast<float>(color.green), static_cast<float>(color.blue),
               static_cast<float>(color.alpha)};
  webkit_web_view_set_background_color(view_, &rgba);
}

void GtkWebView::grabFocus() { gtk_widget_grab_focus(GTK_WIDGET(view_)); }

void GtkWebView::showInspector() {
  // The extras must be on before the inspector is shown, and they stay on afterwards. From then on
  // the menu handler adds no item of its own.
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), TRUE);
  webkit_web_inspector_show(webkit_web_view_get_inspector(view_));
}

// Captures just the visible part of the page. done is called without a test for an empty function,
// so a callable one is required; it gets an error for a failed capture or write and nothing on
// success.
void GtkWebView::saveSnapshot(const std::filesystem::path& path, SnapshotCompletion done) {
  auto [callback, data] = asyncReady([path, done = std::move(done)](GObject* source, GAsyncResult* result) {
    GErrorPtr error;
    auto texture = adopt(webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    if (!texture) {
      done(webErrorFrom(error.get()));
    } else if (!gdk_texture_save_to_png(texture.get(), path.c_str())) {
      done(WebError{"halvane", 0, "the file cannot be written"});
    } else {
      done(std::nullopt);
    }
  });
  webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, callback,
                               data);
}

// WORKAROUND(WebKitGTK 2.50): media elements do not play from a custom scheme
// (error 4, "source not supported"), with or without byte ranges.
// Remove when: WebKitGTK plays media from a registered custom scheme; then
// answer none here so media load from the app scheme itself.
// The relay (LoopbackMediaRelay.h) serves the app's files to media elements
// over HTTP on 127.0.0.1 instead.
std::optional<std::string> GtkWebView::startMediaRelay(RelayFileResolver resolver) {
  // The resolver is used just when a relay is started. While one is running, later calls drop
  // theirs and get the same address; after a failed start mediaRelay_ stays empty and the next
  // call tries again.
  if (!mediaRelay_) mediaRelay_ = LoopbackMediaRelay::start(std::move(resolver));
  if (!mediaRelay_) return std::nullopt;
  return mediaRelay_->baseURL();
}

// 0 means that no relay is running.
uint16_t GtkWebView::mediaRelayPort() const { return mediaRelay_ ? mediaRelay_->port() : 0; }

std::unique_ptr<WebView> GtkWebViewFactory::createWebView(const Rect& frame, const WebViewConfiguration& configuration) {
  return std::unique_ptr<WebView>(new GtkWebView(frame, configuration));
}

}  // namespace halvane::gtk
