// The push bridge over a scripted push service: arguments, kept ids,
// result forms, the foreground caches and the held opened notification.
#include "FakePushService.h"
#include "OneSignalPush.h"
#include "PluginTestSupport.h"
#include "Platform/Logger.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

using testing::Answer;
using testing::FakePushService;
using testing::PluginRig;

// Drives the real OneSignalPush plugin from the page's side and plays the push service on the
// other. send() runs an action and settles, so its effects can be read at once from the fake's
// `calls` or from answers(id). Answers that the service gives later are triggered by the test
// through take() or the stored handlers, and need another settle(). init() must come first in most
// tests, because the plugin holds back what is meant for the page until then.
struct PushRig : PluginRig {
  explicit PushRig(bool withService = true) : PluginRig(PluginsMap{{"OneSignalPush", "OneSignalPush"}}) {
    // Without this the registry has no push service, which is how the last test checks the plugin
    // on a device that lacks one.
    if (withService) services->provide<HLVPushService>(push);
  }
  std::string send(const std::string& action, Json args = Json::array()) {
    // Names the base class because this send() hides the inherited one, which also wants the
    // plugin's name.
    const std::string id = PluginRig::send("OneSignalPush", action, std::move(args));
    settle();
    return id;
  }
  void init() { send("init", {"app-id"}); }
  Answer last(const std::string& id) {
    auto all = answers(id);
    // A callback id can collect several answers, as a handler's stream does, so the newest is
    // returned; with none, a default Answer.
    return all.empty() ? Answer{} : all.back();
  }
  // Plays the service offering a notification while the app is in front. The completion writes
  // through `shown` and `done`, possibly much later, so both must outlive it. `done` tells a
  // completion without a notification from no completion at all.
  void offer(const std::string& id, const std::string& json, std::optional<PushNotification>* shown, bool* done) {
    push->foreground(PushNotification{id, json}, [shown, done](std::optional<PushNotification> display) {
      *done = true;
      *shown = std::move(display);
    });
    settle();
  }
  std::shared_ptr<FakePushService> push = std::make_shared<FakePushService>();
};

TEST(PushBridge, ActionsPassTheirArgumentsInOrder) {
  struct Case {
    std::string action;
    Json args;
    std::string operation;
    Json passed;
  };
  const std::vector<Case> cases = {
      {"setProvidesNotificationSettingsView", {true}, "setProvidesNotificationSettingsView", {true}},
      {"setLogLevel", {6, 0}, "setLogLevel", {6, 0}},
      {"setLaunchURLsInApp", {true}, "setLaunchURLsInApp", {true}},
      {"disablePush", {true}, "disablePush", {true}},
      {"disablePush", Json::array(), "disablePush", {false}},  // a missing boolean is false
      {"sendTags", {{{"level", "3"}, {"team", "b"}}}, "sendTags", {{{"level", "3"}, {"team", "b"}}}},
      {"deleteTags", {"a", "b", "c"}, "deleteTags", {{"a", "b", "c"}}},
      {"setRequiresUserPrivacyConsent", {true}, "setRequiresUserPrivacyConsent", {true}},
      {"provideUserConsent", {false}, "consentGranted", {false}},
      {"setEmail", {"a@b.c", "hash"}, "setEmail", {"a@b.c", "hash"}},
      {"setUnauthenticatedEmail", {"a@b.c"}, "setEmail", {"a@b.c", nullptr}},
      {"setSMSNumber", {"+4912", "h"}, "setSMSNumber", {"+4912", "h"}},
      {"setUnauthenticatedSMSNumber", {"+4912"}, "setSMSNumber", {"+4912", nullptr}},
      {"setExternalUserId", {"ext"}, "setExternalUserId", {"ext", nullptr}},
      {"setExternalUserId", {"ext", "h2"}, "setExternalUserId", {"ext", "h2"}},
      {"addTriggers", {{{"level", 2}}}, "addTriggers", {{{"level", 2}}}},
      {"removeTriggersForKeys", Json::array({Json::array({"level", "x"})}), "removeTriggersForKeys",
       Json::array({Json::array({"level", "x"})})},
      {"pauseInAppMessages", {true}, "pauseInAppMessages", {true}},
      {"sendOutcome", {"bought"}, "sendOutcome", {"bought"}},
      {"sendUniqueOutcome", {"opened"}, "sendUniqueOutcome", {"opened"}},
      {"sendOutcomeWithValue", {"paid", 4.5}, "sendOutcomeWithValue", {"paid", 4.5}},
      {"promptForPushNotificationsWithUserResponse", {true}, "promptForPushNotifications", {true}},
      {"setLanguage", {"de"}, "setLanguage", {"de"}},
      {"setLocationShared", {true}, "setLocationShared", {true}},
      {"promptLocation", Json::array(), "promptLocation", Json::array()},
      {"postNotification", {{{"contents", {{"en", "hi"}}}}}, "postNotification", {{{"contents", {{"en", "hi"}}}}}},
  };
  for (const auto& c : cases) {
    // A new rig for each row, because several rows share an operation and exactly one recorded
    // call is expected.
    PushRig rig;
    rig.init();
    rig.send(c.action, c.args);
    const auto calls = rig.push->callsOf(c.operation);
    ASSERT_EQ(calls.size(), 1u) << c.action << " " << c.args;
    EXPECT_EQ(calls[0], c.passed) << c.action << " " << c.args;
  }
  // Consent setters without an argument do nothing; the four no-ops stay no-ops.
  PushRig rig;
  rig.init();
  // Taken after init, whose own calls to the service would otherwise count.
  const auto before = rig.push->calls.size();
  for (const char* action : {"setRequiresUserPrivacyConsent", "provideUserConsent", "clearOneSignalNotifications",
                             "unsubscribeWhenNotificationsAreDisabled", "removeNotification", "removeGroupedNotifications"}) {
    const std::string id = rig.send(action);
    // The page gets no answer either, not even an error for the missing argument.
    EXPECT_TRUE(rig.answers(id).empty()) << action;
  }
  EXPECT_EQ(rig.push->calls.size(), before);
}

