// Availability by scheme, URL or desktop id: OK true, or ERROR false.
#include "AppAvailability.h"
#include "PluginTestSupport.h"
#include "Platform/testing/FakeInstalledApplications.h"
#include "Platform/testing/FakeSystemURLOpener.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

using testing::PluginRig;

// One rig serves all cases, with two known schemes and one installed desktop id, so each answer
// depends on the target alone.
TEST(AppAvailability, AnswersOkTrueOrErrorFalse) {
  PluginRig rig(PluginRig::PluginsMap{{"AppAvailability", "AppAvailability"}});
  auto opener = std::make_shared<testing::FakeSystemURLOpener>(std::set<std::string>{"myapp", "geo"});
  auto apps = std::make_shared<testing::FakeInstalledApplications>();
  apps->installed = {"org.gnome.Maps.desktop"};
  rig.services->provide<SystemURLOpener>(opener);
  rig.services->provide<InstalledApplications>(apps);

  // The last rows cover the edges: ".desktop" equals the suffix and so is put to the opener, as is
  // the empty text, while null and 42 fail the string check before either service is asked.
  const std::vector<std::pair<Json, bool>> cases = {
      {"myapp://", true},
      {"MyApp://open?x=1", true},
      {"myapp", true},  // a bare scheme
      {"geo:0,0", true},
      {"otherapp://", false},
      {"otherapp", false},
      {"org.gnome.Maps.desktop", true},
      {"org.gnome.Weather.desktop", false},
      {".desktop", false},
      {"", false},
      {nullptr, false},
      {42, false},
  };
  for (const auto& [target, expected] : cases) {
    auto answer = rig.call("AppAvailability", "checkAvailability", Json::array({target}));
    EXPECT_EQ(answer.status, expected ? HLVCommandStatus_OK : HLVCommandStatus_ERROR) << target;
    EXPECT_EQ(answer.message, expected) << target;
    EXPECT_FALSE(answer.keepCallback);
  }
  // With no argument at all the answer is the same false as for a non-string one.
  EXPECT_EQ(rig.call("AppAvailability", "checkAvailability", Json::array()).message, false);
  EXPECT_TRUE(opener->openedURLs.empty());  // asking opens nothing
  EXPECT_TRUE(apps->launched.empty());
}

TEST(AppAvailability, WithoutServicesNothingIsAvailable) {
  PluginRig rig(PluginRig::PluginsMap{{"AppAvailability", "AppAvailability"}});
  for (const char* target : {"https://", "org.gnome.Maps.desktop"}) {
    auto answer = rig.call("AppAvailability", "checkAvailability", Json::array({target}));
    EXPECT_EQ(answer.status, HLVCommandStatus_ERROR);
    EXPECT_EQ(answer.message, false);
  }
}

}  // namespace
}  // namespace halvane
