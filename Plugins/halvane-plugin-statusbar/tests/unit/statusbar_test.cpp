// The status bar: layout of the page under or below the strip, colours,
// styles through both appearance paths, visibility and tap events, and the
// desktop where there is no bar.
#include "HLVStatusBar.h"
#include "PluginTestSupport.h"
#include "Platform/DeviceChrome.h"
#include "Platform/testing/FakeWebView.h"
#include "StatusBarRules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace halvane {
namespace {

using namespace std::chrono_literals;

TEST(StatusBarRules, WebViewTopUnderOrBelowTheBar) {
  struct Case {
    bool overlays;
    double h;
    float t;
    double y;
  };
  // The expected heights are small whole numbers, which float and double both hold exactly, so the
  // rows can be compared with EXPECT_EQ without a tolerance.
  const std::vector<Case> cases = {
      {false, 20, 20, 20}, {false, 0, 0, 0},  // below the bar: its height
      {true, 20, 20, 0},   {true, 44, 44, 0}, {true, 40, 40, 20}, {true, 44, 40, 20},
      {true, 40, 20, 20},  {true, 20, 0, 0},  {true, 10, 20, 0},  {true, 0, 0, 0},  // hidden
  };
  for (const auto& c : cases) {
    EXPECT_EQ(statusBarWebViewTop(c.overlays, c.h, c.t), c.y) << c.overlays << " h=" << c.h << " t=" << c.t;
  }
}

TEST(StatusBarRules, HexColoursAreOneNumberAfterTheFirstCharacter) {
  struct Case {
    std::string text;
    bool accepted;
    int r, g, b;
  };
  // Traced: "#11223344" gives v = 0x11223344, v >> 16 is 0x1122 and its low byte 0x22 is red, so
  // the leading 0x11 is lost. "#12XY56" stops at X with v = 0x12, which lands in the lowest byte,
  // blue.
  const std::vector<Case> cases = {
      {"#FF0000", true, 255, 0, 0},
      {"#00ff80", true, 0, 255, 128},
      {"#F00", false, 0, 15, 0},            // too short for the action; read as 0xF00
      {"#11223344", true, 0x22, 0x33, 0x44},  // eight digits: red from the second byte
      {"FF00000", false, 240, 0, 0},        // no "#": refused by the action; read, the first character is skipped
      {"#12XY56", true, 0, 0, 0x12},          // a non-hex digit ends the number
      {"#FFFFFFFFFF", true, 255, 255, 255},   // more than 32 bits stays at the largest value
  };
  for (const auto& c : cases) {
    EXPECT_EQ(statusBarAcceptsHexString(c.text), c.accepted) << c.text;
    const Color color = statusBarColorFromHex(c.text);
    // The channels are bytes divided by 255; multiplying back and rounding recovers the byte
    // whatever small error the division left.
    EXPECT_EQ(std::lround(color.red * 255), c.r) << c.text;
    EXPECT_EQ(std::lround(color.green * 255), c.g) << c.text;
    EXPECT_EQ(std::lround(color.blue * 255), c.b) << c.text;
    EXPECT_EQ(color.alpha, 1) << c.text;
  }
}

TEST(StatusBarRules, NamesOfColoursAndStyles) {
  EXPECT_EQ(statusBarNamedColor("black")->red, 0);
  EXPECT_EQ(statusBarNamedColor("orange")->green, 0.5);
  EXPECT_EQ(statusBarNamedColor("clear")->alpha, 0);
  // Colour names are looked up as written, so a capital letter is a miss, while the style names
  // below are lowercased before they are compared.
  EXPECT_FALSE(statusBarNamedColor("Black"));
  EXPECT_FALSE(statusBarNamedColor("blackColor"));
  EXPECT_EQ(statusBarStyleForName("Default"), 0);
  EXPECT_EQ(statusBarStyleForName("LIGHTCONTENT"), 1);
  EXPECT_EQ(statusBarStyleForName("blackOpaque"), 1);
  EXPECT_EQ(statusBarStyleForName("blacktranslucent"), 1);
  EXPECT_FALSE(statusBarStyleForName("dark"));
}

// Hosts the status bar plugin alone, over a simulated device and a fake web view. The rig is
// declared before the chrome because the chrome's constructor takes the rig's main dispatcher, and
// members are built in declaration order.
struct StatusBarFixture {
  explicit StatusBarFixture(DeviceProfile profile, std::map<std::string, std::string> preferences = {},
                            std::optional<bool> viewControllerBased = std::nullopt)
      : rig({{"StatusBar", "HLVStatusBar"}}, std::move(preferences)),
        chrome(std::make_shared<DeviceChrome>(std::move(profile), rig.rig.main)) {
    // Without a value the rig's own bundle stays in place, so the plugin falls back on its default
    // for the appearance key.
    if (viewControllerBased) {
      testing::writeFile(rig.dir.path() / "app" / "Info.plist",
                         std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                     "<key>UIViewControllerBasedStatusBarAppearance</key><") +
                             (*viewControllerBased ? "true" : "false") + "/></dict></plist>");
      // The bundle is opened after the file is written, and the environment is pointed at the same
      // object, so the plugin reads the new key at start-up.
      rig.bundle = std::make_shared<Bundle>(rig.dir.path() / "app");
      rig.environment.bundle = rig.bundle;
    }
    rig.rig.engine().setView(&view);
    rig.services->provide<DeviceChrome>(chrome);
    // The plugin comes last: it reads the preferences, the Info.plist key and the chrome service
    // as it starts, so all of them must be in place by now.
    plugin = rig.plugin<HLVStatusBar>("StatusBar");
  }
  testing::PluginRig rig;
  testing::FakeWebView view{Rect{}, WebViewConfiguration{}};
  std::shared_ptr<DeviceChrome> chrome;
  std::shared_ptr<HLVStatusBar> plugin;
};

