#pragma once
// The plugin classes known to the process: class name → HLVPluginClass.
//
// A plugin registers itself with one line in its .cpp file:
//
//   HLV_REGISTER_PLUGIN(HLVEcho, {{"echo", &HLVEcho::echo}, {"fail", &HLVEcho::fail}});
//
// An action is `void action(HLVCall call)` (see HLVCall.h), or the older
// `void action(const HLVInvokedUrlCommand&)` that answers through the
// command delegate itself.
//
// The line creates a static registrar object, so the plugin's object file
// must be linked into the program (a static library drops object files that
// nothing references; link plugin objects directly or whole-archive).
// Registration happens before main; lookups are safe from any thread.
#include "HLVCall.h"
#include "HLVPlugin.h"
#include "HLVPluginClass.h"

#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace halvane {

class HLVPluginClassRegistry {
 public:
  HLVPluginClassRegistry() = default;
  HLVPluginClassRegistry(const HLVPluginClassRegistry&) = delete;
  HLVPluginClassRegistry& operator=(const HLVPluginClassRegistry&) = delete;

  // The process-wide registry that HLV_REGISTER_PLUGIN fills.
  static HLVPluginClassRegistry& shared();

  // Adds a class. A second class of the same name is refused (logged), so a
  // name always means the class that registered it first. Answers the
  // registered class.
  const HLVPluginClass& registerClass(HLVPluginClass pluginClass);

  // The class of exactly that name (case counts), or none.
  const HLVPluginClass* classNamed(const std::string& className) const;
  std::vector<std::string> classNames() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<HLVPluginClass>> classes_;
};

// One line of a registration: an action name and its member function.
template <typename T>
struct HLVActionEntry {
  using CommandMethod = void (T::*)(const HLVInvokedUrlCommand&);
  using CallMethod = void (T::*)(HLVCall);

  HLVActionEntry(const char* actionName, CommandMethod method)
      : name(actionName), action([method](HLVPlugin& plugin, const HLVInvokedUrlCommand& command) {
          (static_cast<T&>(plugin).*method)(command);
        }) {}
  HLVActionEntry(const char* actionName, CallMethod method)
      : name(actionName), action([method](HLVPlugin& plugin, const HLVInvokedUrlCommand& command) {
          (static_cast<T&>(plugin).*method)(HLVCall(command, plugin.weak_from_this()));
        }) {}

  const char* name;
  HLVPluginClass::Action action;
};

template <typename T>
class HLVPluginRegistrar {
  static_assert(std::is_base_of_v<HLVPlugin, T>, "a plugin class must derive from HLVPlugin");
  static_assert(std::is_default_constructible_v<T>, "a plugin class must be default-constructible");

 public:
  HLVPluginRegistrar(const char* className, std::initializer_list<HLVActionEntry<T>> actions,
                     HLVPluginClassRegistry& registry = HLVPluginClassRegistry::shared()) {
    HLVPluginClass pluginClass(
        className, [] { return std::static_pointer_cast<HLVPlugin>(std::make_shared<T>()); },
        [](const HLVPlugin& plugin) { return dynamic_cast<const T*>(&plugin) != nullptr; });
    for (const auto& entry : actions) pluginClass.addAction(entry.name, entry.action);
    registry.registerClass(std::move(pluginClass));
  }
};

}  // namespace halvane

#define HLV_REGISTER_PLUGIN(ClassName, ...)                                                          \
  [[maybe_unused]] static const ::halvane::HLVPluginRegistrar<ClassName> hlvPluginRegistrar_##ClassName( \
      #ClassName, __VA_ARGS__)
