#pragma once
// What the command queue and the command delegate need of their host (the
// host view controller). The host owns the queue, the delegate, the engine
// and the plugin registry; the bridge objects keep only weak references to
// it, so after the host is gone their calls go nowhere.
//
// Thread rule: main thread only, except settings() which is read-only.
#include "HLVSettings.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace halvane {

class Bundle;
class HLVPlugin;
class HLVWebViewEngineProtocol;

class HLVBridgeHost {
 public:
  virtual ~HLVBridgeHost() = default;

  virtual std::shared_ptr<HLVWebViewEngineProtocol> webViewEngine() const = 0;
  // Case-insensitive service lookup; creates the plugin on first use.
  virtual std::shared_ptr<HLVPlugin> getCommandInstance(const std::string& pluginName) = 0;
  virtual std::shared_ptr<const HLVSettings> settings() const = 0;
  // Folder of the web app inside the bundle ("www").
  virtual std::string wwwFolderName() const = 0;
  // The application bundle, or none.
  virtual const Bundle* mainBundle() const = 0;
};

}  // namespace halvane
