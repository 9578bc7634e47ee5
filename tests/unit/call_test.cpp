// The call object every action gets: answers once, events keep the callback,
// readers answer the argument error, late answers go nowhere.
#include "BridgeTestSupport.h"
#include "HLVCall.h"
#include "HLVPluginClassRegistry.h"

#include <gtest/gtest.h>

#include <thread>

namespace halvane {
namespace {

using testing::BridgeRig;
using testing::delivery;

// "read" answers what the reader named by its first argument makes of the
// second; "events" sends two events and finishes; "later" answers from the
// pool; "hold" keeps its call for the test.
class CallProbe : public HLVPlugin {
 public:
  // Every branch leaves without answering when its reader gives nothing, because the reader has by
  // then answered the argument error itself and a call may be answered only once. A reader name
  // that matches no branch leaves the value null and answers that.
  void read(HLVCall call) {
    const std::string reader = call.argument(0).get<std::string>();
    Json value;
    if (reader == "string") {
      auto v = call.string(1);
      if (!v) return;
      value = *v;
    } else if (reader == "integer") {
      auto v = call.integer(1);
      if (!v) return;
      value = *v;
    } else if (reader == "optionalBoolean") {
      auto v = call.optionalBoolean(1, true);
      if (!v) return;
      value = *v;
    } else if (reader == "optionalObject") {
      auto v = call.optionalObject(1);
      if (!v) return;
      value = *v;
    } else if (reader == "own") {
      // The error set here replaces the standard text of the next reader that fails. With ["own",
      // {}] the array reader meets an object, so the page gets {"code":5} with status 9 instead of
      // "argument 1 must be ...".
      call.setArgumentError(HLVPluginResult(HLVCommandStatus_ERROR, {{"code", 5}}));
      auto v = call.array(1);
      if (!v) return;
      value = *v;
    }
    call.ok(value);
  }
  void events(HLVCall call) {
    call.event(HLVCommandStatus_OK, "one");
    call.event(HLVCommandStatus_OK, "two");
    call.finish(HLVPluginResult(HLVCommandStatus_OK, "end"));
  }
  // Moving the call hands it over to the background work. The lambda never touches the call: what
  // it returns becomes the answer.
  void later(HLVCall call) {
    std::move(call).inBackground([] { return HLVPluginResult(HLVCommandStatus_OK, "from the pool"); });
  }
  // Sharing lets the call outlive the action, so a test can answer it later, even after the plugin
  // has been disposed.
  void hold(HLVCall call) { held = std::move(call).share(); }

  // Static, so it outlives any one rig; whoever fills it has to reset it, or the call leaks into
  // the next test.
  static inline std::shared_ptr<HLVCall> held;
};
HLV_REGISTER_PLUGIN(CallProbe, {{"read", &CallProbe::read},
                                {"events", &CallProbe::events},
                                {"later", &CallProbe::later},
                                {"hold", &CallProbe::hold}});

class CallTest : public ::testing::Test {
 protected:
  CallTest() : rig({{"Probe", "CallProbe"}}) {}
  // A destructor's body runs before the members are destroyed, so the held call is released while
  // the rig still exists.
  ~CallTest() override { CallProbe::held.reset(); }