TEST(PushBridge, InitStartsTheServiceAndNothingIsDeliveredBeforeIt) {
  PushRig rig;
  const std::string early = rig.send("getDeviceState");
  rig.send("getTags");
  // The service is reached before init and its answer is given; what init holds back is the way to
  // the page.
  rig.push->take("getTags").success(Json{{"a", "1"}});
  rig.settle();
  EXPECT_TRUE(rig.answers(early).empty());
  // Checks the engine itself, so an answer sent under some other callback id would show up as
  // well.
  EXPECT_TRUE(rig.rig.host->engine->scripts.empty());

  rig.init();
  const auto calls = rig.push->calls;
  const std::vector<std::string> startup = {"setWrapperType", "setAppId", "start"};
  std::vector<std::string> seen;
  for (const auto& [name, args] : calls) {
    // Only these three matter for the order; other calls made during init are passed over.
    if (name == "setWrapperType" || name == "setAppId" || name == "start") seen.push_back(name);
  }
  EXPECT_EQ(seen, startup);
  EXPECT_EQ(rig.push->callsOf("setWrapperType")[0], Json({"halvane"}));
  EXPECT_EQ(rig.push->callsOf("setAppId")[0], Json({"app-id"}));
  // Launch options are passed as null.
  EXPECT_EQ(rig.push->callsOf("start")[0], Json({nullptr}));
}

