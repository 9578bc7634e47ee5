#pragma once
// The document-start script that points media elements at the loopback
// media relay: <video>, <audio> and <source> elements whose "src" is a URL of
// the app's own origin get the relay's URL for the same path instead, whether
// the URL comes from markup, the "src" property or setAttribute.
#include <string>

namespace halvane {

// `relayBase` ends in "/" ("http://127.0.0.1:<port>/<token>/"); `appOrigin`
// is the app scheme's origin ("app://localhost"). Both are JSON-encoded into
// the script.
std::string mediaRelayScript(const std::string& relayBase, const std::string& appOrigin);

// `window.HLV_CONSOLE_SERVICE = <service>;`: the page's bridge module
// forwards console lines to that service's "logLevel" action.
std::string consoleServiceScript(const std::string& serviceName);

}  // namespace halvane
