// The app's notification permission record: outside changes parsed, kept
// in the defaults and heard by observers.
#include "Platform/NotificationPermission.h"
#include "Platform/UserDefaults.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

// Follows a permission change from the words that ask for it to the stored record. Parsing turns
// words into settings or an error text, and setting the record writes it to the defaults and tells
// the observers.
TEST(NotificationPermissionChange, ParsesWhatTheUserMayChoose) {
  struct Case {
    std::vector<std::string> words;
    // No value means that the words must be refused. Badges are on for "allow" and "provisional"
    // unless switched off, and off for "deny" and "reset".
    std::optional<NotificationSettings> expected;
  } cases[] = {
      {{"allow"}, NotificationSettings{NotificationSettings::Authorized, true}},
      {{"allow", "--badges", "off"}, NotificationSettings{NotificationSettings::Authorized, false}},
      {{"deny"}, NotificationSettings{NotificationSettings::Denied, false}},
      {{"provisional"}, NotificationSettings{NotificationSettings::Provisional, true}},
      {{"reset"}, NotificationSettings{NotificationSettings::NotDetermined, false}},
      {{}, std::nullopt},
      {{"sometimes"}, std::nullopt},
      {{"allow", "--badges"}, std::nullopt},
      {{"allow", "--badges", "maybe"}, std::nullopt},
      {{"allow", "extra"}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto change = NotificationPermissionChange::parse(c.words, error);
    // Once this holds, a parsed change guarantees an expected value, so both can be dereferenced
    // below.
    ASSERT_EQ(change.has_value(), c.expected.has_value());
    // An error text is given exactly when the words are refused.
    EXPECT_EQ(error.empty(), c.expected.has_value());
    if (!change) continue;
    EXPECT_EQ(change->settings.authorization, c.expected->authorization);
    EXPECT_EQ(change->settings.badges, c.expected->badges);
  }
}

TEST(StoredNotificationPermission, ASetIsKeptAndHeardUntilTheObserverLeaves) {
  testing::TempDir dir;
  auto defaults = std::make_shared<UserDefaults>(dir / "defaults.json");
  StoredNotificationPermission permission(defaults, nullptr, "App");
  std::vector<int> heard;
  const int id = permission.addObserver([&](const NotificationSettings& s) { heard.push_back(s.authorization); });
  permission.set({NotificationSettings::Authorized, true});
  EXPECT_TRUE(permission.current().badgesAllowed());
  // A second UserDefaults opened on the same file sees only what was written out, not the memory
  // of the first.
  EXPECT_EQ(StoredNotificationPermission::read(UserDefaults(dir / "defaults.json")).authorization,
            NotificationSettings::Authorized);  // on disk at once
  permission.removeObserver(id);
  // The observer has left, so this change is stored but not heard.
  permission.set({NotificationSettings::Denied, false});
  EXPECT_EQ(heard, std::vector<int>{NotificationSettings::Authorized});
  EXPECT_EQ(permission.current().authorization, NotificationSettings::Denied);
}

}  // namespace
}  // namespace halvane
