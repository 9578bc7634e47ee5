// The keyboard plugin: its scripts, its two settings with the
// null-or-missing rule, and the keyboard events of the device chrome
// reaching the page.
#include "HLVCommandDelegateImpl.h"
#include "KeyboardScripts.h"
#include "PluginTestSupport.h"
#include "Platform/DeviceChrome.h"
#include "Platform/testing/FakeWebView.h"
#include "VantricKeyboard.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

// Written out in full instead of built with the functions under test, so a changed space or quote
// fails the comparison.
const std::string kShow291a =
    "halvane.plugins.Keyboard.isVisible = true; halvane.fireWindowEvent('native.keyboardshow', { 'keyboardHeight': 291 "
    "}); ";
const std::string kShow291b = "halvane.fireWindowEvent('native.showkeyboard', { 'keyboardHeight': 291 }); ";
const std::string kHideA = "halvane.plugins.Keyboard.isVisible = false; halvane.fireWindowEvent('native.keyboardhide'); ";
const std::string kHideB = "halvane.fireWindowEvent('native.hidekeyboard'); ";

TEST(KeyboardScripts, AreExactAndWriteWholeHeightsWithoutAFraction) {
  EXPECT_EQ(keyboardShowScripts(291), std::make_pair(kShow291a, kShow291b));
  EXPECT_EQ(keyboardShowScripts(291.0), std::make_pair(kShow291a, kShow291b));
  EXPECT_EQ(keyboardHideScripts(), std::make_pair(kHideA, kHideB));
  struct Case {
    double height;
    const char* text;
  };
  for (const Case& c : {Case{0, "0"}, Case{335, "335"}, Case{291.5, "291.5"}, Case{1e6, "1000000"}}) {
    EXPECT_EQ(keyboardHeightText(c.height), c.text);
    // The search includes the closing brace, so 291.5 cut short to 291, or a whole number with a
    // trailing ".0", would not match.
    EXPECT_NE(keyboardShowScripts(c.height).second.find(std::string("': ") + c.text + " }"), std::string::npos);
  }
}

struct KeyboardFixture : ::testing::Test {
  // The order matters: the view and the chrome must be in place before the plugin is created,
  // since it looks up the chrome and hides the bar during start-up. Scripts recorded up to then
  // are cleared, so tests see only their own.
  KeyboardFixture() {
    rig.rig.engine().setView(&view);
    rig.services->provide<DeviceChrome>(chrome);
    plugin = rig.plugin<VantricKeyboard>("Keyboard");
    rig.rig.engine().scripts.clear();
  }
  // The page scripts evaluated since the last look, as the plugin wrote them
  // (the delegate wraps each one to fetch the page's queued commands).
  std::vector<std::string> scripts() {
    rig.settle();
    std::vector<std::string> unwrapped;
    // Taking the list leaves an empty one behind, so the next call returns only newer scripts.
    for (const auto& script : std::exchange(rig.rig.engine().scripts, {})) {
      bool found = false;
      for (const std::string& known : {kShow291a, kShow291b, kHideA, kHideB}) {
        // The known scripts are wrapped the same way and compared whole, which avoids having to
        // parse the wrapper.
        if (script == HLVCommandDelegateImpl::evalAndFetchScript(known)) {
          unwrapped.push_back(known);
          found = true;
        }
      }
      // An unknown script is kept in its wrapped form, so an unexpected one fails the exact
      // comparisons instead of vanishing.
      if (!found) unwrapped.push_back(script);
    }
    return unwrapped;
  }
  testing::PluginRig rig{{{"Keyboard", "VantricKeyboard"}}};
  testing::FakeWebView view{Rect{}, WebViewConfiguration{}};
  // Declared after the rig because its initializer uses the rig's main loop; members are built in
  // the order of declaration.
  std::shared_ptr<DeviceChrome> chrome = std::make_shared<DeviceChrome>(DeviceProfile::phone(), rig.rig.main);
  std::shared_ptr<VantricKeyboard> plugin;
};