TEST(StatusBar, PhoneLayoutPutsThePageUnderTheStripUntilItStopsOverlaying) {
  StatusBarFixture f(DeviceProfile::phone(), {{"StatusBarBackgroundColor", "#336699"}});
  EXPECT_EQ(f.chrome->webViewTop(), 20);  // nothing laid out before "_ready"
  // The returned value identifies this call; answers(ready) uses it further down to collect each
  // event sent on the kept callback.
  const std::string ready = f.rig.send("StatusBar", "_ready", Json::array());
  f.rig.settle();
  EXPECT_EQ(f.chrome->webViewTop(), 0);
  EXPECT_FALSE(f.chrome->statusBarBackgroundShown());

  f.rig.call("StatusBar", "overlaysWebView", Json::array({false}));
  EXPECT_EQ(f.chrome->webViewTop(), 20);
  EXPECT_TRUE(f.chrome->statusBarBackgroundShown());
  // The last pair of "#336699" is 0x99, or 153, so blue is 153 / 255 = 0.6; the tolerance allows
  // for rounding.
  EXPECT_NEAR(f.chrome->statusBarBackgroundColor()->blue, 0x99 / 255.0, 1e-9);

  f.rig.call("StatusBar", "hide", Json::array());
  EXPECT_TRUE(f.chrome->statusBarHidden());
  // A hidden bar takes up no height, so the page moves to the top although it is still set not to
  // overlay.
  EXPECT_EQ(f.chrome->webViewTop(), 0);
  EXPECT_FALSE(f.chrome->statusBarBackgroundShown());
  f.rig.call("StatusBar", "hide", Json::array());  // already hidden: no second event
  f.rig.call("StatusBar", "show", Json::array());
  EXPECT_EQ(f.chrome->webViewTop(), 20);
  EXPECT_TRUE(f.chrome->statusBarBackgroundShown());

  f.rig.call("StatusBar", "overlaysWebView", Json::array({"no"}));  // not a number: true
  EXPECT_TRUE(f.plugin->statusBarOverlaysWebView());
  EXPECT_EQ(f.chrome->webViewTop(), 0);

  const auto events = f.rig.answers(ready);
  // One event each from "_ready", the first "hide" and "show". The repeated "hide" and the overlay
  // changes add none, and a count of four would mean one of them did.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].message, true);
  EXPECT_EQ(events[1].message, false);
  EXPECT_EQ(events[2].message, true);
  for (const auto& event : events) EXPECT_TRUE(event.keepCallback);
}

