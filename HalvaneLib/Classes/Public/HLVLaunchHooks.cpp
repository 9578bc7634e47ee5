/*
 * Keeps the registered launch hooks and runs them ahead of the delegate's own launch handler.
 */
#include "HLVLaunchHooks.h"

#include "HLVAppDelegate.h"

#include <utility>
#include <vector>

namespace halvane {

namespace {
struct Hooks {
  std::vector<std::pair<std::string, HLVLaunchHook>> list;
  bool ran = false;
};
Hooks& hooks() {
  // Built on first use, because static objects in other source files add hooks before main, in no
  // fixed order between files.
  static Hooks instance;
  return instance;
}
}  // namespace

bool HLVLaunchHooks::add(std::string name, HLVLaunchHook hook) {
  hooks().list.emplace_back(std::move(name), std::move(hook));
  return true;
}

bool HLVLaunchHooks::runOnce(const HLVHostEnvironment& environment, const Json& launchOptions) {
  // The flag is set before the hooks run, so a call made from inside a hook returns false instead
  // of starting over.
  if (std::exchange(hooks().ran, true)) return false;
  for (const auto& [name, hook] : hooks().list) {
    if (hook) hook(environment, launchOptions);
  }
  return true;
}

void HLVLaunchHooks::resetForTesting() { hooks().ran = false; }

bool finishLaunching(HLVAppDelegate& delegate, const Json& launchOptions) {
  HLVLaunchHooks::runOnce(delegate.environment(), launchOptions);
  return delegate.applicationDidFinishLaunchingWithOptions(launchOptions);
}

}  // namespace halvane
