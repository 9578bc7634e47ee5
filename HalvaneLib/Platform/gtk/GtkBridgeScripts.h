#pragma once
// The script message bridge of a GtkWebView: which world the channels live
// in, the page-world shim and the isolated-world relay (scripts/bridge-shim.js
// and scripts/bridge-relay.js), and the decoding of what the relay forwards.
//
// WORKAROUND(WebKitGTK 2.50): script messages carry no frame information, and
// channels exist in every frame, cross-origin iframes included.
// Remove when: WebKitGTK tells which frame (main or not, and its origin) sent a
// script message; then register the channels in the page's world and read the
// frame from the message.
//
// Until then the channels are registered only in the isolated world
// kBridgeWorld. The page's world gets `window.webkit.messageHandlers.<name>`
// from the shim, which hands the JSON text of the body to the relay of the
// same frame through a DOM event; the relay adds whether its frame is the top
// frame and its origin. Page scripts cannot reach the isolated world, so they
// cannot forge either.
//
// Thread rule: main thread.
#include "../WebView.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace halvane::gtk {

inline constexpr const char* kBridgeWorld = "halvane-bridge";
inline constexpr const char* kBridgeEvent = "halvane-bridge-message";

// The script texts as injected: the embedded files called with their values
// as JSON literals.
std::string bridgeShimSource(const std::vector<std::string>& channels);
std::string bridgeRelaySource();

// Registers / removes a channel in the bridge world; false when WebKit
// refused it (a name registered twice).
bool registerBridgeChannel(WebKitUserContentManager* manager, const std::string& name);
void unregisterBridgeChannel(WebKitUserContentManager* manager, const std::string& name);
// Adds the shim and the relay (all frames, document start) for `channels`;
// nothing when there are none.
void addBridgeScripts(WebKitUserContentManager* manager, const std::vector<std::string>& channels);

// Views opened by a page: the script that gives the current document of such
// a view its token (run in kBridgeWorld once a load commits), and the token a
// relayed text starts with ("#<token>\n", taken off the text), if any.
std::string bridgeViewTokenScript(const std::string& token);
std::optional<std::string_view> takeBridgeViewToken(std::string_view& text);

// A relayed message, "<1|0><origin>\n<channel>\n<json>", or none when the
// text does not have that form or the body is not JSON.
std::optional<ScriptMessage> decodeRelayedMessage(std::string_view text);

}  // namespace halvane::gtk