TEST(PushBridge, EveryAnswerKeepsTheCallbackAndHasItsForm) {
  PushRig rig;
  rig.init();
  rig.push->state = Json{{"userId", "u1"}, {"isSubscribed", true}};
  rig.push->consentRequired = true;
  rig.push->locationShared = true;
  rig.push->triggers = Json{{"level", 3}};

  struct Case {
    std::string action;
    Json args;
    // Left null for actions that the plugin can answer at once, without waiting for the service.
    std::function<void(FakePushService&)> answer;  // what the service does, if it answers later
    int status;
    Json message;
  };
  // The three helpers return functions that run later, in the loop, so they capture their
  // arguments by value. Each takes the oldest waiting request of its operation and answers it by
  // success, failure or bool.
  auto succeed = [](std::string op, Json result) {
    return [op, result](FakePushService& push) { push.take(op).success(result); };
  };
  auto fail = [](std::string op, Json userInfo) {
    return [op, userInfo](FakePushService& push) { push.take(op).failure(PushError{"broken", userInfo}); };
  };
  auto respond = [](std::string op, bool value) {
    return [op, value](FakePushService& push) { push.take(op).response(value); };
  };
  const Json noMessage = nullptr;
  // The forms differ by action. A failed postNotification passes on only what is under "returned",
  // here {"errors":["bad"]}, and with an empty userInfo a fixed error text. setEmail answers
  // without a message even though the service gave one, and the provisional authorization reports
  // its bool as the string "true" or "false".
  const std::vector<Case> cases = {
      {"getDeviceState", Json::array(), nullptr, HLVCommandStatus_OK, {{"userId", "u1"}, {"isSubscribed", true}}},
      {"getTags", Json::array(), succeed("getTags", {{"k", "v"}}), HLVCommandStatus_OK, {{"k", "v"}}},
      {"setLanguage", {"fr"}, succeed("setLanguage", nullptr), HLVCommandStatus_OK, noMessage},
      {"setLanguage", {"xx"}, fail("setLanguage", {{"error", "bad language"}}), HLVCommandStatus_ERROR, {{"error", "bad language"}}},
      {"promptForPushNotificationsWithUserResponse", {false}, respond("promptForPushNotifications", true), HLVCommandStatus_OK, true},
      {"registerForProvisionalAuthorization", Json::array(), respond("registerForProvisionalAuthorization", true), HLVCommandStatus_OK, {{"accepted", "true"}}},
      {"registerForProvisionalAuthorization", Json::array(), respond("registerForProvisionalAuthorization", false), HLVCommandStatus_OK, {{"accepted", "false"}}},
      {"postNotification", {{{"a", 1}}}, succeed("postNotification", {{"id", "n1"}}), HLVCommandStatus_OK, {{"id", "n1"}}},
      {"postNotification", {{{"a", 1}}}, fail("postNotification", {{"returned", {{"errors", {"bad"}}}}}), HLVCommandStatus_ERROR, {{"errors", {"bad"}}}},
      {"postNotification", {{{"a", 1}}}, fail("postNotification", Json::object()), HLVCommandStatus_ERROR, {{"error", "HTTP no response error"}}},
      {"userProvidedPrivacyConsent", Json::array(), nullptr, HLVCommandStatus_OK, false},
      {"requiresUserPrivacyConsent", Json::array(), nullptr, HLVCommandStatus_OK, {{"value", true}}},
      {"setEmail", {"a@b.c", "h"}, succeed("setEmail", {{"ignored", 1}}), HLVCommandStatus_OK, noMessage},
      {"logoutEmail", Json::array(), fail("logoutEmail", {{"why", "x"}}), HLVCommandStatus_ERROR, {{"why", "x"}}},
      {"setSMSNumber", {"+1", "h"}, succeed("setSMSNumber", {{"sms", {{"success", true}}}}), HLVCommandStatus_OK, {{"sms", {{"success", true}}}}},
      {"logoutSMSNumber", Json::array(), succeed("logoutSMSNumber", {{"sms", "out"}}), HLVCommandStatus_OK, {{"sms", "out"}}},
      {"setExternalUserId", {"e"}, succeed("setExternalUserId", {{"push", {{"success", true}}}}), HLVCommandStatus_OK, {{"push", {{"success", true}}}}},
      {"removeExternalUserId", Json::array(), fail("removeExternalUserId", {{"code", 400}}), HLVCommandStatus_ERROR, {{"code", 400}}},
      {"getTriggerValueForKey", {"level"}, nullptr, HLVCommandStatus_OK, {{"value", 3}}},
      {"getTriggerValueForKey", {"unset"}, nullptr, HLVCommandStatus_OK, {{"value", nullptr}}},
      {"sendOutcome", {"o"}, succeed("sendOutcome", {{"name", "o"}, {"weight", 0}}), HLVCommandStatus_OK, {{"name", "o"}, {"weight", 0}}},
      {"isLocationShared", Json::array(), nullptr, HLVCommandStatus_OK, {{"value", true}}},
      {"enterLiveActivity", {"a", "t"}, nullptr, HLVCommandStatus_ERROR, {{"error", "Live activities are not available on this platform"}}},
      {"exitLiveActivity", {"a"}, nullptr, HLVCommandStatus_ERROR, {{"error", "Live activities are not available on this platform"}}},
  };
  // All rows share one rig, so a request left unanswered by one row could be taken by a later one;
  // the check after the loop makes sure none is left.
  for (const auto& c : cases) {
    const std::string id = rig.send(c.action, c.args);
    if (c.answer) {
      // Guards against a plugin that reports success as soon as the request is sent.
      EXPECT_TRUE(rig.answers(id).empty()) << c.action << " answered before the service did";
      c.answer(*rig.push);
      rig.settle();
    }
    const auto answers = rig.answers(id);
    ASSERT_EQ(answers.size(), 1u) << c.action;
    EXPECT_EQ(answers[0].status, c.status) << c.action;
    EXPECT_EQ(answers[0].message, c.message) << c.action;
    // Holds for errors too: the page's callback has to stay registered after every answer.
    EXPECT_TRUE(answers[0].keepCallback) << c.action;
  }
  EXPECT_TRUE(rig.push->pending.empty());
}

