// Toasts: durations, positions, styling, geometry, and above all that each
// toast answers exactly once, from its own options, and that a removed
// toast's timer never fires into the next one.
#include "FakeToastLayer.h"
#include "PluginTestSupport.h"
#include "Toast.h"
#include "ToastRules.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

using namespace std::chrono_literals;

// Words match in any letter case, numbers lose their fraction (1500.9 gives 1500), and text is
// read as a leading number after skipped spaces, so " 700ms" gives 700. Everything else, from
// "soon" to null, true and objects, comes out as 0 rather than throwing.
TEST(ToastRules, Durations) {
  struct Case {
    Json duration;
    long long ms;
  };
  const std::vector<Case> cases = {{"short", 2000}, {"SHORT", 2000}, {"Long", 4000}, {1500, 1500},
                                   {"1500", 1500},  {1500.9, 1500},  {" 700ms", 700}, {"soon", 0},
                                   {nullptr, 0},    {true, 0},       {Json::object(), 0}};
  for (const auto& c : cases) EXPECT_EQ(toastDurationMs(c.duration), c.ms) << c.duration.dump();
}

TEST(ToastRules, PositionsGeometryAndStyling) {
  for (const char* valid : {"top", "center", "bottom"}) EXPECT_TRUE(toastPositionIsValid(valid));
  // Unlike durations, positions are case-sensitive, so "Top" fails while "top" passes. Null and
  // numbers must be refused too, not throw.
  for (const Json& invalid : {Json("Top"), Json("middle"), Json(""), Json(nullptr), Json(1)}) {
    EXPECT_FALSE(toastPositionIsValid(invalid)) << invalid.dump();
  }
  // Bottom is 800 - 60/2 - 32 - 40 = 698: half the box and a 32-pixel margin come off the height,
  // then the shift is added. Center is 800/2 - 40 = 360.
  EXPECT_EQ(toastCenterY("bottom", 800, 60, -40), 698);
  EXPECT_EQ(toastCenterY("top", 800, 60, 10), 30 + 10 + 12 + 20);
  EXPECT_EQ(toastCenterY("center", 800, 60, -40), 360);

  const ToastStyle defaults = toastStyleFrom(Json::object());
  EXPECT_EQ(defaults.opacity, 0.8);
  EXPECT_EQ(defaults.cornerRadius, 20);
  EXPECT_EQ(defaults.textSize, 13);
  EXPECT_EQ(defaults.backgroundColor.red, 0);
  EXPECT_EQ(defaults.textColor.red, 1);
  // Numbers may arrive as text: "1" and "2.5" must parse to the same values as bare numbers.
  const ToastStyle red = toastStyleFrom(
      Json{{"backgroundColor", "#FF0000"}, {"opacity", "1"}, {"horizontalPadding", 4}, {"verticalPadding", "2.5"}});
  EXPECT_EQ(red.opacity, 1);
  EXPECT_EQ(red.backgroundColor.red, 1);
  EXPECT_EQ(red.backgroundColor.green, 0);
  // Text sizes round up to whole pixels before both paddings are added: 101 + 2 * 4 = 109 wide and
  // 16 + 2 * 2.5 = 21 high.
  const ToastBoxSize size = toastBoxSize(100.2, 15.01, red);
  EXPECT_EQ(size.textWidth, 101);
  EXPECT_EQ(size.textHeight, 16);
  EXPECT_EQ(size.width, 109);
  EXPECT_EQ(size.height, 21);
}

struct ToastFixture : ::testing::Test {
  // Runs after both members are initialised, so `layer` is already set although it is declared
  // after `rig`. The fake is in place before a test sends its first command.
  ToastFixture() { rig.services->provide<ToastLayer>(layer); }
  testing::PluginRig rig{{{"Toast", "Toast"}}};
  std::shared_ptr<testing::FakeToastLayer> layer = std::make_shared<testing::FakeToastLayer>();
  // Returns the command's id, with which a test reads that toast's answers later. Settling first
  // makes the immediate answer readable as soon as this returns.
  std::string show(Json options) {
    const std::string id = rig.send("Toast", "show", Json::array({std::move(options)}));
    rig.settle();
    return id;
  }
  // Moves the rig's clock by hand, so no test really waits; settling afterwards delivers what the
  // fired timers produced.
  void advance(std::chrono::milliseconds by) {
    rig.rig.main.advance(by);
    rig.settle();
  }
};

TEST_F(ToastFixture, AnInvalidPositionIsRefusedAndShowsNothing) {
  const auto answer = rig.call("Toast", "show", Json::array({Json{{"message", "hi"}, {"position", "Top"}}}));
  EXPECT_EQ(answer.status, HLVCommandStatus_ERROR);
  EXPECT_EQ(answer.message, "invalid position. valid options are 'top', 'center' and 'bottom'");
  EXPECT_TRUE(layer->boxes.empty());
}

