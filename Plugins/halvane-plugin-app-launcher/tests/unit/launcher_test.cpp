// canLaunch / launch by URL or desktop id, the refused schemes and bad options.
#include "Launcher.h"
#include "PluginTestSupport.h"
#include "Platform/testing/FakeInstalledApplications.h"
#include "Platform/testing/FakeSystemURLOpener.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

using testing::PluginRig;

// Runs the plugin against fakes that record what was opened or launched. The services are provided
// in the constructor body, after the member initializers have created both fakes.
struct LauncherRig : PluginRig {
  LauncherRig() : PluginRig(PluginsMap{{"Launcher", "Launcher"}}) {
    apps->installed = {"org.gnome.Maps.desktop"};
    services->provide<SystemURLOpener>(opener);
    services->provide<InstalledApplications>(apps);
  }
  // The opener accepts "file", "data" and "javascript" too, so their refusal in the table can only
  // come from the plugin.
  std::shared_ptr<testing::FakeSystemURLOpener> opener =
      std::make_shared<testing::FakeSystemURLOpener>(std::set<std::string>{"myapp", "mailto", "file", "data", "javascript"});
  std::shared_ptr<testing::FakeInstalledApplications> apps = std::make_shared<testing::FakeInstalledApplications>();
};

// Rows without a scheme fail at different points: "org.gnome.Weather" has the form of an id but is
// not installed, while "../../bin/sh" starts with a dot and is no id at all. A number as uri is
// present but unusable, hence kNoAppForUri and not kMissingUri.
TEST(Launcher, CanLaunchAndLaunchByUrlOrDesktopId) {
  struct Case {
    Json options;
    const char* error;  // nullptr: OK
  };
  const std::vector<Case> cases = {
      {{{"uri", "myapp://open?id=1&x=\"q\";y"}}, nullptr},
      {{{"uri", "mailto:a@example.org"}}, nullptr},
      {{{"uri", "org.gnome.Maps"}}, nullptr},
      {{{"uri", "org.gnome.Maps.desktop"}}, nullptr},
      {{{"uri", "otherapp://"}}, kNoAppForUri},
      {{{"uri", "org.gnome.Weather"}}, kNoAppForUri},
      {{{"uri", "file:///etc/passwd"}}, kNoAppForUri},  // refused though a handler exists
      {{{"uri", "FILE:///etc/passwd"}}, kNoAppForUri},
      {{{"uri", "data:text/html,<b>x</b>"}}, kNoAppForUri},
      {{{"uri", "javascript:alert(1)"}}, kNoAppForUri},
      {{{"uri", "../../bin/sh"}}, kNoAppForUri},
      {{{"uri", 7}}, kNoAppForUri},
      {{{"uri", nullptr}}, kMissingUri},
      {{{"url", "myapp://"}}, kMissingUri},
      {"myapp://", kMissingUri},
      {nullptr, kMissingUri},
  };
  for (const char* action : {"canLaunch", "launch"}) {
    // A new rig for each action starts with empty records, so nothing launched in one round shows
    // up in the other.
    LauncherRig rig;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(action) + " " + c.options.dump());
      auto answer = rig.call("Launcher", action, Json::array({c.options}));
      EXPECT_EQ(answer.status, c.error ? HLVCommandStatus_ERROR : HLVCommandStatus_OK);
      if (c.error) {
        EXPECT_EQ(answer.message, c.error);
      } else {
        // Success carries no message, so a caller has only the status to go by.
        EXPECT_TRUE(answer.message.is_null());
      }
    }
    const bool launches = std::string(action) == "launch";
    // The URL reaches the handler as it was given; only "launch" starts anything.
    const std::vector<std::string> opened = {"myapp://open?id=1&x=\"q\";y", "mailto:a@example.org"};
    // Two entries because two rows name the same application; the short id is recorded with its
    // ".desktop" suffix as well.
    const std::vector<std::string> started = {"org.gnome.Maps.desktop", "org.gnome.Maps.desktop"};
    // Both lists follow the order of the table, so a new row that succeeds needs its entry at the
    // matching place.
    EXPECT_EQ(rig.opener->openedURLs, launches ? opened : std::vector<std::string>{});
    EXPECT_EQ(rig.apps->launched, launches ? started : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace halvane
