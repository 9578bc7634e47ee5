// Once<T>: the answer slot of decisions, dialogs and held completions, and
// the dialog delegate that relies on it.
#include "HLVWebViewUIDelegate.h"
#include "Platform/Once.h"
#include "Platform/testing/FakeWebView.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace halvane {
namespace {

// Exercises the rule that a slot answers exactly once: by its first call, or with its fallback
// when it is destroyed unanswered. Moves and shared copies must keep that count. The last test
// relies on it to answer a page whose dialog was dropped.
TEST(Once, FirstCallWinsAndDestructionAnswersTheFallbackOnlyWhenUnanswered) {
  std::vector<int> answers;
  {
    Once<int> once([&](int value) { answers.push_back(value); }, -1);
    EXPECT_TRUE(once);
    once(1);
    once(2);
    EXPECT_FALSE(once);
  }
  EXPECT_EQ(answers, std::vector<int>{1});

  { Once<int> dropped([&](int value) { answers.push_back(value); }, -1); }
  // The unused slot died at its closing brace and added the fallback -1.
  EXPECT_EQ(answers, (std::vector<int>{1, -1}));

  int calls = 0;
  {
    Once<void> called([&] { ++calls; });
    called();
    called();
    Once<void> dropped([&] { ++calls; });
  }
  // One call comes from the first slot, whose second call is ignored, and one from the destruction
  // of the second, since a void slot has no fallback value to pass.
  EXPECT_EQ(calls, 2);
}

TEST(Once, MovingKeepsOneAnswer) {
  std::vector<std::string> answers;
  auto make = [&](std::string name) {
    // The name is captured by value because the slot outlives this call; the list is shared by
    // reference.
    return Once<std::string>([&answers, name](std::string value) { answers.push_back(name + ":" + value); }, "none");
  };
  {
    Once<std::string> first = make("a");
    Once<std::string> moved(std::move(first));
    first("from the moved-from");  // answers nothing
    EXPECT_FALSE(first);
    EXPECT_TRUE(moved);

    Once<std::string> other = make("b");
    other = std::move(moved);  // "b" was never answered: it answers its fallback now
    EXPECT_EQ(answers, std::vector<std::string>{"b:none"});
    other("yes");
  }
  // The moved slot brought its callback along, hence "a:yes" from a variable that began as "b".
  // Leaving the scope adds nothing more.
  EXPECT_EQ(answers, (std::vector<std::string>{"b:none", "a:yes"}));

  // Copies of a shared slot share the one answer.
  answers.clear();
  {
    auto slot = shareOnce(make("c"));
    std::function<void(std::string)> one = [slot](std::string v) { (*slot)(std::move(v)); };
    auto two = one;
    // Both functions still hold the shared slot, so giving up this pointer does not trigger the
    // fallback.
    slot.reset();
    two("first");
    one("second");
  }
  EXPECT_EQ(answers, std::vector<std::string>{"c:first"});
}

// A presenter that never answers and drops the callback.
class DroppingPresenter final : public DialogPresenter {
 public:
  // The callback is a by-value parameter that is never stored, so it is gone when the call
  // returns, together with the slot it carries.
  void presentAlert(const AlertRequest&, std::function<void(int, std::string)>) override { ++presented; }
  int presented = 0;
};

TEST(HLVWebViewUIDelegate, ADialogDroppedByThePresenterStillAnswersThePage) {
  auto dialogs = std::make_shared<DroppingPresenter>();
  HLVWebViewUIDelegate ui("App", false, dialogs, nullptr);
  testing::FakeWebView view(Rect{}, WebViewConfiguration{});

  bool alertDone = false;
  ui.runJavaScriptAlert(view, "Hi", [&] { alertDone = true; });
  EXPECT_TRUE(alertDone);

  std::optional<bool> confirmed;
  ui.runJavaScriptConfirm(view, "Sure?", Once<bool>([&](bool value) { confirmed = value; }, false));
  EXPECT_EQ(confirmed, false);

  // The outer optional tells whether an answer came, the inner one is the answer itself, where no
  // value means that no text was entered.
  std::optional<std::optional<std::string>> text;
  ui.runJavaScriptTextInput(view, "Name?", "x",
                            Once<std::optional<std::string>>([&](std::optional<std::string> v) { text = v; },
                                                             std::nullopt));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, std::nullopt);
  EXPECT_EQ(dialogs->presented, 3);
}

}  // namespace
}  // namespace halvane
