#include "HLVURLProtocols.h"

#include <algorithm>

namespace halvane {

std::vector<std::pair<std::string, std::shared_ptr<URLSchemeHandler>>> makeURLProtocolHandlers(
    ServiceRegistry& services, const std::weak_ptr<HLVBridgeHost>& host) {
  std::vector<std::shared_ptr<HLVURLProtocol>> protocols;
  for (auto& protocol : services.all<HLVURLProtocol>()) {
    auto same = std::find_if(protocols.begin(), protocols.end(),
                             [&](const auto& earlier) { return earlier->scheme == protocol->scheme; });
    if (same != protocols.end()) *same = protocol;
    else protocols.push_back(protocol);
  }
  std::vector<std::pair<std::string, std::shared_ptr<URLSchemeHandler>>> handlers;
  for (const auto& protocol : protocols) {
    if (auto handler = protocol->makeHandler ? protocol->makeHandler(host) : nullptr) {
      handlers.emplace_back(protocol->scheme, std::move(handler));
    }
  }
  return handlers;
}

}  // namespace halvane
