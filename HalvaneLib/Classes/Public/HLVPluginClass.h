#pragma once
// One registered plugin class: its name, how to make an instance and the
// table of its actions (action name → member function). This is how the
// bridge answers "is there a class named X" and "does the plugin have action
// Y" without any run-time reflection.
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace halvane {

class HLVInvokedUrlCommand;
class HLVPlugin;

class HLVPluginClass {
 public:
  using Factory = std::function<std::shared_ptr<HLVPlugin>()>;
  using Action = std::function<void(HLVPlugin& plugin, const HLVInvokedUrlCommand& command)>;
  using InstanceCheck = std::function<bool(const HLVPlugin& plugin)>;

  HLVPluginClass(std::string name, Factory factory, InstanceCheck isInstance);

  const std::string& name() const { return name_; }

  // A new instance, stamped with this class; none when the factory fails.
  std::shared_ptr<HLVPlugin> createInstance() const;
  // True when the instance is of this class (or derived from it).
  bool isInstance(const HLVPlugin& plugin) const { return isInstance_(plugin); }

  void addAction(std::string actionName, Action action);
  // The action of that exact name (case counts), or none.
  const Action* action(const std::string& actionName) const;
  bool hasAction(const std::string& actionName) const { return action(actionName) != nullptr; }
  std::size_t actionCount() const { return actions_.size(); }

 private:
  std::string name_;
  Factory factory_;
  InstanceCheck isInstance_;
  std::unordered_map<std::string, Action> actions_;
};

}  // namespace halvane
