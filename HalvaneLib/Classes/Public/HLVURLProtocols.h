#pragma once
// URL schemes that native services serve to the host's web views (besides
// the app scheme), e.g. "hlvfile:" for the file service. A service
// registers a factory once per process (usually from a static object); the
// engine asks for one handler per scheme when it configures its web view.
#include "HLVBridgeHost.h"
#include "Platform/WebView.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace halvane {

class HLVURLProtocols {
 public:
  using Factory = std::function<std::shared_ptr<URLSchemeHandler>(std::weak_ptr<HLVBridgeHost> host)>;

  // A later registration for the same scheme replaces the earlier one.
  static void registerProtocol(const std::string& scheme, Factory factory);
  // One new handler per registered scheme, in registration order.
  static std::vector<std::pair<std::string, std::shared_ptr<URLSchemeHandler>>> makeHandlers(
      const std::weak_ptr<HLVBridgeHost>& host);
};

// Registers a factory at static-initialisation time.
struct HLVURLProtocolRegistrar {
  HLVURLProtocolRegistrar(const std::string& scheme, HLVURLProtocols::Factory factory) {
    HLVURLProtocols::registerProtocol(scheme, std::move(factory));
  }
};

}  // namespace halvane
