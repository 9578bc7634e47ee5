/*
 * Creates plugins on first request and keeps one instance per class name. A request goes from the
 * lowercased plugin name through pluginsMap_ to a class name, then to the existing instance or a
 * new one from the class registry. pluginObjects_ holds the instances and creationOrder_ their
 * order, so both must change together. Calls that assert the main thread must be made there, as no
 * lock guards this state.
 */
#include "HLVPluginRegistry.h"

#include "HLVConfigParser.h"
#include "HLVPlugin.h"
#include "Platform/Logger.h"
#include "Platform/MainThread.h"
#include "Platform/Text.h"

#include <algorithm>

namespace halvane {

HLVPluginRegistry::HLVPluginRegistry(NotificationCenter& notificationCenter, const HLVPluginClassRegistry& classes)
    : notificationCenter_(notificationCenter), classes_(classes) {
  pluginObjects_.reserve(20);
}

void HLVPluginRegistry::setPluginsMap(const std::map<std::string, std::string>& pluginsMap) {
  HLV_ASSERT_MAIN_THREAD();
  pluginsMap_.clear();
  // Names differing only in case fall together and the last in map order wins: with "Echo" and
  // "echo", the entry for "echo" stays.
  for (const auto& [name, className] : pluginsMap) pluginsMap_[asciiLowercase(name)] = className;
}

std::shared_ptr<HLVPlugin> HLVPluginRegistry::getCommandInstance(const std::string& pluginName) {
  HLV_ASSERT_MAIN_THREAD();
  auto mapped = pluginsMap_.find(asciiLowercase(pluginName));
  if (mapped == pluginsMap_.end()) return nullptr;
  const std::string className = mapped->second;  // a copy: registration may change the map

  // Keyed by class, so two plugin names mapped to the same class share one instance.
  if (auto it = pluginObjects_.find(className); it != pluginObjects_.end()) return it->second;

  const HLVPluginClass* pluginClass = classes_.classNamed(className);
  // Second try with a qualified name: executable "Demo" and class "Echo" give "Demo.Echo". The
  // instance is still stored under plain "Echo".
  if (!pluginClass && !executableName_.empty()) pluginClass = classes_.classNamed(executableName_ + "." + className);
  std::shared_ptr<HLVPlugin> plugin;
  try {
    plugin = pluginClass ? pluginClass->createInstance() : nullptr;
    if (!plugin) {
      logf("HLVPlugin class {} (pluginName: {}) does not exist.", className, pluginName);
      return nullptr;
    }
    // Runs before the plugin has its engine, host or command delegate.
    if (instancePreparer_) instancePreparer_(*plugin);
    plugin->initWithWebViewEngine(engine_, notificationCenter_);
    registerPlugin(plugin, className);
  } catch (const HLVConfigParseError&) {
    // A malformed config.xml stops the app's start, as on the first pass.
    forget(className);
    // registerPlugin stores the plugin before pluginInitialize, so a throw from there would
    // otherwise leave a half-started instance to be returned next time.
    throw;
  } catch (const std::exception& error) {
    // A plugin that cannot start is left out; the app and the other plugins go on.
    logError("ERROR: Plugin '{}' ({}) failed to start: {}", pluginName, className, error.what());
    forget(className);
    return nullptr;
  }
  return plugin;
}

void HLVPluginRegistry::forget(const std::string& className) {
  pluginObjects_.erase(className);
  creationOrder_.erase(std::remove(creationOrder_.begin(), creationOrder_.end(), className), creationOrder_.end());
}

bool HLVPluginRegistry::registerPlugin(const std::shared_ptr<HLVPlugin>& plugin, const std::string& className) {
  HLV_ASSERT_MAIN_THREAD();
  if (!plugin) return false;
  if (!plugin->pluginClass()) {
    // Made outside the class registry: adopt the registered class of that
    // name only when the instance really is of it.
    const HLVPluginClass* pluginClass = classes_.classNamed(className);
    if (!pluginClass || !pluginClass->isInstance(*plugin)) {
      logf("ERROR: Cannot register plugin as '{}': no registered HLVPlugin class of that name matches it.",
           className);
      return false;
    }
    plugin->setPluginClass(pluginClass);
  }
  // Host and delegate are set first because pluginInitialize may use them.
  plugin->setViewController(host_);
  plugin->setCommandDelegate(delegate_);
  // A replacement under the same class name keeps the old position in the order.
  if (pluginObjects_.count(className) == 0) creationOrder_.push_back(className);
  // Stored before pluginInitialize, so a request for the same class made from inside it finds this
  // instance instead of creating another.
  pluginObjects_[className] = plugin;
  plugin->pluginInitialize();
  return true;
}

bool HLVPluginRegistry::registerPluginWithName(const std::shared_ptr<HLVPlugin>& plugin,
                                               const std::string& pluginName) {
  HLV_ASSERT_MAIN_THREAD();
  if (!plugin || !plugin->pluginClass()) {
    logf("ERROR: Cannot register plugin '{}': its class is not registered.", pluginName);
    return false;
  }
  const std::string className = plugin->className();
  // Mapped before registering, so the name already resolves while pluginInitialize runs; an
  // earlier mapping of that name is overwritten.
  pluginsMap_[asciiLowercase(pluginName)] = className;
  return registerPlugin(plugin, className);
}

std::shared_ptr<HLVPlugin> HLVPluginRegistry::pluginForClassName(const std::string& className) const {
  auto it = pluginObjects_.find(className);
  return it == pluginObjects_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<HLVPlugin>> HLVPluginRegistry::pluginsInOrder() const {
  std::vector<std::shared_ptr<HLVPlugin>> plugins;
  plugins.reserve(creationOrder_.size());
  for (const auto& className : creationOrder_) {
    if (auto it = pluginObjects_.find(className); it != pluginObjects_.end()) plugins.push_back(it->second);
  }
  return plugins;
}

void HLVPluginRegistry::disposeAll() {
  HLV_ASSERT_MAIN_THREAD();
  // Moved to a local so that a dispose() calling back into the registry cannot disturb the loop
  // and finds no instances there. The local also keeps the plugins alive until the loop ends.
  auto plugins = std::move(pluginObjects_);
  pluginObjects_.clear();
  creationOrder_.clear();
  for (auto& [_, plugin] : plugins) plugin->dispose();
}

}  // namespace halvane
