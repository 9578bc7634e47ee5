#include "HLVURLProtocols.h"

#include <mutex>

namespace halvane {

namespace {
struct Registry {
  std::mutex mutex;
  std::vector<std::pair<std::string, HLVURLProtocols::Factory>> factories;
};
Registry& registry() {
  static Registry instance;
  return instance;
}
}  // namespace

void HLVURLProtocols::registerProtocol(const std::string& scheme, Factory factory) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (auto& entry : r.factories) {
    if (entry.first == scheme) {
      entry.second = std::move(factory);
      return;
    }
  }
  r.factories.emplace_back(scheme, std::move(factory));
}

std::vector<std::pair<std::string, std::shared_ptr<URLSchemeHandler>>> HLVURLProtocols::makeHandlers(
    const std::weak_ptr<HLVBridgeHost>& host) {
  std::vector<std::pair<std::string, Factory>> factories;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    factories = r.factories;
  }
  std::vector<std::pair<std::string, std::shared_ptr<URLSchemeHandler>>> handlers;
  for (auto& [scheme, factory] : factories) {
    if (auto handler = factory(host)) handlers.emplace_back(scheme, std::move(handler));
  }
  return handlers;
}

}  // namespace halvane
