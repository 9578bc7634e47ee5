// The badge number, its permission and the stored configuration.
#include "APPBadge.h"
#include "FakeLauncherBadge.h"
#include "HLVAppServices.h"
#include "PluginTestSupport.h"
#include "Platform/testing/FakeNotificationPermission.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

using testing::FakeLauncherBadge;
using testing::FakeNotificationPermission;
using testing::PluginRig;

// The fakes are members so that tests can script and inspect them. Their initializers run before
// the constructor body, though they are declared further down. The plugin starts only with the
// first call, so services provided after construction still reach it.
struct BadgeRig : PluginRig {
  BadgeRig() : PluginRig(PluginsMap{{"Badge", "APPBadge"}}) {
    services->provide<LauncherBadge>(launcher);
    services->provide<NotificationPermission>(permission);
  }
  // Sends one action, checks what all successful answers share (OK, callback not kept) and hands
  // back the message for the test to compare.
  Json number(const std::string& action, Json args = Json::array()) {
    auto answer = call("Badge", action, std::move(args));
    EXPECT_EQ(answer.status, HLVCommandStatus_OK) << action;
    EXPECT_FALSE(answer.keepCallback);
    return answer.message;
  }
  std::shared_ptr<FakeLauncherBadge> launcher = std::make_shared<FakeLauncherBadge>();
  std::shared_ptr<FakeNotificationPermission> permission = std::make_shared<FakeNotificationPermission>();
};

// Covers the number as the page sees it, including how each kind of JSON argument is converted.
TEST(Badge, SetGetClearAndNonNumericNumbers) {
  BadgeRig rig;
  EXPECT_EQ(rig.number("get"), 0);
  EXPECT_EQ(rig.number("set", {5}), 5);
  EXPECT_TRUE(rig.number("get").is_number_float());  // numbers go out as doubles
  EXPECT_EQ(rig.number("get"), 5);
  EXPECT_EQ(rig.number("clear"), 0);
  EXPECT_EQ(rig.number("get"), 0);

  const std::vector<std::pair<Json, int>> cases = {
      {Json::array({7.9}), 7}, {Json::array({"12"}), 12}, {Json::array({"many"}), 0}, {Json::array({nullptr}), 0},
      {Json::array({true}), 0}, {Json::array({Json::object()}), 0}, {Json::array(), 0}, {Json::array({-3}), -3},
  };
  for (const auto& [args, expected] : cases) {
    // Starting each case from 9 shows that a result of 0 was really written and is not left over
    // from the case before.
    rig.number("set", {9});
    EXPECT_EQ(rig.number("set", args), expected) << args;
    EXPECT_EQ(rig.number("get"), expected) << args;
  }
}

// Compares the complete launcher history, so a missing or an extra update fails the test.
TEST(Badge, TheLauncherIsToldAtStartAndOnEachChangeAndTheNumberSurvivesARestart) {
  BadgeRig rig;
  rig.number("set", {3});
  rig.number("set", {"x"});
  rig.number("set", {4});
  rig.number("clear");
  using Shown = std::vector<std::pair<std::string, int64_t>>;
  // The desktop id `halvane register` writes for the app.
  const std::string id = rig.bundle->bundleIdentifier() + ".desktop";  // a plain identifier stays as it is
  // The first 0 comes from the plugin's start with nothing stored, the second from "x", which
  // counts as 0, and the last from "clear".
  EXPECT_EQ(rig.launcher->shown, (Shown{{id, 0}, {id, 3}, {id, 0}, {id, 4}, {id, 0}}));
  rig.number("set", {8});

  BadgeRig restarted;
  // Opens the first rig's defaults file anew. This has to come before the first call, because the
  // plugin reads the number when it starts.
  restarted.services->provide<UserDefaults>(
      std::make_shared<UserDefaults>(rig.environment.sandbox.userDefaultsFile()));
  EXPECT_EQ(restarted.number("get"), 8);
  // A single entry: the start shows the stored 8, and "get" does not tell the launcher anything.
  EXPECT_EQ(restarted.launcher->shown, (Shown{{id, 8}}));
}

// Follows one value from the page through the pool into the file and back.
TEST(Badge, SaveThenLoadGivesTheConfigurationBackOnTheBackgroundPool) {
  BadgeRig rig;
  auto before = rig.call("Badge", "load", Json::array());
  EXPECT_EQ(before.status, HLVCommandStatus_OK);
  EXPECT_TRUE(before.message.is_null());

  const Json config = {{"autoClear", true}, {"count", 2}, {"labels", {"a", "b"}}};
  // Uses send() and not call(), since "save" gives no answer to wait for; settle() then lets the
  // queued work run.
  const std::string saveId = rig.send("Badge", "save", Json::array({config}));
  EXPECT_EQ(rig.rig.pool.pendingCount(), 1u);  // nothing stored on the main thread
  rig.settle();
  EXPECT_TRUE(rig.answers(saveId).empty());
  EXPECT_EQ(rig.call("Badge", "load", Json::array()).message, config);
  // Reading through a fresh UserDefaults proves that the value reached the file and not just the
  // plugin's own object.
  EXPECT_EQ(UserDefaults(rig.environment.sandbox.userDefaultsFile()).object(kBadgeConfigKey), config);
}