TEST_F(ToastFixture, TheTimerStartsAfterTheFadeInAndTheHideCarriesTheToastsOwnData) {
  const std::string id = show(Json{{"message", "saved"}, {"duration", "SHORT"}, {"position", "bottom"},
                                   {"addPixelsY", -40}, {"data", {{"n", 1}}}});
  auto answers = rig.answers(id);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, HLVCommandStatus_OK);
  EXPECT_TRUE(answers[0].keepCallback);
  EXPECT_EQ(layer->boxes.at(1).box.position, "bottom");
  EXPECT_EQ(layer->boxes.at(1).box.addPixelsY, -40);
  // 5 s is well past the 2000 ms of "SHORT", so a timer started at show time would already have
  // added a second answer.
  advance(5s);  // still fading in: no timer yet
  EXPECT_EQ(rig.answers(id).size(), 1u);
  layer->fadeIn(1);
  // Checks both sides of the limit: nothing at 1999 ms after the fade-in, the hide at exactly 2000
  // ms.
  advance(1999ms);
  EXPECT_EQ(rig.answers(id).size(), 1u);
  advance(1ms);
  answers = rig.answers(id);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].message, (Json{{"message", "saved"}, {"event", "hide"}, {"data", {{"n", 1}}}}));
  EXPECT_FALSE(answers[1].keepCallback);
  EXPECT_TRUE(layer->boxes.at(1).hidden);
}

TEST_F(ToastFixture, ATapAnswersTouchAndNoLaterHide) {
  const std::string id = show(Json{{"message", "tap me"}, {"duration", 1500}, {"position", "top"}});
  layer->fadeIn(1);
  layer->tap(1);
  rig.settle();
  // Goes far past the 1500 ms duration; a timer that survived the tap would show up as a third
  // answer.
  advance(10s);
  const auto answers = rig.answers(id);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].message, (Json{{"message", "tap me"}, {"event", "touch"}}));  // no "data" key
  EXPECT_TRUE(layer->boxes.at(1).hidden);
}

// Counted from the first fade-in, the first timer is due at 1000 ms. The second toast fades in at
// 500 ms and is due at 2500 ms, so the checks at 2000 ms and 2500 ms tell the two timers apart.
TEST_F(ToastFixture, AReplacedToastAnswersAtOnceAndItsTimerNeverFiresIntoTheNext) {
  const std::string first = show(Json{{"message", "one"}, {"duration", 1000}, {"position", "top"}, {"data", "a"}});
  layer->fadeIn(1);
  advance(500ms);
  const std::string second = show(Json{{"message", "two"}, {"duration", "2000"}, {"position", "center"}});
  auto firstAnswers = rig.answers(first);
  // Showing the second toast is enough to end the first: no time has passed since, and its own
  // timer still had 500 ms to run.
  ASSERT_EQ(firstAnswers.size(), 2u);
  EXPECT_EQ(firstAnswers[1].message, (Json{{"message", "one"}, {"event", "hide"}, {"data", "a"}}));
  EXPECT_TRUE(layer->boxes.at(1).hidden);
  layer->fadeIn(2);
  advance(1500ms);  // the first toast's timer would have fired here
  EXPECT_EQ(rig.answers(second).size(), 1u);
  EXPECT_FALSE(layer->boxes.at(2).hidden);
  advance(500ms);
  const auto secondAnswers = rig.answers(second);
  ASSERT_EQ(secondAnswers.size(), 2u);
  EXPECT_EQ(secondAnswers[1].message, (Json{{"message", "two"}, {"event", "hide"}}));
  EXPECT_EQ(rig.answers(first).size(), 2u);
  // A tap on the gone box changes nothing.
  layer->tap(1);
  rig.settle();
  EXPECT_EQ(rig.answers(first).size(), 2u);
}

TEST_F(ToastFixture, HideAnswersOkAndEndsTheCurrentToastOnce) {
  EXPECT_EQ(rig.call("Toast", "hide", Json::array()).status, HLVCommandStatus_OK);  // nothing shown
  const std::string id = show(Json{{"message", "bye"}, {"duration", "long"}, {"position", "center"}});
  layer->fadeIn(1);
  EXPECT_EQ(rig.call("Toast", "hide", Json::array()).status, HLVCommandStatus_OK);
  EXPECT_TRUE(layer->boxes.at(1).hidden);
  // Outlasts the 4000 ms of "long". With the further hide below, it gives a second ending two
  // chances to appear; the count must stay at the first answer plus one hide.
  advance(10s);
  EXPECT_EQ(rig.call("Toast", "hide", Json::array()).status, HLVCommandStatus_OK);
  const auto answers = rig.answers(id);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].message["event"], "hide");
}

TEST_F(ToastFixture, WithoutAMessageNothingIsShownButTheHideComesAfterTheDuration) {
  const std::string id = show(Json{{"duration", 300}, {"position", "bottom"}});
  EXPECT_TRUE(layer->boxes.empty());
  EXPECT_EQ(rig.answers(id).size(), 1u);
  // With no box there is no fade-in to wait for, so the 300 ms count from the show itself: 299 ms
  // is too early, one more is enough.
  advance(299ms);
  EXPECT_EQ(rig.answers(id).size(), 1u);
  advance(1ms);
  const auto answers = rig.answers(id);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].message, (Json{{"event", "hide"}}));
}

}  // namespace
}  // namespace halvane
