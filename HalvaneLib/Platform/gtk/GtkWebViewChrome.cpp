// What the device chrome needs of a web view: editable focus in any frame,
// ending editing, the scroll lock and moving focus between fields. The page
// side is scripts/chrome-watch.js in its own isolated world; page scripts
// can neither see its functions nor post on its channel.
#include "GtkWebView.h"

#include "../Json.h"
#include "../Logger.h"
#include "GObjectPtr.h"
#include "GtkEmbeddedScripts.h"

#include <gio/gio.h>
#include <webkit/webkit.h>

namespace halvane::gtk {

namespace {

constexpr const char* kChromeWorld = "halvane-chrome";
constexpr const char* kChromeChannel = "halvaneChrome";

GtkWebView::EditableFocusObserver& focusObserver() {
  static GtkWebView::EditableFocusObserver observer;
  return observer;
}

// The token that lets one frame's watcher ask another (cross-origin) frame's
// watcher to end editing; a page that learns it can only blur its own fields.
const std::string& endEditingToken() {
  static const std::string token = [] {
    char* uuid = g_uuid_string_random();
    std::string value = uuid;
    g_free(uuid);
    return value;
  }();
  return token;
}

}  // namespace

struct GtkWebViewChrome {
  static void messageReceived(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (!jsc_value_is_object(value)) return;
    GCharPtr json(jsc_value_to_json(value, 0));
    if (!json) return;
    const Json body = Json::parse(json.get(), nullptr, false);
    if (!body.is_object()) return;
    const bool focused = body.value("focus", false);
    const bool user = body.value("user", false);
    if (auto& observer = focusObserver()) observer(*self, focused, user);
  }
};

void GtkWebView::setEditableFocusObserver(EditableFocusObserver observer) { focusObserver() = std::move(observer); }

void GtkWebView::addChromeWatch() {
  const std::string source = "(" + std::string(scripts::chrome_watch_js) + "\n)(" + Json(kChromeChannel).dump() +
                             "," + Json(endEditingToken()).dump() + "," + (scrollLocked_ ? "true" : "false") + ");";
  WebKitUserScript* script =
      webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kChromeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(contentManager_, script);
  webkit_user_script_unref(script);
}

void GtkWebView::connectChromeWatch() {
  if (webkit_user_content_manager_register_script_message_handler(contentManager_, kChromeChannel, kChromeWorld)) {
    g_signal_connect(contentManager_, (std::string("script-message-received::") + kChromeChannel).c_str(),
                     G_CALLBACK(GtkWebViewChrome::messageReceived), this);
  }
  installScripts();
}

void GtkWebView::runChromeCall(const std::string& call) {
  const std::string script = "window.__halvaneChrome && window.__halvaneChrome." + call + ";";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, kChromeWorld, nullptr, nullptr, nullptr, nullptr);
}

void GtkWebView::setScrollLocked(bool locked) {
  if (scrollLocked_ == locked) return;
  scrollLocked_ = locked;
  installScripts();  // the next documents start locked (or not)
  runChromeCall(std::string("setScrollLocked(") + (locked ? "true" : "false") + ")");
}

void GtkWebView::endEditing() { runChromeCall("endEditing()"); }

void GtkWebView::moveEditableFocus(int direction) {
  runChromeCall("moveFocus(" + std::to_string(direction < 0 ? -1 : 1) + ")");
}

}  // namespace halvane::gtk
