// The command queue: dispatch, its log lines, batch order, time slices and
// the handling of bad input.
#include "BridgeTestSupport.h"
#include "HLVPluginClassRegistry.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace halvane {
namespace {

using testing::BridgeRig;
using testing::LogCapture;
using PluginsMap = std::map<std::string, std::string>;
using testing::StepClock;
using testing::StepDispatcher;

// Records what it runs; "tick" and "slow" move the test clock.
class QueueProbe : public HLVPlugin {
 public:
  void record(const HLVInvokedUrlCommand& command) {
    // Without arguments the callback id is recorded, so commands made by the fixture's helper show
    // up in the list under their ids.
    ran.push_back(command.argumentAtIndex(0, command.callbackId().value_or("")));
    // Once false, this stays false, so a single check at the end of a test covers every recorded
    // action. A null queue pointer also makes it false.
    executingDuringAction = executingDuringAction && queue && queue->currentlyExecuting();
  }
  void tick(const HLVInvokedUrlCommand& command) {
    // The time passes before the command is recorded, inside the action, so the queue sees each
    // tick as 1 ms of work.
    clock->advance(std::chrono::milliseconds(1));
    record(command);
  }
  void slow(const HLVInvokedUrlCommand& command) {
    // Microseconds let a test step just over a limit that is measured in milliseconds.
    clock->advance(std::chrono::microseconds(command.argumentAtIndex(0, 0).get<std::int64_t>()));
  }
  void boom(const HLVInvokedUrlCommand&) { throw std::runtime_error("kaboom"); }
  // Queues another batch and runs the queue again from inside an action.
  void reenter(const HLVInvokedUrlCommand& command) {
    record(command);
    queue->enqueueCommandBatch(R"([["inner","Q","record",[]]])");
    // The outer run is still in progress, so this returns without running anything; the outer run
    // later picks up the batch queued above.
    queue->executePending();
  }

  static inline std::vector<Json> ran;
  // Neither pointer owns anything. They point into the current test's rig, and the fixture sets
  // them anew for each test.
  static inline StepClock* clock = nullptr;
  static inline HLVCommandQueue* queue = nullptr;
  static inline bool executingDuringAction = true;
};
HLV_REGISTER_PLUGIN(QueueProbe, {{"record", &QueueProbe::record},
                                 {"tick", &QueueProbe::tick},
                                 {"slow", &QueueProbe::slow},
                                 {"boom", &QueueProbe::boom},
                                 {"reenter", &QueueProbe::reenter}});

class CommandQueueTest : public ::testing::Test {
 protected:
  CommandQueueTest() : rig(PluginsMap{{"Q", "QueueProbe"}}) {
    QueueProbe::ran.clear();
    QueueProbe::clock = &rig.clock;
    QueueProbe::queue = rig.queue.get();
    QueueProbe::executingDuringAction = true;
  }

  // Builds one command in the page's form: callback id, service, action, argument list.
  static std::string command(const std::string& id, const std::string& action = "record", Json args = Json::array()) {
    return Json::array({id, "Q", action, std::move(args)}).dump();
  }
  static std::string batch(const std::vector<std::string>& commands) {
    std::string text = "[";
    // The text starts as "[", so a length above 1 means that a command is already there and a
    // comma is due.
    for (const auto& c : commands) text += (text.size() > 1 ? "," : "") + c;
    return text + "]";
  }