TEST(StatusBar, StylesAndColoursReachTheStripThroughEitherAppearancePath) {
  // The same actions must leave the chrome in the same state whether they go through the view
  // controller's answers or straight to the chrome.
  for (bool viewControllerBased : {true, false}) {
    StatusBarFixture f(DeviceProfile::phone(), {}, viewControllerBased);
    EXPECT_EQ(f.plugin->viewControllerBasedAppearance(), viewControllerBased);
    f.rig.call("StatusBar", "styleBlackOpaque", Json::array());
    EXPECT_EQ(f.chrome->statusBarStyle(), 1);
    f.rig.call("StatusBar", "styleDefault", Json::array());
    EXPECT_EQ(f.chrome->statusBarStyle(), 0);
    f.rig.call("StatusBar", "styleBlackTranslucent", Json::array());
    EXPECT_EQ(f.chrome->statusBarStyle(), 1);
    f.rig.call("StatusBar", "hide", Json::array());
    EXPECT_TRUE(f.chrome->statusBarHidden());

    auto appearance = f.rig.services->get<StatusBarAppearance>();
    ASSERT_TRUE(appearance);
    // This tells the two paths apart: the direct one leaves the shared answers unset, so
    // prefersStatusBarHidden() is still false there even though the chrome is hidden.
    EXPECT_EQ(appearance->statusBarStyle.has_value(), viewControllerBased);
    EXPECT_EQ(appearance->prefersStatusBarHidden(), viewControllerBased);
  }
  // No action is called here, so the style can only have come from the preference at start-up.
  StatusBarFixture f(DeviceProfile::phone(), {{"StatusBarStyle", "lightcontent"}});
  EXPECT_EQ(f.chrome->statusBarStyle(), 1);

  struct Case {
    const char* action;
    Json args;
    std::optional<int> red;  // of the colour afterwards, 0-255; none: unset
  };
  // The rows share one plugin and their order matters. The first two leave the colour unset,
  // "chartreuse" keeps the 255 that "red" set, and the null row proves a change because it brings
  // red back to 0.
  const std::vector<Case> cases = {
      {"backgroundColorByHexString", Json::array({"#F00"}), std::nullopt},
      {"backgroundColorByHexString", Json::array({"FF00000"}), std::nullopt},
      {"backgroundColorByHexString", Json::array({"#FF0000"}), 255},
      {"backgroundColorByHexString", Json::array({42}), 0},  // not a string: "#000000"
      {"backgroundColorByName", Json::array({"red"}), 255},
      {"backgroundColorByName", Json::array({"chartreuse"}), 255},  // unknown: unchanged
      {"backgroundColorByName", Json::array({nullptr}), 0},         // not a string: "black"
  };
  for (const auto& c : cases) {
    f.rig.call("StatusBar", c.action, c.args);
    const auto& color = f.plugin->statusBarBackgroundColor();
    // An assertion, not an expectation, so that the test stops before an empty optional is
    // dereferenced below.
    ASSERT_EQ(color.has_value(), c.red.has_value()) << c.action << c.args.dump();
    if (c.red) {
      EXPECT_EQ(std::lround(color->red * 255), *c.red) << c.action << c.args.dump();
    }
  }
}

TEST(StatusBar, TapsAndVisibilityReachThePageOnlyAfterReadyAndUntilAReset) {
  StatusBarFixture f(DeviceProfile::phone());
  f.chrome->tapStatusBar();  // before "_ready": nobody to tell
  const std::string ready = f.rig.send("StatusBar", "_ready", Json::array());
  f.rig.settle();
  f.chrome->tapStatusBar();
  f.rig.settle();
  EXPECT_TRUE(f.view.scripts.empty());  // no scrolling without the preference
  // The reset drops the kept callback, so the tap after it goes unreported: the two answers
  // counted below are the visibility from "_ready" and the single tap between "_ready" and the
  // reset.
  f.plugin->onReset();
  f.chrome->tapStatusBar();
  f.rig.settle();
  const auto events = f.rig.answers(ready);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].message, (Json{{"type", "tap"}}));
  EXPECT_TRUE(events[1].keepCallback);

  StatusBarFixture scrolling(DeviceProfile::phone(), {{"StatusBarDefaultScrollToTop", "true"}});
  // Scrolling needs no page callback: "_ready" has not been sent here, yet the tap runs the
  // script, and it does so before any settle().
  scrolling.chrome->tapStatusBar();
  EXPECT_EQ(scrolling.view.scripts, (std::vector<std::string>{"window.scrollTo(0, 0);"}));
}

TEST(StatusBar, AFrameChangeLaysOutAgainATenthOfASecondLater) {
  StatusBarFixture f(DeviceProfile::phone());
  f.rig.call("StatusBar", "overlaysWebView", Json::array({false}));
  EXPECT_EQ(f.chrome->webViewTop(), 20);
  // The page does not overlay, so its top equals the bar's height once laid out: still 20 after 99
  // ms, and 40 after 101 ms.
  f.chrome->setStatusBarHeight(40);
  f.rig.rig.main.advance(99ms);
  EXPECT_EQ(f.chrome->webViewTop(), 20);
  f.rig.rig.main.advance(2ms);
  EXPECT_EQ(f.chrome->webViewTop(), 40);
}

TEST(StatusBar, TheDesktopHasNoBarButRecordsEverything) {
  StatusBarFixture f(DeviceProfile::desktop());
  const std::string ready = f.rig.send("StatusBar", "_ready", Json::array());
  f.rig.settle();
  // The argument matters to "overlaysWebView", which it sets to false; the other actions take
  // none. The list ends with "show" so that the recorded visibility is true while the chrome still
  // reports a hidden bar.
  for (const char* action : {"show", "overlaysWebView", "styleLightContent", "hide", "show"}) {
    f.rig.call("StatusBar", action, Json::array({false}));
  }
  f.chrome->tapStatusBar();
  f.rig.settle();
  EXPECT_EQ(f.chrome->webViewTop(), 0);
  EXPECT_TRUE(f.chrome->statusBarHidden());
  EXPECT_TRUE(f.plugin->statusBarVisible());
  EXPECT_FALSE(f.plugin->statusBarOverlaysWebView());
  const auto events = f.rig.answers(ready);
  // The hide and show calls add no event, because the visibility the page was told, false, does
  // not change on a device without a bar.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].message, false);
  EXPECT_EQ(events[1].message, (Json{{"type", "tap"}}));
}

}  // namespace
}  // namespace halvane
