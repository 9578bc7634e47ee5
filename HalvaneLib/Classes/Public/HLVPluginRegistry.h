#pragma once
// The host's registry of live plugins: at most one instance per class name,
// created on first use of one of its service names and kept until the host
// goes away.
//
// Service (feature) names are case-insensitive: the plugin map is keyed by
// the lower-cased name. Class names are exact.
//
// Thread rule: main thread only (no lock).
#include "HLVPluginClassRegistry.h"
#include "Platform/NotificationCenter.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace halvane {

class HLVBridgeHost;
class HLVCommandDelegate;
class HLVPlugin;
class HLVWebViewEngineProtocol;

class HLVPluginRegistry {
 public:
  explicit HLVPluginRegistry(NotificationCenter& notificationCenter,
                             const HLVPluginClassRegistry& classes = HLVPluginClassRegistry::shared());

  // Feature name → class name (keys are lower-cased on the way in).
  void setPluginsMap(const std::map<std::string, std::string>& pluginsMap);
  const std::map<std::string, std::string>& pluginsMap() const { return pluginsMap_; }

  // What new plugins are bound to.
  void setWebViewEngine(std::weak_ptr<HLVWebViewEngineProtocol> engine) { engine_ = std::move(engine); }
  void setViewController(std::weak_ptr<HLVBridgeHost> host) { host_ = std::move(host); }
  void setCommandDelegate(std::weak_ptr<HLVCommandDelegate> delegate) { delegate_ = std::move(delegate); }
  // Called on every instance the registry creates, right after creation and
  // before anything else (the host hands plugins its platform services).
  using InstancePreparer = std::function<void(HLVPlugin& plugin)>;
  void setInstancePreparer(InstancePreparer preparer) { instancePreparer_ = std::move(preparer); }
  // The app's executable name (CFBundleExecutable), for "<executable>.<class>" lookups.
  void setExecutableName(std::string name) { executableName_ = std::move(name); }

  // The plugin serving a feature name, created, registered and initialised
  // on first use. None when the name is not mapped (silently) or when the
  // mapped class does not exist (logged).
  std::shared_ptr<HLVPlugin> getCommandInstance(const std::string& pluginName);

  // Binds the plugin to the host and delegate, stores it under the class
  // name (replacing an earlier instance) and calls pluginInitialize. An
  // instance made outside the class registry is accepted when a registered
  // class of that name matches it. Answers false (logged) otherwise.
  bool registerPlugin(const std::shared_ptr<HLVPlugin>& plugin, const std::string& className);
  // The same under the instance's own class name, and maps the plugin name to it.
  bool registerPluginWithName(const std::shared_ptr<HLVPlugin>& plugin, const std::string& pluginName);

  std::shared_ptr<HLVPlugin> pluginForClassName(const std::string& className) const;
  const std::unordered_map<std::string, std::shared_ptr<HLVPlugin>>& pluginObjects() const { return pluginObjects_; }
  // The live plugins in the order they were first registered.
  std::vector<std::shared_ptr<HLVPlugin>> pluginsInOrder() const;

  // Calls dispose on every plugin, then drops them all.
  void disposeAll();

 private:
  // Drops a plugin whose start failed.
  void forget(const std::string& className);
  NotificationCenter& notificationCenter_;
  const HLVPluginClassRegistry& classes_;
  std::map<std::string, std::string> pluginsMap_;
  std::unordered_map<std::string, std::shared_ptr<HLVPlugin>> pluginObjects_;
  std::vector<std::string> creationOrder_;
  std::weak_ptr<HLVWebViewEngineProtocol> engine_;
  std::weak_ptr<HLVBridgeHost> host_;
  std::weak_ptr<HLVCommandDelegate> delegate_;
  std::string executableName_;
  InstancePreparer instancePreparer_;
};

}  // namespace halvane
