#pragma once
// The text form in which the web view's isolated-world relay forwards a
// script message: "<1|0><origin>\n<channel>\n<json>" (1: the main frame).
// Decoding has no platform dependency, so the unit and fuzz tests run the
// same code the GTK web view does.
#include "WebView.h"

#include <optional>
#include <string_view>

namespace halvane {

// The message, or none when the text does not have that form, the body nests
// deeper than command batches may (checked on the text, before parsing; the
// drop is logged) or the body is not JSON.
std::optional<ScriptMessage> decodeRelayedBridgeMessage(std::string_view text);

}  // namespace halvane