  BridgeRig rig;
};

// Dispatch failures keep their log lines, and a command naming no plugin
// or an action its plugin lacks is answered (and told in the page's
// console), so no caller waits forever.
TEST_F(CommandQueueTest, DispatchFailuresAreLoggedAndAnswered) {
  // The flag ok is what executeMessage returns. It stays false when the failure is answered: the
  // answer informs the page, the return value informs the queue.
  struct Case {
    const char* message;
    bool ok;
    const char* log;
    int status;  // of the answer; 0: no answer
    const char* says = "";
    bool console = false;  // the reason goes to the page's console without an answer
  } cases[] = {
      {R"(["c", "Q", "record", []])", true, nullptr, 0},
      {R"(["c", "q", "record", []])", true, nullptr, 0},  // service names in any case
      {R"(["c", "", "record", []])", false, "ERROR: Classname and/or methodName not found for command.", 0},
      {R"(["c", "Q", null, []])", false, "ERROR: Classname and/or methodName not found for command.", 0},
      {R"(["c", "Nope", "record", []])", false,
       "ERROR: Plugin 'Nope' not found, or is not a HLVPlugin. Check your plugin mapping in config.xml.", 2,
       "No plugin for the service 'Nope' (action 'record'): check that config.xml has <feature name=\\\"Nope\\\">"},
      {R"(["c", "Q", "missing", []])", false, "ERROR: Method 'missing:' not defined in Plugin 'Q'", 7,
       "The plugin of the service 'Q' (QueueProbe) has no action 'missing'"},
      {R"(["c", "Q", "Record", []])", false, "ERROR: Method 'Record:' not defined in Plugin 'Q'", 7, "no action 'Record'"},
      {R"(["INVALID", "Q", "gone", []])", false, "ERROR: Method 'gone:' not defined in Plugin 'Q'", 0, "", true},
      {R"(["c", "Q", "boom", []])", false, "ERROR: Action 'boom:' of Plugin 'Q' threw: kaboom", 0},
      {R"(["c", "Q"])", false, "ERROR: Malformed command dropped (the command has 2 elements instead of 4): [\"c\",\"Q\"]", 0},
  };
  // Services ignore case, so "q" finds "Q", but actions do not, so "Record" is unknown. Status 2
  // stands for a missing plugin and 7 for a missing action. An action that throws and a malformed
  // command are logged but get no answer.
  for (const auto& c : cases) {
    LogCapture log;
    rig.engine().scripts.clear();
    EXPECT_EQ(rig.queue->executeMessage(Json::parse(c.message)), c.ok) << c.message;
    if (c.log) {
      // Compares the whole list, so an additional log line fails the case as well as a wrong one.
      EXPECT_EQ(log.lines(), std::vector<std::string>{c.log}) << c.message;
    } else {
      EXPECT_TRUE(log.lines().empty()) << c.message;
    }
    rig.main.runUntilIdle();
    const auto& scripts = rig.engine().scripts;
    if (c.status == 0) {
      // With the id "INVALID" there is no callback to answer, so the reason reaches the page only
      // through its console.
      EXPECT_EQ(scripts.size(), c.console ? 1u : 0u) << c.message;
      if (c.console && !scripts.empty()) {
        EXPECT_NE(scripts[0].find("console.error(\"halvane: "), std::string::npos);
      }
      continue;
    }
    // The answer comes first and the console line second. The assertion also guards the two index
    // accesses below.
    ASSERT_EQ(scripts.size(), 2u) << c.message;
    // Searching backwards from position 0 is a prefix test: for the unknown service the script has
    // to begin with __halvaneCallback(["c",2," and so carry a text message.
    EXPECT_EQ(scripts[0].rfind("__halvaneCallback([\"c\"," + std::to_string(c.status) + ",\"", 0), 0u) << scripts[0];
    EXPECT_NE(scripts[0].find(c.says), std::string::npos) << scripts[0];
    EXPECT_NE(scripts[1].find("console.error(\"halvane: "), std::string::npos) << scripts[1];
  }
}

TEST_F(CommandQueueTest, SlowActionWarning) {
  struct Case {
    std::int64_t micros;
    const char* warning;
  } cases[] = {
      {10000, nullptr},
      {10001, "THREAD WARNING: ['Q'] took '10.001000' ms. Plugin should use a background thread."},
      {25500, "THREAD WARNING: ['Q'] took '25.500000' ms. Plugin should use a background thread."},
  };
  for (const auto& c : cases) {
    LogCapture log;
    // The inner braces form the one-element argument list from which "slow" reads its duration.
    EXPECT_TRUE(rig.queue->executeMessage(Json::array({"c", "Q", "slow", {c.micros}})));
    EXPECT_EQ(log.lines(), c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
  }
}

TEST_F(CommandQueueTest, FailedEntriesAreLoggedCutAndTheBatchGoesOn) {
  LogCapture log;
  const std::string longText(2000, 'x');
  // The two failing commands stand between two good ones, so "d" runs only if neither the missing
  // action nor the exception ends the batch.
  rig.queue->enqueueCommandBatch(batch({command("a"), command("b", "missing", Json::array({longText})),
                                        command("c", "boom"), command("d")}));
  rig.queue->executePending();
  EXPECT_EQ(QueueProbe::ran, (std::vector<Json>{"a", "d"}));
  EXPECT_FALSE(rig.queue->currentlyExecuting());
  EXPECT_EQ(rig.queue->pendingBatchCount(), 0u);

  std::vector<std::string> failed;
  for (const auto& line : log.lines()) {
    // The failures also log their own error lines, so only the lines that quote the command are
    // collected.
    if (line.find("FAILED pluginJSON = ") != std::string::npos) failed.push_back(line);
  }
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0].rfind("HLVCommandQueue::executePending [Line ", 0), 0u);
  const std::string fullEntry = command("b", "missing", Json::array({longText}));
  // 20 is the length of the marker text, so what remains is just the logged command.
  const std::string logged = failed[0].substr(failed[0].find("FAILED pluginJSON = ") + 20);
  // A command of more than 1024 characters is cut there and marked with "[...]"; the short one
  // below is logged whole.
  EXPECT_EQ(logged, fullEntry.substr(0, 1024) + "[...]");
  EXPECT_EQ(failed[1].substr(failed[1].find("FAILED pluginJSON = ") + 20), command("c", "boom"));
}

