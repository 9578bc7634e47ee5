#include "BridgeMessage.h"

#include "HLVJSON.h"
#include "Logger.h"

namespace halvane {

std::optional<ScriptMessage> decodeRelayedBridgeMessage(std::string_view text) {
  const auto first = text.find('\n');
  const auto second = first == std::string_view::npos ? std::string_view::npos : text.find('\n', first + 1);
  if (text.empty() || second == std::string_view::npos) return std::nullopt;
  ScriptMessage message;
  message.source.isMainFrame = text[0] == '1';
  message.source.origin = std::string(text.substr(1, first - 1));
  message.name = std::string(text.substr(first + 1, second - first - 1));
  // The same bound as command batches, before parsing: a nested-array bomb
  // is dropped here and never walked, copied or printed.
  const std::string_view body = text.substr(second + 1);
  if (!HLVJSON::withinNestingLimit(body)) {
    logError("Dropped a bridge message from {} nested deeper than {} levels", message.source.origin,
             HLVJSON::kMaxNestingDepth);
    return std::nullopt;
  }
  message.body = Json::parse(body.begin(), body.end(), nullptr, false);
  if (message.body.is_discarded()) return std::nullopt;
  return message;
}

}  // namespace halvane