TEST(PushBridge, OverlappingOneShotRequestsEachAnswerTheirOwnCaller) {
  PushRig rig;
  rig.init();
  for (const std::string op : {"getTags", "setEmail", "postNotification", "setExternalUserId", "setLanguage"}) {
    // Each operation gets arguments it accepts: none for getTags, a record for postNotification
    // and a string for the rest.
    const Json args = op == "getTags" ? Json::array() : op == "postNotification" ? Json({{{"n", 1}}}) : Json({"x"});
    const std::string first = rig.send(op, args);
    const std::string second = rig.send(op, args);
    // take() returns the oldest request, so `a` belongs to the first caller and `b` to the second.
    auto a = rig.push->take(op == "getTags" ? "getTags" : op);
    auto b = rig.push->take(op);
    // Answering in reverse shows that each request carries its own callback id. If the plugin kept
    // one id per action, both answers would go to the second caller.
    b.success(Json{{"for", "second"}});  // answered in the other order
    a.success(Json{{"for", "first"}});
    rig.settle();
    ASSERT_EQ(rig.answers(first).size(), 1u) << op;
    ASSERT_EQ(rig.answers(second).size(), 1u) << op;
    if (op != "setEmail" && op != "setLanguage") {  // those answer without a message
      EXPECT_EQ(rig.answers(first)[0].message, Json({{"for", "first"}})) << op;
      EXPECT_EQ(rig.answers(second)[0].message, Json({{"for", "second"}})) << op;
    }
  }
}

TEST(PushBridge, ForegroundNotificationsWaitForTheirCompletion) {
  PushRig rig;
  rig.init();
  const std::string stream = rig.send("setNotificationWillShowInForegroundHandler");
  ASSERT_TRUE(rig.push->foreground);

  struct Case {
    bool display;
    bool shown;
  };
  // Both rounds use the id "n1", so the second also shows that an id can be offered again once it
  // has been completed.
  for (const Case c : {Case{true, true}, Case{false, false}}) {
    std::optional<PushNotification> shown;
    bool done = false;
    rig.offer("n1", R"({"notificationId":"n1","title":"T","body":"B"})", &shown, &done);
    // The handler's id is shared by both rounds and collects their answers, so the newest one
    // belongs to this offer.
    const Answer record = rig.last(stream);
    EXPECT_EQ(record.message, Json({{"notificationId", "n1"}, {"title", "T"}, {"body", "B"}}));
    EXPECT_TRUE(record.keepCallback);
    // One completion is waiting; it goes away only when the page calls completeNotification.
    EXPECT_EQ(rig.plugin<OneSignalPush>("OneSignalPush")->pendingCompletions(), 1u);

    rig.send("completeNotification", {"n1", c.display});
    EXPECT_TRUE(done);
    // With display true the notification itself is handed back to the service, with false an empty
    // optional, which means not to show it.
    EXPECT_EQ(shown.has_value(), c.shown);
    if (shown) {
      EXPECT_EQ(shown->notificationId, "n1");
    }
    // Both entries are gone: a second completion of the same id is an unknown id.
    EXPECT_EQ(rig.plugin<OneSignalPush>("OneSignalPush")->pendingCompletions(), 0u);
    // Cleared so that the one line expected below can only come from the repeated completion.
    rig.push->logLines.clear();
    done = false;
    rig.send("completeNotification", {"n1", true});
    EXPECT_FALSE(done);
    ASSERT_EQ(rig.push->logLines.size(), 1u);
    // The unknown id is logged through the service, at level 2 and with the id in the text.
    EXPECT_EQ(rig.push->logLines[0].first, 2);
    EXPECT_NE(rig.push->logLines[0].second.find("n1"), std::string::npos);
  }

  // Unparsable notifications send nothing, but can still be completed.
  const auto scripts = rig.rig.host->engine->scripts.size();
  std::optional<PushNotification> shown;
  bool done = false;
  rig.offer("bad", "{not json", &shown, &done);
  EXPECT_EQ(rig.rig.host->engine->scripts.size(), scripts);
  rig.send("completeNotification", {"bad", true});
  EXPECT_TRUE(done);
  // The service gets its notification back even though its JSON could not be read, so it is not
  // left waiting.
  EXPECT_TRUE(shown.has_value());
}

