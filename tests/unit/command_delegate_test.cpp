// The command delegate: callback ids, delivery and evaluation scheduling,
// and the whole road from a batch to the result script.
#include "TempDir.h"
#include "BridgeTestSupport.h"
#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

namespace halvane {
namespace {

using testing::BridgeRig;
using testing::delivery;
using testing::LogCapture;
using PluginsMap = std::map<std::string, std::string>;

// "answer" replies at once with its first argument; "later" replies from the
// background pool; "evaluate" asks the delegate to run a script.
class DelegateProbe : public HLVPlugin {
 public:
  void answer(const HLVInvokedUrlCommand& command) {
    commandDelegate()->sendPluginResult(
        HLVPluginResult(HLVCommandStatus_OK, command.argumentAtIndex(0)), command.callbackId());
    // The count is taken after sending, so an answer evaluated on the spot would show up as at
    // least 1. A 0 proves that the answer was put off until after the action.
    scriptsSeenInAction.push_back(engineScriptCount ? engineScriptCount() : 0);
  }
  void later(const HLVInvokedUrlCommand& command) {
    // The background work holds its own copies of the delegate and the callback id, because the
    // command is only a reference that may be gone once the action has returned.
    auto delegate = commandDelegate();
    delegate->runInBackground([delegate, id = command.callbackId()] {
      delegate->sendPluginResult(HLVPluginResult::resultWithStatusMessageAsString(HLVCommandStatus_OK, "done"), id);
    });
  }
  void evaluate(const HLVInvokedUrlCommand& command) {
    commandDelegate()->evalJs(command.argumentAtIndex(0, "").get<std::string>());
  }

  // Static members let the tests see what the plugin did without holding its instance. They last
  // from test to test, so the fixture has to clear them.
  static inline std::vector<std::size_t> scriptsSeenInAction;
  static inline std::function<std::size_t()> engineScriptCount;
};
HLV_REGISTER_PLUGIN(DelegateProbe, {{"answer", &DelegateProbe::answer},
                                    {"later", &DelegateProbe::later},
                                    {"evaluate", &DelegateProbe::evaluate}});

class CommandDelegateTest : public ::testing::Test {
 protected:
  CommandDelegateTest() : rig(PluginsMap{{"Echo", "DelegateProbe"}}) {
    DelegateProbe::scriptsSeenInAction.clear();
    // The lambda reads the engine through this fixture, so it must not outlive it; the destructor
    // sets the function back to null.
    DelegateProbe::engineScriptCount = [this] { return rig.engine().scripts.size(); };
  }
  ~CommandDelegateTest() override { DelegateProbe::engineScriptCount = nullptr; }

