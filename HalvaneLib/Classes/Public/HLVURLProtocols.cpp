/*
 * Reduces the registered protocols to one per scheme, then gives out either the schemes marked
 * local or a new handler for each scheme.
 */
#include "HLVURLProtocols.h"

#include <algorithm>

namespace halvane {

namespace {

// One protocol per scheme, the later one of two winning.
std::vector<std::shared_ptr<HLVURLProtocol>> protocolsByScheme(ServiceRegistry& services) {
  std::vector<std::shared_ptr<HLVURLProtocol>> protocols;
  for (auto& protocol : services.all<HLVURLProtocol>()) {
    auto same = std::find_if(protocols.begin(), protocols.end(),
                             [&](const auto& earlier) { return earlier->scheme == protocol->scheme; });
    // The later protocol takes the slot of the earlier one instead of going to the end: schemes a,
    // b, a give the second a, then b.
    if (same != protocols.end()) *same = protocol;
    else protocols.push_back(protocol);
  }
  return protocols;
}

}  // namespace

std::vector<std::string> localURLProtocolSchemes(ServiceRegistry& services) {
  std::vector<std::string> schemes;
  for (const auto& protocol : protocolsByScheme(services)) {
    if (protocol->local) schemes.push_back(protocol->scheme);
  }
  return schemes;
}

std::vector<std::pair<std::string, std::shared_ptr<URLSchemeHandler>>> makeURLProtocolHandlers(
    ServiceRegistry& services, const std::weak_ptr<HLVBridgeHost>& host) {
  const auto protocols = protocolsByScheme(services);
  std::vector<std::pair<std::string, std::shared_ptr<URLSchemeHandler>>> handlers;
  for (const auto& protocol : protocols) {
    // A protocol with an empty factory, or one whose factory returns null, gets no handler here,
    // though a local one still appears in localURLProtocolSchemes.
    if (auto handler = protocol->makeHandler ? protocol->makeHandler(host) : nullptr) {
      handlers.emplace_back(protocol->scheme, std::move(handler));
    }
  }
  return handlers;
}

}  // namespace halvane
