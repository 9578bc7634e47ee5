// The device chrome's state and events: profiles, keyboard opening on focus,
// closing only when no editable takes focus, the accessory bar, the status
// strip and the outside-event verbs.
#include "Platform/DeviceChrome.h"
#include "Platform/EventVerbs.h"
#include "Platform/testing/FakeDispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvane {
namespace {

using namespace std::chrono_literals;

// Records every event as a short line: "show 291", "hide", "tap", "frame".
struct Events {
  explicit Events(DeviceChrome& chrome) {
    DeviceChrome::Observer observer;
    observer.keyboardWillShow = [this](double h) { lines.push_back("show " + std::to_string(int(h))); };
    observer.keyboardWillHide = [this] { lines.push_back("hide"); };
    observer.statusBarTapped = [this] { lines.push_back("tap"); };
    observer.statusBarFrameChanged = [this] { lines.push_back("frame"); };
    subscription = chrome.subscribe(std::move(observer));
  }
  std::vector<std::string> lines;
  DeviceChrome::Subscription subscription;
};

struct ChromeFixture : ::testing::Test {
  testing::FakeMainDispatcher main;
  DeviceChrome phone{DeviceProfile::phone(), main};
  DeviceChrome desktop{DeviceProfile::desktop(), main};
};

TEST_F(ChromeFixture, FocusOpensThePhoneKeyboardOnlyAfterTheUsersOwnPressUnlessScriptFocusIsAllowed) {
  Events events(phone);
  phone.editableFocusChanged(true, /*userInitiated=*/false);
  EXPECT_FALSE(phone.keyboardVisible());
  phone.editableFocusChanged(true, true);
  EXPECT_TRUE(phone.keyboardVisible());
  EXPECT_EQ(phone.keyboardHeight(), 291 + 44);  // the accessory bar is shown until someone hides it
  phone.editableFocusChanged(true, true);       // a second field: no second announcement
  EXPECT_EQ(events.lines, (std::vector<std::string>{"show 335"}));

  DeviceChrome toolkit(DeviceProfile::phone(), main);
  toolkit.setScriptFocusOpensKeyboard(true);
  toolkit.editableFocusChanged(true, false);
  EXPECT_TRUE(toolkit.keyboardVisible());

  Events desktopEvents(desktop);
  desktop.editableFocusChanged(true, true);
  EXPECT_FALSE(desktop.keyboardVisible());
  EXPECT_TRUE(desktopEvents.lines.empty());
}

TEST_F(ChromeFixture, LeavingAFieldClosesOnlyWhenNoEditableTakesFocusMeanwhile) {
  Events events(phone);
  phone.setAccessoryBarShown(false);
  phone.editableFocusChanged(true, true);
  // Field to field (the old one reports leaving after the new one's focus,
  // as frames may): stays open.
  phone.editableFocusChanged(false, false);
  main.advance(DeviceChrome::kFocusSettleTime / 2);
  phone.editableFocusChanged(true, false);
  main.advance(DeviceChrome::kFocusSettleTime * 2);
  EXPECT_TRUE(phone.keyboardVisible());
  // Nothing takes it: closes after the settle time, once.
  phone.editableFocusChanged(false, false);
  main.advance(DeviceChrome::kFocusSettleTime - 1ms);
  EXPECT_TRUE(phone.keyboardVisible());
  main.advance(2ms);
  EXPECT_FALSE(phone.keyboardVisible());
  phone.editableFocusChanged(false, false);
  main.advance(1s);
  EXPECT_EQ(events.lines, (std::vector<std::string>{"show 291", "hide"}));
}

TEST_F(ChromeFixture, AccessoryBarAndHeightChangesReannounceAnOpenKeyboard) {
  Events events(phone);
  phone.setAccessoryBarShown(false);  // closed: nothing to announce
  phone.showKeyboard();
  phone.setAccessoryBarShown(true);
  phone.setAccessoryBarShown(true);  // unchanged: quiet
  phone.showKeyboard(200);
  phone.hideKeyboard();
  phone.hideKeyboard();  // already closed: quiet
  EXPECT_EQ(events.lines, (std::vector<std::string>{"show 291", "show 335", "show 244", "hide"}));
  EXPECT_EQ(phone.keyboardHeight(), 0);
}

TEST_F(ChromeFixture, TheStripIsThePhonesAndSetsTheSafeAreaWhileShown) {
  EXPECT_EQ(phone.webViewTop(), 20);  // the page lies below the strip until a plugin says otherwise
  EXPECT_EQ(phone.safeAreaTopInset(), 20);
  phone.setStatusBarHidden(true);
  EXPECT_EQ(phone.safeAreaTopInset(), 0);
  EXPECT_EQ(phone.statusBarFrame().height, 0);
  phone.setStatusBarHidden(false);
  phone.setStatusBarHeight(40);
  EXPECT_EQ(phone.statusBarFrame().height, 40);
  EXPECT_EQ(phone.safeAreaTopInset(), 40);

  EXPECT_TRUE(desktop.statusBarHidden());
  desktop.setStatusBarHidden(false);
  EXPECT_TRUE(desktop.statusBarHidden());
  EXPECT_EQ(desktop.webViewTop(), 0);
  EXPECT_EQ(desktop.safeAreaTopInset(), 0);
}

TEST_F(ChromeFixture, VerbsDriveTheKeyboardAndStripOnEveryProfile) {
  EventVerbs verbs;
  auto registrations = registerDeviceChromeVerbs(verbs, desktop);
  Events events(desktop);
  struct Case {
    std::string line;
    bool ok;
  };
  const std::vector<Case> cases = {{"keyboard-show", true},       {"keyboard-show 300", true},
                                   {"keyboard-show tall", false}, {"keyboard-show -5", false},
                                   {"keyboard-hide", true},       {"statusbar-tap", true},
                                   {"statusbar-height 40", true}, {"statusbar-height", false}};
  for (const auto& c : cases) {
    bool ok = !c.ok;
    verbs.run(c.line, [&](bool answer, const std::string&) { ok = answer; });
    EXPECT_EQ(ok, c.ok) << c.line;
  }
  EXPECT_EQ(events.lines, (std::vector<std::string>{"show 335", "show 344", "hide", "tap", "frame"}));
  const Json state = verbs.state()["chrome"];
  EXPECT_EQ(state["profile"], "desktop");
  EXPECT_EQ(state["keyboard"]["visible"], false);
  EXPECT_EQ(state["statusBar"]["present"], false);

  registrations.clear();
  bool known = true;
  verbs.run("keyboard-show", [&](bool answer, const std::string&) { known = answer; });
  EXPECT_FALSE(known);
}

TEST_F(ChromeFixture, ADroppedSubscriptionHearsNothingMore) {
  auto events = std::make_unique<Events>(phone);
  std::vector<std::string>* lines = &events->lines;
  phone.tapStatusBar();
  EXPECT_EQ(*lines, (std::vector<std::string>{"tap"}));
  events->subscription.reset();
  phone.tapStatusBar();
  EXPECT_EQ(*lines, (std::vector<std::string>{"tap"}));
}

}  // namespace
}  // namespace halvane