  // Returns the engine's own list by reference, so clearing it here really empties the record that
  // later checks read.
  std::vector<std::string>& scripts() { return rig.engine().scripts; }
  BridgeRig rig;
};

// An id may hold letters, digits, dot, underscore and hyphen, up to 100 characters: 100 pass and
// 101 are refused. The empty id is valid. A missing or malformed id is dropped with a log line,
// whereas exactly "INVALID" is dropped in silence, since it marks a caller that wants no answer;
// lower-case "invalid" is an ordinary id.
TEST_F(CommandDelegateTest, CallbackIdRules) {
  const std::string hundred(100, 'a');
  struct Case {
    std::optional<std::string> id;
    bool delivered;
    bool logged;
  } cases[] = {
      {"Foo123", true, false},
      {"a.b_c-D9", true, false},
      {"", true, false},
      {hundred, true, false},
      {hundred + "a", false, true},
      {"has space", false, true},
      {"quo'te", false, true},
      {"semi;colon", false, true},
      {"\xc3\xa9t\xc3\xa9", false, true},
      {std::nullopt, false, true},
      {"INVALID", false, false},
      {"invalid", true, false},
  };
  for (const auto& c : cases) {
    scripts().clear();
    // A new capture for each case keeps a refused id's log line from counting against the next
    // one.
    LogCapture log;
    rig.delegate->sendPluginResult(HLVPluginResult::resultWithStatus(HLVCommandStatus_OK), c.id);
    EXPECT_EQ(scripts().size(), c.delivered ? 1u : 0u) << c.id.value_or("<none>");
    EXPECT_EQ(log.lines(), c.logged ? std::vector<std::string>{"Invalid callback id received by sendPluginResult"}
                                    : std::vector<std::string>{})
        << c.id.value_or("<none>");
    if (c.delivered) {
      EXPECT_EQ(scripts()[0], delivery(*c.id, "null"));
    }
  }
}

TEST_F(CommandDelegateTest, ResultOutsideTheQueueIsEvaluatedAtOnce) {
  auto result = HLVPluginResult::resultWithStatusMessageAsInt(HLVCommandStatus_OK, 42);
  rig.delegate->sendPluginResult(result, "Foo123");
  // Written out in full instead of through the helper, so the wire form itself is fixed: callback
  // id, status, message, keep flag.
  EXPECT_EQ(scripts(), std::vector<std::string>{R"(__halvaneCallback(["Foo123",1,42,0]))"});

  auto event = HLVPluginResult::resultWithStatusMessageAsBool(HLVCommandStatus_OK, true);
  // The keep flag belongs to the result and not to the send call; setting it turns the last
  // element of the delivery from 0 to 1.
  event.setKeepCallbackAsBool(true);
  rig.delegate->sendPluginResult(event, "ev");
  EXPECT_EQ(scripts().back(), delivery("ev", "true", 1, 1));

  // A command the engine runs directly (not inside executePending) is answered on the spot.
  EXPECT_TRUE(rig.queue->executeMessage(Json::parse(R"(["direct", "Echo", "answer", ["x"]])")));
  EXPECT_EQ(scripts().back(), delivery("direct", "\"x\""));
}

TEST_F(CommandDelegateTest, ResultSentDuringExecutePendingArrivesAfterIt) {
  rig.queue->enqueueCommandBatch(R"([["a","Echo","answer",[1]],["b","Echo","answer",[2]],["c","Echo","answer",[3]]])");
  rig.queue->executePending();
  // Each of the three actions had sent its answer by the time it looked, yet saw no script.
  // Answers sent during a queue run wait for the main loop and then arrive in command order.
  EXPECT_EQ(DelegateProbe::scriptsSeenInAction, (std::vector<std::size_t>{0, 0, 0}));
  EXPECT_TRUE(scripts().empty());
  rig.main.runUntilIdle();
  EXPECT_EQ(scripts(), (std::vector<std::string>{delivery("a", "1"), delivery("b", "2"), delivery("c", "3")}));
}

TEST_F(CommandDelegateTest, ResultFromABackgroundThreadIsEvaluatedOnTheMainThread) {
  std::thread worker([&] {
    // 1LL << 62 does not fit into 32 bits, so this also fails if the integer is narrowed on its
    // way to the script.
    rig.delegate->sendPluginResult(HLVPluginResult::resultWithStatusMessageAsNSInteger(HLVCommandStatus_OK, 1LL << 62),
                                   "bg");
  });
  worker.join();
  EXPECT_TRUE(scripts().empty()) << "nothing is evaluated off the main thread";
  // Only once the main loop has run its tasks may the script appear, and the engine must record
  // that evaluation as made on the main thread.
  ASSERT_TRUE(rig.main.waitForTasks());
  EXPECT_EQ(scripts(), std::vector<std::string>{delivery("bg", "4611686018427387904")});
  EXPECT_EQ(rig.engine().evaluatedOnMainThread, std::vector<bool>{true});

  // runInBackground: the work runs on the pool and its answer comes back to the main thread.
  EXPECT_TRUE(rig.queue->executeMessage(Json::parse(R"(["later", "Echo", "later", []])")));
  EXPECT_EQ(rig.pool.pendingCount(), 1u);
  std::thread poolThread([&] { rig.pool.runAll(); });
  poolThread.join();
  // The one script is still the "bg" delivery from above: the pool has finished its work, but its
  // answer has only been queued.
  EXPECT_EQ(scripts().size(), 1u);
  ASSERT_TRUE(rig.main.waitForTasks());
  EXPECT_EQ(scripts().back(), delivery("later", "\"done\""));
}

TEST_F(CommandDelegateTest, EvalJsWrapsAndSchedules) {
  // The script goes unchanged into a function body that the page module runs, and the surrounding
  // try turns an exception into a console line instead of letting it escape.
  const std::string wrapped =
      "try{halvane.require('halvane/exec').nativeEvalAndFetch(function(){doIt();})}catch(e){console.log('exception "
      "nativeEvalAndFetch : '+e);};";
  rig.delegate->evalJs("doIt();");
  // Scheduling is the default, but on the main thread and outside a queue run there is nothing to
  // wait for, so the script runs immediately.
  EXPECT_EQ(scripts(), std::vector<std::string>{wrapped});

  // Inside a queue run: scheduled evaluation waits, unscheduled does not.
  scripts().clear();
  rig.queue->enqueueCommandBatch(R"([["e","Echo","evaluate",["doIt();"]]])");
  rig.queue->executePending();
  EXPECT_TRUE(scripts().empty());
  // The queue run is over, but the script it deferred still waits in the main loop. The
  // unscheduled one overtakes it, which is why the wrapped doIt() comes last below.
  rig.delegate->evalJs("now();", false);
  EXPECT_EQ(scripts().size(), 1u);
  rig.main.runUntilIdle();
  EXPECT_EQ(scripts().back(), wrapped);

  // "At once" from another thread would touch the web view off the main thread.
  scripts().clear();
  // Passing false only skips the wait for a queue run. It does not lift the rule that evaluation
  // belongs to the main thread, so the script is still posted there.
  std::thread worker([&] { rig.delegate->evalJs("doIt();", false); });
  worker.join();
  EXPECT_TRUE(scripts().empty());
  ASSERT_TRUE(rig.main.waitForTasks());
  EXPECT_EQ(scripts(), std::vector<std::string>{wrapped});
  EXPECT_EQ(rig.engine().evaluatedOnMainThread.back(), true);
}

TEST_F(CommandDelegateTest, DeferredEvaluationsKeepTheirOrder) {
  std::thread worker([&] {
    // All fifty scripts come from one thread, so their order is well defined and the main loop has
    // to preserve it.
    for (int i = 0; i < 50; ++i) rig.delegate->evalJs("s" + std::to_string(i) + ";");
  });
  worker.join();
  rig.main.runUntilIdle();
  ASSERT_EQ(scripts().size(), 50u);
  for (int i = 0; i < 50; ++i) {
    // The closing brace is part of the search text, so that "s1;" at place 1 cannot be satisfied
    // by another script that merely contains similar text.
    EXPECT_NE(scripts()[static_cast<std::size_t>(i)].find("function(){s" + std::to_string(i) + ";}"), std::string::npos);
  }
}

TEST_F(CommandDelegateTest, FlushWithDelayedJsDefersEveryResult) {
  rig.queue->enqueueCommandBatch(R"([["a","Echo","answer",["x"]]])");
  // Runs the queued batch itself, so no executePending is needed. The action has run by the time
  // this returns, but its answer is left to the main loop.
  rig.delegate->flushCommandQueueWithDelayedJs();
  EXPECT_EQ(DelegateProbe::scriptsSeenInAction, std::vector<std::size_t>{0});
  EXPECT_TRUE(scripts().empty());
  rig.main.runUntilIdle();
  EXPECT_EQ(scripts(), std::vector<std::string>{delivery("a", "\"x\"")});

  // Delaying ends with the flush.
  rig.delegate->sendPluginResult(HLVPluginResult::resultWithStatus(HLVCommandStatus_OK), "after");
  EXPECT_EQ(scripts().back(), delivery("after", "null"));
}

TEST_F(CommandDelegateTest, WhatAnEvaluatedScriptAnswersIsNeverRunAsCommands) {
  // A page that replaced the page module (a remote page the allow-list
  // admits) answers every host script with a batch: none of it may run,
  // whether the script was a host script or a result's delivery.
  rig.engine().answer = [](const std::string& script) -> std::optional<Json> {
    if (script.find("nativeEvalAndFetch") != std::string::npos)
      return Json(R"([["second","Echo","answer",["from a host script"]]])");
    if (script.find("__halvaneCallback") != std::string::npos)
      return Json(R"([["third","Echo","answer",["from a delivery"]]])");
    return std::nullopt;
  };
  rig.queue->enqueueCommandBatch(R"([["first","Echo","evaluate",["void 0"]]])");
  rig.queue->executePending();
  rig.main.runUntilIdle();
  rig.delegate->evalJs("document.dispatchEvent(new Event('pause'))", false);
  rig.delegate->sendPluginResult(HLVPluginResult::resultWithStatus(HLVCommandStatus_OK), "fourth");
  rig.main.runUntilIdle();
  // Three scripts are expected: the one the "evaluate" action asked for, the pause event, and the
  // delivery for "fourth". A batch that had been run would add deliveries of its own.
  ASSERT_EQ(scripts().size(), 3u);
  EXPECT_NE(scripts()[0].find("nativeEvalAndFetch(function(){void 0})"), std::string::npos);
  EXPECT_EQ(scripts()[2], delivery("fourth", "null"));
  // The "evaluate" action does not write to this list, so an entry could only come from one of the
  // batches the page returned.
  EXPECT_TRUE(DelegateProbe::scriptsSeenInAction.empty()) << "no answer action ran";
  EXPECT_EQ(rig.queue->pendingBatchCount(), 0u);
}

TEST_F(CommandDelegateTest, NothingIsEvaluatedWhileTheViewShowsAPageThatIsNotTheApps) {
  LogCapture log;
  // From here on the view counts as showing a foreign page, so both results and host scripts have
  // to be withheld.
  rig.engine().showsBridgeOrigin = false;
  rig.delegate->sendPluginResult(HLVPluginResult::resultWithStatusMessageAsString(HLVCommandStatus_OK, "push payload"),
                                 "kept");
  rig.delegate->evalJs("halvane.fireDocumentEvent('resume');", false);
  rig.main.runUntilIdle();
  EXPECT_TRUE(scripts().empty());
  const auto lines = log.lines();
  // Two evaluations were dropped but the line appears once, so a long stay on a foreign page does
  // not fill the log.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("Dropped answers for the page shown") != std::string::npos; }),
            1);
  // Back on the app's page, answers flow again.
  rig.engine().showsBridgeOrigin = true;
  rig.delegate->sendPluginResult(HLVPluginResult::resultWithStatus(HLVCommandStatus_OK), "later");
  // The list holds "later" alone: what was dropped in the meantime is not kept and replayed when
  // the app's page returns.
  EXPECT_EQ(scripts(), std::vector<std::string>{delivery("later", "null")});
}

TEST_F(CommandDelegateTest, PathForResourceLooksInTheWebFolder) {
  namespace fs = std::filesystem;
  testing::TempDir dir("hlv-bundle");
  const fs::path& root = dir.path();
  fs::create_directories(root / "www" / "css");
  std::ofstream(root / "www" / "css" / "app.css") << "body{}";
  std::ofstream(root / "www" / "index.html") << "<html/>";
  // Replaces the rig's bundle with one rooted in the temporary folder, so the lookup works on real
  // files.
  rig.host->bundle = std::make_unique<Bundle>(root);

  // Paths are relative to www and are not searched for in subfolders, so "app.css" finds nothing.
  // "css/" exists but is a folder, not a file. Any ".." is refused, even in "css/../index.html",
  // which would end up inside the web folder.
  struct Case {
    const char* path;
    std::optional<fs::path> expected;
  } cases[] = {
      {"css/app.css", root / "www" / "css" / "app.css"},
      {"index.html", root / "www" / "index.html"},
      {"css/missing.css", std::nullopt},
      {"app.css", std::nullopt},
      {"css/", std::nullopt},
      {"../www/index.html", std::nullopt},  // only files of the web folder
      {"css/../index.html", std::nullopt},
      {"../../etc/passwd", std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = rig.delegate->pathForResource(c.path);
    if (c.expected) {
      ASSERT_TRUE(found) << c.path;
      // Compares the files themselves and not the path texts, so a temporary folder reached
      // through a symbolic link still matches.
      EXPECT_TRUE(fs::equivalent(*found, *c.expected)) << c.path;
    } else {
      EXPECT_FALSE(found) << c.path;
    }
  }
  fs::remove_all(root);
}

TEST_F(CommandDelegateTest, SettingsTransformerAndLookup) {
  auto settings = std::make_shared<HLVSettings>();
  settings->setHalvaneSetting("fast", "WKWebViewDecelerationSpeed");
  rig.host->settingsMap = settings;
  // The setting was stored under a mixed-case key and is found in lower case: keys ignore case.
  EXPECT_EQ(rig.delegate->settings()->halvaneStringSettingForKey("wkwebviewdecelerationspeed"), "fast");

  // Until one is set, the transformer is an empty function, so callers have to test it before
  // calling.
  EXPECT_FALSE(rig.delegate->urlTransformer());
  rig.delegate->setUrlTransformer([](const std::string& url) { return url + "#t"; });
  EXPECT_EQ(rig.delegate->urlTransformer()("hlvfile://x"), "hlvfile://x#t");

  // Service names ignore case too, and an unknown name gives null instead of an error.
  EXPECT_NE(rig.delegate->getCommandInstance("ECHO"), nullptr);
  EXPECT_EQ(rig.delegate->getCommandInstance("nobody"), nullptr);
}

TEST_F(CommandDelegateTest, AfterTheHostIsGoneNothingIsDelivered) {
  // Keeps a handle of its own, so the delegate outlives the host and the queue, as it does when
  // background work finishes late.
  auto delegate = rig.delegate;
  rig.host->registry.disposeAll();
  rig.host.reset();
  rig.queue.reset();
  delegate->sendPluginResult(HLVPluginResult::resultWithStatus(HLVCommandStatus_OK), "late");
  delegate->evalJs("x();");
  rig.main.runUntilIdle();
  // Settings still come back as a usable, empty object and not as null, so a late caller can go on
  // reading them.
  EXPECT_TRUE(delegate->settings()->empty());
  EXPECT_EQ(delegate->getCommandInstance("Echo"), nullptr);
  EXPECT_FALSE(delegate->pathForResource("index.html"));
  // Nothing is checked after this call: the test passes if flushing without a queue simply
  // returns.
  delegate->flushCommandQueueWithDelayedJs();
}

}  // namespace
}  // namespace halvane
