/*
 * Makes plugin instances through the stored factory and finds their actions by name.
 */
#include "HLVPluginClass.h"

#include "HLVPlugin.h"

namespace halvane {

HLVPluginClass::HLVPluginClass(std::string name, Factory factory, InstanceCheck isInstance)
    : name_(std::move(name)), factory_(std::move(factory)), isInstance_(std::move(isInstance)) {}

std::shared_ptr<HLVPlugin> HLVPluginClass::createInstance() const {
  std::shared_ptr<HLVPlugin> plugin = factory_ ? factory_() : nullptr;
  // The plugin keeps this raw pointer, so the class object must stay at its address while
  // instances use it.
  if (plugin) plugin->setPluginClass(this);
  return plugin;
}

void HLVPluginClass::addAction(std::string actionName, Action action) {
  // A repeated action name replaces the earlier action.
  actions_.insert_or_assign(std::move(actionName), std::move(action));
}

const HLVPluginClass::Action* HLVPluginClass::action(const std::string& actionName) const {
  auto it = actions_.find(actionName);
  return it == actions_.end() ? nullptr : &it->second;
}

}  // namespace halvane
