#pragma once
// URL schemes that native services serve to the host's web views (besides
// the app scheme), e.g. "hlvfile:" for the file service. A package adds one
// HLVURLProtocol to the host's services:
//
//   HLV_PROVIDE_SERVICES(FilesystemURLProtocol, [](ServiceRegistry& services) {
//     services.add(std::make_shared<HLVURLProtocol>("hlvfile", [](std::weak_ptr<HLVBridgeHost> host) {...}));
//   });
//
// and the engine asks for one handler per scheme when it configures its web
// view.
#include "HLVBridgeHost.h"
#include "Platform/ServiceRegistry.h"
#include "Platform/WebView.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace halvane {

struct HLVURLProtocol {
  using Factory = std::function<std::shared_ptr<URLSchemeHandler>(std::weak_ptr<HLVBridgeHost> host)>;
  HLVURLProtocol(std::string scheme, Factory factory, bool local = false)
      : scheme(std::move(scheme)), makeHandler(std::move(factory)), local(local) {}

  std::string scheme;
  Factory makeHandler;
  // Served to local documents only (the app's file: pages), never to remote
  // ones: for schemes that serve the app's private data.
  bool local = false;
};

// One new handler per scheme the services serve, in the order added; of two
// protocols for the same scheme the later one wins.
std::vector<std::pair<std::string, std::shared_ptr<URLSchemeHandler>>> makeURLProtocolHandlers(
    ServiceRegistry& services, const std::weak_ptr<HLVBridgeHost>& host);
// The schemes among them that are local.
std::vector<std::string> localURLProtocolSchemes(ServiceRegistry& services);

}  // namespace halvane
