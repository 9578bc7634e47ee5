#pragma once
// Work a package must do at process start, before the application
// delegate's own launch handling (the push service starts here, so that a
// notification that launched the app is not lost before the page exists).
//
//   HLV_REGISTER_LAUNCH_HOOK(pushLaunch, [](const HLVHostEnvironment& environment, const Json& options) {...});
//
// finishLaunching() runs every registered hook, once per process, then the
// delegate's applicationDidFinishLaunchingWithOptions, and answers that
// handler's result.
//
// Thread rule: main thread.
#include "HLVHostEnvironment.h"
#include "Platform/Json.h"

#include <functional>
#include <string>

namespace halvane {

class HLVAppDelegate;

using HLVLaunchHook = std::function<void(const HLVHostEnvironment& environment, const Json& launchOptions)>;

class HLVLaunchHooks {
 public:
  // Adds a hook (from a static object: before main).
  static bool add(std::string name, HLVLaunchHook hook);
  // Runs every hook, in the order they were added, on the first call only;
  // answers whether this call ran them.
  static bool runOnce(const HLVHostEnvironment& environment, const Json& launchOptions);
  // For tests: the next runOnce runs the hooks again.
  static void resetForTesting();
};

bool finishLaunching(HLVAppDelegate& delegate, const Json& launchOptions);

#define HLV_REGISTER_LAUNCH_HOOK(Name, ...) \
  [[maybe_unused]] static const bool hlvLaunchHookRegistered_##Name = ::halvane::HLVLaunchHooks::add(#Name, __VA_ARGS__)

}  // namespace halvane