  // Clearing first means the returned scripts belong to this command alone, and draining the main
  // loop includes answers that were deferred.
  std::vector<std::string> run(const std::string& command) {
    rig.engine().scripts.clear();
    EXPECT_TRUE(rig.queue->executeMessage(Json::parse(command)));
    rig.main.runUntilIdle();
    return rig.engine().scripts;
  }
  BridgeRig rig;
};

// The cases fix where the readers draw the line. 4.0 counts as an integer and is delivered as 4,
// while 4.5 and true are refused. A missing or null optional argument takes the default, but the
// string "false" is an error and does not fall back to it.
TEST_F(CallTest, ReadersGiveTheArgumentOrAnswerTheArgumentError) {
  struct Case {
    const char* arguments;
    std::string expected;
  } cases[] = {
      {R"(["string", "text"])", delivery("c", "\"text\"")},
      {R"(["string"])", delivery("c", "\"Probe.read: argument 1 must be a string\"", 9)},
      {R"(["string", 4])", delivery("c", "\"Probe.read: argument 1 must be a string\"", 9)},
      {R"(["integer", 4.0])", delivery("c", "4")},
      {R"(["integer", 4.5])", delivery("c", "\"Probe.read: argument 1 must be a number\"", 9)},
      {R"(["integer", true])", delivery("c", "\"Probe.read: argument 1 must be a number\"", 9)},
      {R"(["optionalBoolean"])", delivery("c", "true")},
      {R"(["optionalBoolean", null])", delivery("c", "true")},
      {R"(["optionalBoolean", false])", delivery("c", "false")},
      {R"(["optionalBoolean", "false"])", delivery("c", "\"Probe.read: argument 1 must be a boolean\"", 9)},
      {R"(["optionalObject"])", delivery("c", "{}")},
      {R"(["optionalObject", [1]])", delivery("c", "\"Probe.read: argument 1 must be an object\"", 9)},
      {R"(["own", {}])", delivery("c", "{\"code\":5}", 9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    // The case's arguments are spliced in as the fourth element of the command. Its element 0
    // picks the reader, which is why the readers and their messages speak of argument 1.
    EXPECT_EQ(run(std::string(R"(["c", "Probe", "read", )") + c.arguments + "]"),
              std::vector<std::string>{c.expected});
  }
}

TEST_F(CallTest, EventsKeepTheCallbackUntilTheCallFinishes) {
  // The last number of a delivery is the keep flag: 1 for both events, so the page keeps the
  // callback, and 0 for the finishing answer, which releases it.
  EXPECT_EQ(run(R"(["e", "Probe", "events", []])"),
            (std::vector<std::string>{delivery("e", "\"one\"", 1, 1), delivery("e", "\"two\"", 1, 1),
                                      delivery("e", "\"end\"")}));
}

TEST_F(CallTest, BackgroundWorkAnswersOnTheMainThread) {
  EXPECT_TRUE(rig.queue->executeMessage(Json::parse(R"(["l", "Probe", "later", []])")));
  ASSERT_EQ(rig.pool.pendingCount(), 1u);
  rig.engine().scripts.clear();
  // The test pool runs nothing until told to, so running it from a real second thread shows that
  // the answer does not depend on which thread did the work.
  std::thread poolThread([&] { rig.pool.runAll(); });
  poolThread.join();
  EXPECT_TRUE(rig.engine().scripts.empty()) << "answered before the main loop ran";
  rig.main.runUntilIdle();
  EXPECT_EQ(rig.engine().scripts, std::vector<std::string>{delivery("l", "\"from the pool\"")});
}

TEST_F(CallTest, AnswersAfterThePluginIsDisposedGoNowhere) {
  run(R"(["h", "Probe", "hold", []])");
  ASSERT_TRUE(CallProbe::held);
  EXPECT_TRUE(CallProbe::held->canAnswer());
  // Disposal alone turns canAnswer off; the call object itself stays valid because the test still
  // shares it.
  rig.host->registry.disposeAll();
  EXPECT_FALSE(CallProbe::held->canAnswer());
  rig.engine().scripts.clear();
  CallProbe::held->ok("late");
  rig.main.runUntilIdle();
  EXPECT_TRUE(rig.engine().scripts.empty());
  // The late answer still ends the call although no script was evaluated for it.
  EXPECT_TRUE(CallProbe::held->ended());
}

TEST(CallDeathTest, ASecondAnswerIsAProgrammingError) {
  // The threadsafe style starts the test again in a fresh process, so the rig and the held call
  // are rebuilt there before the fatal statement. It has to be set before the death check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  BridgeRig rig({{"Probe", "CallProbe"}});
  rig.queue->executeMessage(Json::parse(R"(["h", "Probe", "hold", []])"));
  ASSERT_TRUE(CallProbe::held);
  CallProbe::held->ok();
  // Debug builds stop here; release builds log and drop the second answer.
  EXPECT_DEBUG_DEATH(CallProbe::held->ok(), "answered after it had ended");
  // There is no fixture here to release the held call, so it is dropped by hand while the rig is
  // still alive.
  CallProbe::held.reset();
}

}  // namespace
}  // namespace halvane