TEST_F(CommandQueueTest, LargeBatchDecodedInBackgroundKeepsArrivalOrder) {
  std::vector<std::string> bigCommands;
  // Starts with the two brackets, and each command adds its text and a comma, so the loop stops at
  // about the wanted batch size.
  std::size_t size = 2;
  for (int i = 0; size < 10000; ++i) {
    bigCommands.push_back(command("big" + std::to_string(i), "record", Json::array({"big" + std::to_string(i)})));
    size += bigCommands.back().size() + 1;
  }
  const std::string big = batch(bigCommands);
  const std::string small = batch({command("s1"), command("s2")});
  // The test makes sense only if the two batches take different decoding paths, so their sizes are
  // checked first.
  ASSERT_GE(big.size(), 10000u);
  ASSERT_LT(small.size(), 100u);

  rig.queue->enqueueCommandBatch(big);
  rig.queue->enqueueCommandBatch(small);
  EXPECT_EQ(rig.pool.pendingCount(), 1u) << "only the large batch goes to the pool";
  // The small batch is already decoded, but running it now would overtake the large one, so the
  // run stops at the batch that is not ready. Both still count as pending.
  rig.queue->executePending();
  EXPECT_TRUE(QueueProbe::ran.empty()) << "the small batch waits for the large one";
  EXPECT_EQ(rig.queue->pendingBatchCount(), 2u);

  rig.pool.runAll();
  // The pool only decodes. Plugins run on the main thread, so nothing may have been recorded until
  // the main loop runs.
  EXPECT_TRUE(QueueProbe::ran.empty()) << "the decoder hands over to the main thread";
  rig.main.runUntilIdle();
  ASSERT_EQ(QueueProbe::ran.size(), bigCommands.size() + 2);
  for (std::size_t i = 0; i < bigCommands.size(); ++i) EXPECT_EQ(QueueProbe::ran[i], "big" + std::to_string(i));
  EXPECT_EQ(QueueProbe::ran[bigCommands.size()], "s1");
  EXPECT_EQ(QueueProbe::ran[bigCommands.size() + 1], "s2");
  EXPECT_EQ(rig.queue->pendingBatchCount(), 0u);
}

TEST_F(CommandQueueTest, BurstRunsInEightMillisecondSlices) {
  // Runs one main-thread task at a time, so each slice of the queue can be counted separately.
  StepDispatcher steps;
  auto queue = HLVCommandQueue::initWithViewController(rig.host, steps, rig.pool, rig.clock.clock());
  // The probe asks this queue whether it is executing, so it has to point to the one that runs the
  // commands and not to the rig's.
  QueueProbe::queue = queue.get();
  std::vector<std::string> commands;
  for (int i = 0; i < 1000; ++i) commands.push_back(command(std::to_string(i), "tick"));
  queue->enqueueCommandBatch(batch(commands));
  queue->enqueueCommandBatch(batch({command("after")}));

  std::vector<std::size_t> perSlice;
  std::size_t before = 0;
  auto noteSlice = [&] {
    // The number recorded since the previous step is the size of the slice that has just run.
    perSlice.push_back(QueueProbe::ran.size() - before);
    before = QueueProbe::ran.size();
  };
  rig.pool.runAll();  // the burst is large enough to be decoded in the background
  while (steps.runOne()) noteSlice();

  // Each command takes 1 ms: a slice ends after the 9th (more than 8 ms).
  ASSERT_EQ(QueueProbe::ran.size(), 1001u);
  // 1001 commands in slices of 9 give 111 full slices, which is 999 commands, and one last slice
  // with the remaining 2.
  EXPECT_EQ(perSlice.size(), 112u);
  // Adding 1 to i instead of subtracting 1 from the size avoids an unsigned wrap-around if no
  // slice was recorded.
  for (std::size_t i = 0; i + 1 < perSlice.size(); ++i) EXPECT_EQ(perSlice[i], 9u) << "slice " << i;
  // The last slice takes commands from both batches, so a slice is bounded by time and not by the
  // end of a batch.
  EXPECT_EQ(perSlice.back(), 2u);  // the 1000th tick and "after"
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(QueueProbe::ran[static_cast<std::size_t>(i)], std::to_string(i));
  EXPECT_EQ(QueueProbe::ran.back(), "after");
  EXPECT_TRUE(QueueProbe::executingDuringAction);
}

