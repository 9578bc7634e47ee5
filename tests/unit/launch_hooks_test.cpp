// Launch hooks run once per process, before the delegate's own launch
// handling, whose result passes through.
#include "HLVAppDelegate.h"
#include "HLVLaunchHooks.h"
#include "HostTestSupport.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

// Registers a hook at namespace scope and launches a recording delegate twice. Hook and delegate
// append to the one list behind events(), so the order and number of its entries prove the
// sequence.
std::vector<std::string>& events() {
  static std::vector<std::string> list;
  return list;
}

HLV_REGISTER_LAUNCH_HOOK(testHook, [](const HLVHostEnvironment&, const Json& options) {
  events().push_back("hook " + options.value("launch", std::string()));
});

struct RecordingDelegate : HLVAppDelegate {
  using HLVAppDelegate::HLVAppDelegate;
  bool answer = false;
  bool applicationDidFinishLaunchingWithOptions(const Json&) override {
    events().push_back("delegate");
    return answer;
  }
};

TEST(LaunchHooks, RunOnceBeforeTheDelegateWhoseResultPassesThrough) {
  testing::HostRig rig;
  // Whether the hooks have run is remembered for the process, so an earlier launch in the same
  // test binary would leave "hook first" out.
  HLVLaunchHooks::resetForTesting();
  events().clear();
  RecordingDelegate delegate(rig.environment());
  delegate.answer = false;
  EXPECT_FALSE(finishLaunching(delegate, Json{{"launch", "first"}}));
  delegate.answer = true;
  EXPECT_TRUE(finishLaunching(delegate, Json{{"launch", "second"}}));
  EXPECT_EQ(events(), (std::vector<std::string>{"hook first", "delegate", "delegate"}));
}

}  // namespace
}  // namespace halvane