TEST(PushBridge, ANotificationOfferedBeforeInitOrAcrossASecondInitCanStillBeCompleted) {
  PushRig rig;
  const std::string stream = rig.send("setNotificationWillShowInForegroundHandler");
  std::optional<PushNotification> early, later;
  bool earlyDone = false, laterDone = false;
  // The completion has to be kept although the page is not told about this offer.
  rig.offer("early", R"({"notificationId":"early"})", &early, &earlyDone);
  EXPECT_TRUE(rig.answers(stream).empty());  // nothing is delivered before init
  rig.init();
  rig.offer("later", R"({"notificationId":"later"})", &later, &laterDone);
  // Two offers but one answer: the early one is not sent again after init, unlike an opened
  // notification, yet it can still be completed.
  EXPECT_EQ(rig.answers(stream).size(), 1u);
  rig.init();  // a second init keeps what waits
  rig.send("completeNotification", {"early", true});
  rig.send("completeNotification", {"later", false});
  EXPECT_TRUE(earlyDone);
  EXPECT_TRUE(early.has_value());
  EXPECT_TRUE(laterDone);
  EXPECT_FALSE(later.has_value());
  // An unknown id would have been logged, so both completions were found.
  EXPECT_TRUE(rig.push->logLines.empty());
}

TEST(PushBridge, AnOpenedNotificationIsHeldUntilInitAndUntilItCanBeRead) {
  PushRig rig;
  const std::string stream = rig.send("setNotificationOpenedHandler");
  // The service reports the open before init, as happens when a click on a notification starts the
  // app.
  rig.push->opened(PushOpenResult{R"({"notification":{"notificationId":"n"},"action":{"type":0}})"});
  rig.settle();
  EXPECT_TRUE(rig.answers(stream).empty());
  rig.init();
  // init itself delivers what was held; the service does not report the open again.
  ASSERT_EQ(rig.answers(stream).size(), 1u);
  EXPECT_EQ(rig.answers(stream)[0].message["notification"]["notificationId"], "n");
  EXPECT_TRUE(rig.answers(stream)[0].keepCallback);
  rig.init();  // delivered once only
  EXPECT_EQ(rig.answers(stream).size(), 1u);

  // After init an open is delivered at once; an unreadable one sends nothing.
  rig.push->opened(PushOpenResult{"garbage"});
  rig.settle();
  // The count is unchanged, so the unreadable result was dropped without an error to the page.
  EXPECT_EQ(rig.answers(stream).size(), 1u);
  rig.push->opened(PushOpenResult{R"({"action":{"type":1,"actionID":"reply"}})"});
  rig.settle();
  ASSERT_EQ(rig.answers(stream).size(), 2u);
  // Shows that the unreadable result before it does not block the next one.
  EXPECT_EQ(rig.answers(stream)[1].message["action"]["actionID"], "reply");
}