TEST_F(CommandQueueTest, QuickCommandsAreNotSliced) {
  StepDispatcher steps;
  auto queue = HLVCommandQueue::initWithViewController(rig.host, steps, rig.pool, rig.clock.clock());
  // "record" does not move the test clock, so a thousand commands take no time and one slice is
  // enough.
  std::vector<std::string> commands(1000, command("r"));
  queue->enqueueCommandBatch(batch(commands));
  rig.pool.runAll();
  EXPECT_TRUE(steps.runOne());
  EXPECT_EQ(QueueProbe::ran.size(), 1000u);
  // No task is left over, so the queue schedules a continuation only when it has run out of time.
  EXPECT_EQ(steps.pending(), 0u);
}

TEST_F(CommandQueueTest, BadBatchesAreDroppedAndTheQueueKeepsRunning) {
  const std::string hugeGarbage = "[" + std::string(5000, '{');
  struct Case {
    std::string text;
    const char* log;  // a fragment of the expected log
  } cases[] = {
      {"", nullptr},
      {"not json", "ERROR: Command batch could not be decoded; the batch is dropped."},
      {R"({"a": [1]})", "ERROR: Command batch is not a list of commands; the batch is dropped."},
      {"\"text\"", "ERROR: Command batch could not be decoded; the batch is dropped."},
      {"[]", nullptr},
      {"[[]]", "ERROR: Malformed command dropped (the command has 0 elements instead of 4): []"},
      {R"([1, "x", {"a": 1}])", "ERROR: Malformed command dropped (the command is a number, not a list): 1"},
      {R"([["c","Q","record",[{"HLVType":"ArrayBuffer","data":"%%%"}]]])",
       "ERROR: Malformed command dropped (argument 0 holds ArrayBuffer data that is not valid Base64)"},
      {hugeGarbage, "ERROR: Command batch could not be decoded; the batch is dropped."},
  };
  // Every bad text is followed by a good batch, which has to run in each case: a dropped batch
  // must neither block the queue nor stay counted as pending. Empty text and an empty list are no
  // errors and log nothing.
  for (const auto& c : cases) {
    QueueProbe::ran.clear();
    LogCapture log;
    rig.queue->enqueueCommandBatch(c.text);
    rig.queue->enqueueCommandBatch(batch({command("next")}));
    rig.queue->executePending();
    // Depending on its size a text is decoded at once or in the pool, so both the pool and the
    // main loop are drained before the checks.
    rig.pool.runAll();
    rig.main.runUntilIdle();
    EXPECT_EQ(QueueProbe::ran, std::vector<Json>{"next"}) << c.text.substr(0, 60);
    EXPECT_EQ(rig.queue->pendingBatchCount(), 0u) << c.text.substr(0, 60);
    if (c.log) {
      // A fragment is enough here, because a list such as [1, "x", {"a": 1}] has several bad
      // entries and may log a line for each.
      EXPECT_TRUE(log.contains(c.log)) << c.text.substr(0, 60);
    } else {
      EXPECT_TRUE(log.lines().empty()) << c.text.substr(0, 60);
    }
  }
}

TEST_F(CommandQueueTest, NestedExecutePendingReturnsAtOnce) {
  // An action that queues a batch and runs the queue again (as a
  // synchronous script answer would) must not run commands out of order.
  rig.queue->enqueueCommandBatch(batch({command("1"), command("reenter", "reenter"), command("2")}));
  rig.queue->enqueueCommandBatch(batch({command("3")}));
  rig.queue->executePending();
  EXPECT_EQ(QueueProbe::ran, (std::vector<Json>{"1", "reenter", "2", "3", "inner"}));
  EXPECT_TRUE(QueueProbe::executingDuringAction);
  // The nested call must not leave the executing flag set, or later runs would return at once as
  // if they were nested.
  EXPECT_FALSE(rig.queue->currentlyExecuting());
}

TEST_F(CommandQueueTest, AfterDisposeNoPluginIsFound) {
  rig.queue->resetRequestId();
  EXPECT_EQ(rig.queue->lastCommandQueueFlushRequestId(), 0);
  // Disposing detaches the queue from its plugins. A later command then fails like one for an
  // unknown service: it returns false and logs a line, and the action never runs.
  rig.queue->dispose();
  LogCapture log;
  EXPECT_FALSE(rig.queue->executeMessage(Json::parse(command("x"))));
  EXPECT_TRUE(log.contains("ERROR: Plugin 'Q' not found"));
  EXPECT_TRUE(QueueProbe::ran.empty());
}

}  // namespace
}  // namespace halvane
