/*
 * Keeps the plugin classes by name behind one mutex; the pointers and references it hands out are
 * used after the lock is released.
 */
#include "HLVPluginClassRegistry.h"

#include "Platform/Logger.h"

namespace halvane {

HLVPluginClassRegistry& HLVPluginClassRegistry::shared() {
  // Built on first use, so static registrars in other source files can call it in whatever order
  // they run.
  static HLVPluginClassRegistry registry;
  return registry;
}

const HLVPluginClass& HLVPluginClassRegistry::registerClass(HLVPluginClass pluginClass) {
  std::lock_guard lock(mutex_);
  auto it = classes_.find(pluginClass.name());
  if (it != classes_.end()) {
    logf("ERROR: HLVPlugin class {} is registered twice; the first registration is kept.", pluginClass.name());
    return *it->second;
  }
  std::string name = pluginClass.name();
  // Held by unique_ptr, so the address returned here and kept by plugins stays the same as the map
  // grows.
  auto stored = std::make_unique<HLVPluginClass>(std::move(pluginClass));
  const HLVPluginClass& result = *stored;
  classes_.emplace(std::move(name), std::move(stored));
  return result;
}

const HLVPluginClass* HLVPluginClassRegistry::classNamed(const std::string& className) const {
  std::lock_guard lock(mutex_);
  auto it = classes_.find(className);
  return it == classes_.end() ? nullptr : it->second.get();
}

std::vector<std::string> HLVPluginClassRegistry::classNames() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  names.reserve(classes_.size());
  for (const auto& [name, _] : classes_) names.push_back(name);
  return names;
}

}  // namespace halvane