TEST(PushBridge, ObserversRegisterOnceAndFollowTheLatestCaller) {
  PushRig rig;
  rig.init();
  const std::string first = rig.send("addPermissionObserver");
  const std::string second = rig.send("addPermissionObserver");
  // Two calls from the page but one observer at the service; a second would report each change
  // twice.
  ASSERT_EQ(rig.push->permissionObservers.size(), 1u);
  rig.push->permissionObservers[0](Json{{"from", {{"status", 0}}}, {"to", {{"status", 2}}}});
  rig.settle();
  // The second call took over the callback id, so the first caller hears nothing more.
  EXPECT_TRUE(rig.answers(first).empty());
  ASSERT_EQ(rig.answers(second).size(), 1u);
  EXPECT_EQ(rig.answers(second)[0].message["to"]["status"], 2);

  const std::string email = rig.send("addEmailSubscriptionObserver");
  const std::string sms = rig.send("addSMSSubscriptionObserver");
  // Repeats the registration so that the id kept in `email` is replaced; the one sent after it,
  // `emailNow`, must get the change.
  rig.send("addEmailSubscriptionObserver");
  ASSERT_EQ(rig.push->emailObservers.size(), 1u);
  const std::string emailNow = rig.send("addEmailSubscriptionObserver");
  // The service passes the old and new state as two arguments, which the bridge joins into one
  // record with "from" and "to".
  rig.push->emailObservers[0](Json{{"emailAddress", nullptr}, {"isSubscribed", false}},
                              Json{{"emailAddress", "a@b.c"}, {"isSubscribed", true}});
  rig.push->smsObservers[0](Json{{"smsNumber", nullptr}}, Json{{"smsNumber", "+1"}, {"isSubscribed", true}});
  rig.settle();
  EXPECT_TRUE(rig.answers(email).empty());
  ASSERT_EQ(rig.answers(emailNow).size(), 1u);
  // Compared as text, so the order of the keys counts too. The service's isSubscribed is renamed
  // to isEmailSubscribed; the SMS observer has its own name for it.
  EXPECT_EQ(rig.answers(emailNow)[0].message.dump(),
            R"({"from":{"emailAddress":null,"isEmailSubscribed":false},"to":{"emailAddress":"a@b.c","isEmailSubscribed":true}})");
  ASSERT_EQ(rig.answers(sms).size(), 1u);
  // An absent key stays absent.
  EXPECT_EQ(rig.answers(sms)[0].message.dump(),
            R"({"from":{"smsNumber":null},"to":{"smsNumber":"+1","isSMSSubscribed":true}})");
}

TEST(PushBridge, InAppClicksAndLifecycleEvents) {
  PushRig rig;
  rig.init();
  const std::string clicks = rig.send("setInAppMessageClickHandler");
  InAppMessageAction action;
  action.clickName = "buy";
  action.firstClick = true;
  // Only "tags" may pass from this record to the page; "other" is there to show that the remaining
  // keys are left out.
  action.json = Json{{"tags", {{"adds", {{"k", "v"}}}}}, {"other", 1}};
  rig.push->inAppClick(action);
  rig.settle();
  ASSERT_EQ(rig.answers(clicks).size(), 1u);
  // Fields that were not set still appear: clickUrl and outcomes as null, closesMessage as false.
  EXPECT_EQ(rig.answers(clicks)[0].message.dump(),
            R"({"clickName":"buy","clickUrl":null,"firstClick":true,"closesMessage":false,"outcomes":null,"tags":{"adds":{"k":"v"}}})");
  EXPECT_TRUE(rig.answers(clicks)[0].keepCallback);

  rig.send("setInAppMessageLifecycleHandler");
  // Only two of the four lifecycle events get a callback id, so that the other two can be shown to
  // send nothing.
  const std::string willDisplay = rig.send("setOnWillDisplayInAppMessageHandler");
  const std::string didDismiss = rig.send("setOnDidDismissInAppMessageHandler");
  const Json message = {{"messageId", "m1"}};
  const auto before = rig.rig.host->engine->scripts.size();
  for (auto event : {InAppLifecycleEvent::WillDisplay, InAppLifecycleEvent::DidDisplay,
                     InAppLifecycleEvent::WillDismiss, InAppLifecycleEvent::DidDismiss}) {
    rig.push->inAppLifecycle(event, message);
  }
  rig.settle();
  // Four events were raised, and the number of scripts grows by the two that have an id.
  EXPECT_EQ(rig.rig.host->engine->scripts.size(), before + 2);  // no ids for did display, will dismiss
  ASSERT_EQ(rig.answers(willDisplay).size(), 1u);
  EXPECT_EQ(rig.answers(willDisplay)[0].message, message);
  ASSERT_EQ(rig.answers(didDismiss).size(), 1u);
}

