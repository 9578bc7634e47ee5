/*
 * Drives the plugin through a test rig, once with a counting haptics service and once with none.
 */
#include "FakeHaptics.h"
#include "HLVVibration.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

TEST(Vibration, PulsesOncePerCallAndAnswersNothing) {
  testing::PluginRig rig(testing::PluginRig::PluginsMap{{"Vibration", "HLVVibration"}});
  auto haptics = std::make_shared<testing::FakeHaptics>();
  rig.services->provide<Haptics>(haptics);
  EXPECT_EQ(rig.call("Vibration", "vibrate", Json::array()).status, -1);
  // Arguments of mixed types must change nothing: still one pulse, still no answer.
  EXPECT_EQ(rig.call("Vibration", "vibrate", Json::array({500, "ignored"})).status, -1);
  EXPECT_EQ(haptics->pulses, 2);

  // No Haptics provided here, so this covers the null check in vibrate().
  testing::PluginRig bare(testing::PluginRig::PluginsMap{{"Vibration", "HLVVibration"}});
  EXPECT_EQ(bare.call("Vibration", "vibrate", Json::array()).status, -1);
}

}  // namespace
}  // namespace halvane
