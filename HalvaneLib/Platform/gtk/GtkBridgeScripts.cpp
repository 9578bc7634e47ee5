/*
 * Builds the bridge's scripts and installs them in a WebKit content manager. The shim goes into
 * the page's own script world and the relay into kBridgeWorld, where the channels' message
 * handlers are registered too; both scripts receive the same event name. The token helpers build
 * the script that gives a view its token and split a token line off the front of a text.
 */
#include "GtkBridgeScripts.h"

#include "GtkEmbeddedScripts.h"
#include "Platform/BridgeMessage.h"

#include <webkit/webkit.h>

namespace halvane::gtk {

namespace {

// A JSON literal is a valid script literal: values reach the scripts as data,
// never as code.
std::string scriptLiteral(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The embedded files are function expressions; each is called with its values.
std::string callScript(std::string_view function, const std::vector<Json>& arguments) {
  // A function F called with ["a"] and "e" becomes (F, a newline, then )(["a"],"e"); and the
  // newline keeps the closing parenthesis out of a line comment that ends F.
  std::string source = "(";
  source += function;
  source += "\n)(";
  for (size_t i = 0; i < arguments.size(); ++i) source += (i ? "," : "") + scriptLiteral(arguments[i]);
  source += ");";
  return source;
}

// A null world means the page's own.
void addScript(WebKitUserContentManager* manager, const std::string& source, const char* world) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

std::string bridgeShimSource(const std::vector<std::string>& channels) {
  return callScript(scripts::bridge_shim_js, {Json(channels), Json(kBridgeEvent)});
}

std::string bridgeRelaySource() { return callScript(scripts::bridge_relay_js, {Json(kBridgeEvent)}); }

bool registerBridgeChannel(WebKitUserContentManager* manager, const std::string& name) {
  return webkit_user_content_manager_register_script_message_handler(manager, name.c_str(), kBridgeWorld);
}

void unregisterBridgeChannel(WebKitUserContentManager* manager, const std::string& name) {
  webkit_user_content_manager_unregister_script_message_handler(manager, name.c_str(), kBridgeWorld);
}

void addBridgeScripts(WebKitUserContentManager* manager, const std::vector<std::string>& channels) {
  // Without channels neither script is installed.
  if (channels.empty()) return;
  addScript(manager, bridgeShimSource(channels), nullptr);
  addScript(manager, bridgeRelaySource(), kBridgeWorld);
}

std::string bridgeViewTokenScript(const std::string& token) {
  // Before the relay has run, the token waits where the relay looks first.
  return "(window.__halvaneSetViewToken || function (t) { window.__halvaneEarlyViewToken = t; })(" +
         scriptLiteral(token) + ");";
}

// For "#ab\nrest", end is 3, the token is the 2 characters "ab" and text becomes "rest". Without
// the '#' or the newline, text stays unchanged. The token is a view into the caller's buffer,
// which must outlive it.
std::optional<std::string_view> takeBridgeViewToken(std::string_view& text) {
  if (text.empty() || text[0] != '#') return std::nullopt;
  const auto end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view token = text.substr(1, end - 1);
  text.remove_prefix(end + 1);
  return token;
}

std::optional<ScriptMessage> decodeRelayedMessage(std::string_view text) { return decodeRelayedBridgeMessage(text); }

}  // namespace halvane::gtk