TEST(PushBridge, ExternalIdFailuresAreLoggedAtLevelSix) {
  PushRig rig;
  rig.init();
  const std::string set = rig.send("setExternalUserId", {"e", "h"});
  const std::string removed = rig.send("removeExternalUserId");
  // The two parts of the error take different ways: the text "timed out" goes to the service's
  // log, the record {"code":1} to the page.
  rig.push->take("setExternalUserId").failure(PushError{"timed out", {{"code", 1}}});
  rig.push->take("removeExternalUserId").failure(PushError{"refused", {{"code", 2}}});
  rig.settle();
  using Lines = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(rig.push->logLines, (Lines{{6, "Set external user id Failure with error: timed out"},
                                       {6, "Remove external user id Failure with error: refused"}}));
  EXPECT_EQ(rig.last(set).message, Json({{"code", 1}}));
  EXPECT_EQ(rig.last(removed).message, Json({{"code", 2}}));
}

TEST(PushBridge, ArgumentsOfTheWrongKindAreRefusedWithoutACrash) {
  PushRig rig;
  rig.init();
  // Collects the plugin's own log lines, which are separate from the fake service's logLines.
  auto capture = std::make_shared<CaptureLogSink>();
  ScopedLogSink scoped(capture);
  struct Case {
    std::string action;
    Json args;
    bool answers;  // ERROR {"error": ...}; otherwise nothing
  };
  // Which group an action is in depends on whether the page expects an answer. In the addTriggers
  // row, {{1, 2}} stays an array because its first item is not a string, so it is not the record
  // the action needs.
  const std::vector<Case> cases = {
      {"setEmail", {42}, true},
      {"setSMSNumber", Json::array(), true},
      {"setExternalUserId", {{{"id", 1}}}, true},
      {"getTriggerValueForKey", {nullptr}, true},
      {"sendOutcomeWithValue", {"n", "four"}, true},
      {"postNotification", {"text"}, true},
      {"setLanguage", {false}, true},
      {"completeNotification", {7, true}, false},
      {"sendTags", {"a=b"}, false},
      {"addTriggers", {{1, 2}}, false},
      {"removeTriggersForKeys", {"level"}, false},
      {"setLogLevel", {"verbose", 0}, false},
  };
  // Counted after init, so that any later call to the service would show in the comparison after
  // the loop.
  const auto calls = rig.push->calls.size();
  for (const auto& c : cases) {
    const std::string id = rig.send(c.action, c.args);
    const auto answers = rig.answers(id);
    if (c.answers) {
      // Exactly one answer, so that the page's error callback runs once and the caller is not left
      // waiting.
      ASSERT_EQ(answers.size(), 1u) << c.action;
      EXPECT_EQ(answers[0].status, HLVCommandStatus_ERROR) << c.action;
      EXPECT_TRUE(answers[0].message.contains("error")) << c.action;
      EXPECT_TRUE(answers[0].keepCallback) << c.action;
    } else {
      EXPECT_TRUE(answers.empty()) << c.action;
    }
  }
  EXPECT_EQ(rig.push->calls.size(), calls);  // none reached the service
  // The log line names the action and the argument's position, counted from zero.
  EXPECT_TRUE(capture->contains("OneSignalPush: setEmail: argument 0 is not a string"));
  // A tag key of another kind is left out, the others pass.
  rig.send("deleteTags", {"a", 1, "b"});
  // From ["a", 1, "b"] the number is dropped, and the two remaining keys still arrive as one array
  // argument.
  EXPECT_EQ(rig.push->callsOf("deleteTags").back(), Json::array({Json::array({"a", "b"})}));
}

TEST(PushBridge, WithoutAPushServiceAnsweringActionsSaySo) {
  PushRig rig(/*withService=*/false);
  rig.init();
  for (const std::string action : {"getTags", "getDeviceState", "isLocationShared", "postNotification"}) {
    // The record is there for postNotification, which checks its argument; the error must come
    // from the missing service and not from that check.
    const Answer answer = rig.last(rig.send(action, {{{"a", 1}}}));
    EXPECT_EQ(answer.status, HLVCommandStatus_ERROR) << action;
    EXPECT_EQ(answer.message, Json({{"error", "No push service on this device"}})) << action;
  }
  // Registering a handler gets no error, since the page expects nothing from it until a
  // notification is opened.
  EXPECT_TRUE(rig.answers(rig.send("setNotificationOpenedHandler")).empty());
}

}  // namespace
}  // namespace halvane