TEST_F(KeyboardFixture, TheAccessoryBarIsHiddenFromStartUpSoTheKeyboardIs291) {
  EXPECT_TRUE(plugin->accessoryBarHidden());
  EXPECT_FALSE(chrome->accessoryBarShown());
  // The show scripts are expected without moving the clock, whereas losing focus takes effect only
  // after the settle time, hence the advance below.
  chrome->editableFocusChanged(true, true);
  EXPECT_EQ(scripts(), (std::vector<std::string>{kShow291a, kShow291b}));
  chrome->editableFocusChanged(false, false);
  rig.rig.main.advance(DeviceChrome::kFocusSettleTime * 2);
  EXPECT_EQ(scripts(), (std::vector<std::string>{kHideA, kHideB}));
}

TEST_F(KeyboardFixture, SettersChangeOnlyWithAPresentNonNullArgument) {
  struct Case {
    const char* action;
    Json args;
    bool hidden;  // accessory bar hidden afterwards
    bool locked;  // scroll locked afterwards
  };
  // The rows run in order on one plugin, so each expects the state left by the rows before it. Row
  // 3 shows the bar, and it stays shown until the last row hides it again. The null and missing
  // arguments after the scroll lock prove that they keep true and do not reset it to false. The
  // repeated false covers setting the current value.
  const std::vector<Case> cases = {
      {"hideKeyboardAccessoryBar", Json::array(), true, false},
      {"hideKeyboardAccessoryBar", Json::array({nullptr}), true, false},
      {"hideKeyboardAccessoryBar", Json::array({false}), false, false},
      {"hideKeyboardAccessoryBar", Json::array({false}), false, false},
      {"disableScroll", Json::array({true}), false, true},
      {"disableScroll", Json::array({nullptr}), false, true},
      {"disableScroll", Json::array(), false, true},
      {"disableScroll", Json::array({false}), false, false},
      {"hideKeyboardAccessoryBar", Json::array({true}), true, false},
  };
  for (const auto& c : cases) {
    const auto answer = rig.call("Keyboard", c.action, c.args);
    EXPECT_EQ(answer.status, -1) << c.action << " " << c.args.dump();  // no answer
    EXPECT_EQ(plugin->accessoryBarHidden(), c.hidden) << c.action << " " << c.args.dump();
    // Checks that the setting reached the chrome and not just the plugin's own field.
    EXPECT_EQ(chrome->accessoryBarShown(), !c.hidden) << c.action << " " << c.args.dump();
    EXPECT_EQ(view.scrollLock, c.locked) << c.action << " " << c.args.dump();
  }
}

TEST_F(KeyboardFixture, ShowingTheBarWhileOpenReannouncesTheHeight) {
  chrome->showKeyboard();
  // Discards the pair announced at 291 when the keyboard opened, so only the scripts caused by the
  // setting remain.
  scripts();
  rig.call("Keyboard", "hideKeyboardAccessoryBar", Json::array({false}));
  const auto after = scripts();
  // Stops the test here on a wrong count, since the lines below index both entries.
  ASSERT_EQ(after.size(), 2u);
  EXPECT_NE(after[0].find("'keyboardHeight': 335 }"), std::string::npos);
  EXPECT_NE(after[1].find("'native.showkeyboard', { 'keyboardHeight': 335 }"), std::string::npos);
}

TEST_F(KeyboardFixture, CloseEndsEditingAndShowOnlyLogs) {
  // Must exist before the calls, so that the line logged by "show" is captured.
  testing::LogCapture log;
  EXPECT_EQ(rig.call("Keyboard", "close", Json::array()).status, -1);
  EXPECT_EQ(view.endEditingCount, 1);
  EXPECT_EQ(rig.call("Keyboard", "show", Json::array()).status, -1);
  EXPECT_TRUE(log.contains("Showing keyboard not supported in iOS due to platform limitations."));
  EXPECT_FALSE(chrome->keyboardVisible());
}

TEST_F(KeyboardFixture, AGonePluginHearsNoMoreKeyboards) {
  rig.rig.host->registry.disposeAll();
  // Drops the fixture's own reference after the registry has disposed of its plugins. The chrome
  // lives on, so a subscription left behind could still put scripts in the list when the keyboard
  // opens.
  plugin.reset();
  chrome->showKeyboard();
  EXPECT_TRUE(scripts().empty());
}

}  // namespace
}  // namespace halvane