// Badges need both full authorization and the switch: Provisional with the switch on is still
// refused.
TEST(Badge, CheckNeedsAuthorizationAndTheBadgeSwitch) {
  BadgeRig rig;
  struct Case {
    int authorization;
    bool badges;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {NotificationSettings::Authorized, true, true},   {NotificationSettings::Authorized, false, false},
      {NotificationSettings::Provisional, true, false}, {NotificationSettings::Denied, true, false},
      {NotificationSettings::NotDetermined, true, false},
  };
  for (const auto& c : cases) {
    // The settings change under a running plugin, which works because "check" asks for the current
    // ones on each call.
    rig.permission->settings = {c.authorization, c.badges};
    EXPECT_EQ(rig.number("check"), c.allowed) << c.authorization << " " << c.badges;
  }
  rig.permission->grant = true;
  EXPECT_EQ(rig.number("request"), true);
  rig.permission->grant = false;
  EXPECT_EQ(rig.number("request"), false);
  // The plugin passes every request on to the service. Asking the user only once is up to the
  // host's record, tested below.
  EXPECT_EQ(rig.permission->requests, 2);
}

// The host's record: asked once in a dialog, then answered from the record.
struct ScriptedDialogs final : DialogPresenter {
  std::vector<int> buttons;  // pressed, in order
  std::vector<AlertRequest> shown;
  void presentAlert(const AlertRequest& request, std::function<void(int, std::string)> done) override {
    shown.push_back(request);
    // Once the script has run out, a dialog counts as dismissed (-1). The answer is given before
    // presentAlert() returns.
    const int button = buttons.empty() ? -1 : buttons.front();
    if (!buttons.empty()) buttons.erase(buttons.begin());
    done(button, "");
  }
};

// Uses the host's own permission record with scripted dialogs. Button 1 grants, 0 denies, and both
// are remembered; -1 decides nothing.
TEST(NotificationPermission, IsAskedOnceAndKeptInTheUserDefaults) {
  struct Case {
    std::vector<int> buttons;
    std::vector<bool> answers;  // of three requests
    int dialogs;
    NotificationSettings after;
  };
  // In the last case the first request is dismissed and answers false, the second opens another
  // dialog and is granted, and the third is answered from the record: three requests, two dialogs.
  const std::vector<Case> cases = {
      {{1}, {true, true, true}, 1, {NotificationSettings::Authorized, true}},
      {{0}, {false, false, false}, 1, {NotificationSettings::Denied, false}},
      {{-1, 1}, {false, true, true}, 2, {NotificationSettings::Authorized, true}},  // dismissed: asked again
  };
  for (const auto& c : cases) {
    // A plain PluginRig, because BadgeRig would put the fake permission in place of the host's
    // record.
    PluginRig rig(PluginRig::PluginsMap{{"Badge", "APPBadge"}});
    auto dialogs = std::make_shared<ScriptedDialogs>();
    dialogs->buttons = c.buttons;
    rig.services->provide<DialogPresenter>(dialogs);
    std::vector<bool> answers;
    for (int i = 0; i < 3; ++i) answers.push_back(rig.call("Badge", "request", Json::array()).message.get<bool>());
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(dialogs->shown.size(), static_cast<size_t>(c.dialogs));
    // Read back from the file, so the decision is known to outlast this rig.
    const NotificationSettings stored =
        StoredNotificationPermission::read(UserDefaults(rig.environment.sandbox.userDefaultsFile()));
    EXPECT_EQ(stored.authorization, c.after.authorization);
    EXPECT_EQ(stored.badges, c.after.badges);
    EXPECT_EQ(rig.call("Badge", "check", Json::array()).message, c.after.badgesAllowed());
    // The same record for every plugin of the host.
    EXPECT_EQ(appNotificationPermission(rig.environment)->current().authorization, c.after.authorization);
  }

  // With no way to ask, the request answers false but the record stays undetermined, so this is
  // not stored as a refusal by the user.
  PluginRig noDialogs(PluginRig::PluginsMap{{"Badge", "APPBadge"}});
  EXPECT_EQ(noDialogs.call("Badge", "request", Json::array()).message, false);
  EXPECT_EQ(appNotificationPermission(noDialogs.environment)->current().authorization,
            NotificationSettings::NotDetermined);
}

}  // namespace
}  // namespace halvane
