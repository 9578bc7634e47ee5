// The desktop's push service: its persisted state, the delivery of one
// message (deduplication, permission, foreground decision with a time
// limit, clicks) and in-app messages with triggers and pausing.
#include "Platform/testing/FakeLocationSource.h"
#include "FakePushDisplay.h"
#include "LocalPushService.h"
#include "PluginTestSupport.h"
#include "Platform/testing/FakeNotificationPermission.h"
#include "Platform/testing/FakeWebView.h"

#include <gtest/gtest.h>

#include <regex>

namespace halvane {
namespace {

using testing::FakeInAppPresenter;
using testing::FakeNotificationPermission;
using testing::FakePushDisplay;

// Runs the real LocalPushService against fakes for display, in-app presenter and permission, with
// its state in a defaults file in a sandbox. ServiceRig owns all of them; its constructor grants
// permission and starts a service, and restart() replaces that service while the file and the
// fakes stay. Tests feed messages in through receive() or the "push" verb, act as the user through
// the fakes' callbacks, and read the results from the fakes' lists. Work on the main queue and the
// pool runs only when a test settles, advances or runs it, which makes time limits and disk writes
// exact.
struct ServiceRig {
  ServiceRig() {
    rig.services->provide<NotificationPermission>(permission);
    rig.services->provide<EventVerbs>(verbs);
    // Set before the first restart(), so the service already finds the permission granted when it
    // starts.
    permission->settings.authorization = NotificationSettings::Authorized;
    restart();
  }
  // A new service on the same defaults file, as after a restart of the app.
  void restart() {
    // The old service goes first because it writes its pending state on the way out; the new
    // UserDefaults must open the file after that.
    service.reset();
    // A fresh UserDefaults object makes the new service depend on what reached the file and not on
    // values held in memory.
    rig.services->provide<UserDefaults>(std::make_shared<UserDefaults>(rig.environment.sandbox.userDefaultsFile()));
    service = std::make_shared<LocalPushService>(rig.environment, display, inApp,
                                                 LocalPushServiceOptions{std::chrono::milliseconds(1000)});
    service->start(nullptr);
  }
  bool receive(Json message) {
    // The result is taken before settling: it says whether the message was accepted, while showing
    // it may need the queued work.
    const bool delivered = service->receive(message);
    rig.settle();
    return delivered;
  }
  std::vector<std::string> shownIds() const {
    std::vector<std::string> ids;
    for (const auto& notice : display->shown) ids.push_back(notice.id);
    return ids;
  }

  // Members are destroyed in reverse order, so the service, declared last, goes while the rig and
  // the fakes it was given still exist.
  testing::PluginRig rig{{}};
  std::shared_ptr<FakeNotificationPermission> permission = std::make_shared<FakeNotificationPermission>();
  std::shared_ptr<EventVerbs> verbs = std::make_shared<EventVerbs>();
  std::shared_ptr<FakePushDisplay> display = std::make_shared<FakePushDisplay>();
  std::shared_ptr<FakeInAppPresenter> inApp = std::make_shared<FakeInAppPresenter>();
  std::shared_ptr<LocalPushService> service;
};

// Turns a callback answer into a return value. The call has to answer by the time settle()
// returns, because the callback writes to a local variable. Without an answer the expectation
// fails and T{} is returned, so the test goes on.
template <typename T>
T answerOf(ServiceRig& rig, std::function<void(std::function<void(T)>)> call) {
  std::optional<T> got;
  call([&](T value) { got = value; });
  rig.rig.settle();
  EXPECT_TRUE(got.has_value());
  return got.value_or(T{});
}

TEST(LocalPushService, StateIsKeptPerAppAcrossARestart) {
  ServiceRig rig;
  const Json first = rig.service->deviceState();
  // The form of a random UUID: the third group starts with 4, the version, and the fourth with 8,
  // 9, a or b, the variant.
  EXPECT_TRUE(std::regex_match(first["userId"].get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  rig.service->setAppId("org.example.app/with spaces and a very long name");
  // Dots, the slash and spaces turn into dashes and the readable part is cut: 31 characters, an
  // underscore and 32 hex digits make a topic of 64.
  EXPECT_TRUE(std::regex_match(rig.service->topic(), std::regex("org-example-app-with-spaces-and_[0-9a-f]{32}")))
      << rig.service->topic();

  rig.service->sendTags({{"level", 3}, {"team", "blue"}, {"gone", "x"}});
  // An empty value removes a tag. Of the three tags "gone" goes here and "team" in the next call,
  // so only "level" is left to survive the restart.
  rig.service->sendTags({{"gone", ""}});
  rig.service->deleteTags({"team"});
  rig.service->setExternalUserId("ext-1", std::nullopt, nullptr, nullptr);
  rig.service->setEmail("a@b.c", "hash", nullptr, nullptr);
  rig.service->setSMSNumber("+49 1", std::nullopt, nullptr, nullptr);
  rig.service->setLanguage("pt-BR", nullptr, nullptr);
  rig.service->setLocationShared(true);
  rig.service->disablePush(true);
  rig.service->addTriggers({{"level", "3"}});
  rig.service->pauseInAppMessages(true);
  rig.service->setLogLevel(6, 0);
  rig.service->setRequiresUserPrivacyConsent(true);
  // Lets the queued work of all these setters finish before the service is replaced.
  rig.rig.settle();

  rig.restart();
  const Json state = rig.service->deviceState();
  EXPECT_EQ(state["userId"], first["userId"]);
  EXPECT_EQ(state["pushToken"], first["pushToken"]);
  EXPECT_EQ(state["externalUserId"], "ext-1");
  EXPECT_EQ(state["emailAddress"], "a@b.c");
  EXPECT_EQ(state["isEmailSubscribed"], true);
  EXPECT_EQ(state["smsNumber"], "+49 1");
  EXPECT_EQ(state["isPushDisabled"], true);
  // Notifications are permitted here, so it is the disabled push alone that makes the user
  // unsubscribed.
  EXPECT_EQ(state["isSubscribed"], false);
  // "level" was sent as the number 3 and comes back as the string "3": tag values are kept as
  // text.
  EXPECT_EQ(answerOf<Json>(rig, [&](auto done) { rig.service->getTags([done](const Json& tags) { done(tags); }); }),
            Json({{"level", "3"}}));
  EXPECT_TRUE(rig.service->isLocationShared());
  EXPECT_EQ(rig.service->triggerValue("level"), "3");
  EXPECT_EQ(rig.service->triggerValue("none"), nullptr);
  EXPECT_EQ(rig.service->state()["language"], "pt-BR");
  EXPECT_EQ(rig.service->state()["paused"], true);
  EXPECT_EQ(rig.service->state()["logLevel"], 6);
  // "Requires consent" is required and not yet given, so both answers agree.
  EXPECT_TRUE(rig.service->requiresUserPrivacyConsent());
  // Consent is given only after the restart, so the requirement checked above must have come from
  // the file.
  rig.service->consentGranted(true);
  EXPECT_FALSE(rig.service->requiresUserPrivacyConsent());
}

TEST(LocalPushService, EachMessageIsDeliveredOnceAndOnlyWithPermission) {
  ServiceRig rig;
  const Json message = {{"id", "m1"}, {"title", "T"}, {"body", "B"}, {"buttons", {{{"id", "ok"}, {"text", "OK"}}}}};
  EXPECT_TRUE(rig.receive(message));
  EXPECT_FALSE(rig.receive(message));
  rig.restart();  // the ids seen are kept
  EXPECT_FALSE(rig.receive(message));
  // Three attempts, one of them by a second service, leave a single notice on the display.
  ASSERT_EQ(rig.shownIds(), std::vector<std::string>{"m1"});
  EXPECT_EQ(rig.display->shown[0].buttons, (std::vector<std::pair<std::string, std::string>>{{"ok", "OK"}}));

  for (int authorization : {NotificationSettings::NotDetermined, NotificationSettings::Denied}) {
    rig.permission->settings.authorization = authorization;
    // Without permission the message still counts as delivered, so receive() returns true; only
    // the display stays empty, as the final list of ids shows.
    EXPECT_TRUE(rig.receive({{"id", "denied" + std::to_string(authorization)}, {"title", "T"}}));
  }
  rig.permission->settings.authorization = NotificationSettings::Provisional;
  rig.receive({{"id", "provisional"}, {"title", "T"}});
  EXPECT_EQ(rig.shownIds(), (std::vector<std::string>{"m1", "provisional"}));
}

TEST(LocalPushService, TheForegroundHandlerDecidesAndSilenceShowsAfterTheTimeLimit) {
  ServiceRig rig;
  // Keeps each completion unanswered, so the test decides when, and whether, the handler replies.
  std::vector<std::pair<PushNotification, HLVPushService::Completion>> offered;
  rig.service->setForegroundHandler([&](const PushNotification& n, HLVPushService::Completion done) {
    offered.emplace_back(n, std::move(done));
  });
  for (const char* id : {"shown", "hidden", "silent"}) rig.receive({{"id", id}, {"title", id}, {"body", "<b>"}});
  ASSERT_EQ(offered.size(), 3u);
  EXPECT_EQ(Json::parse(offered[0].first.json)["body"], "<b>");
  // All three messages are with the handler, and none may show before it has replied or the limit
  // has passed.
  EXPECT_TRUE(rig.display->shown.empty());
  // Three outcomes from one start: "shown" is handed back and displayed, "hidden" is answered with
  // nullopt and dropped, "silent" gets no reply and is left to the time limit.
  offered[0].second(offered[0].first);
  offered[1].second(std::nullopt);
  EXPECT_EQ(rig.shownIds(), std::vector<std::string>{"shown"});
  rig.rig.rig.main.advance(std::chrono::milliseconds(999));
  EXPECT_EQ(rig.shownIds(), std::vector<std::string>{"shown"});
  // 999 + 1 = 1000 ms, the limit given in restart(): "silent" shows now and did not one
  // millisecond earlier.
  rig.rig.rig.main.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(rig.shownIds(), (std::vector<std::string>{"shown", "silent"}));
  offered[2].second(offered[2].first);  // too late: not shown twice
  rig.rig.rig.main.advance(std::chrono::milliseconds(5000));
  EXPECT_EQ(rig.shownIds(), (std::vector<std::string>{"shown", "silent"}));

  // In the background the desktop shows it at once; back in front, the handler decides again.
  rig.rig.rig.center.post(kAppDidEnterBackgroundNotification);
  rig.receive({{"id", "away"}, {"title", "T"}});
  EXPECT_EQ(rig.shownIds().back(), "away");
  // Still three offers: in the background the handler was not asked about "away".
  EXPECT_EQ(offered.size(), 3u);
  rig.rig.rig.center.post(kAppWillEnterForegroundNotification);
  rig.receive({{"id", "back"}, {"title", "T"}});
  EXPECT_EQ(offered.size(), 4u);
}

TEST(LocalPushService, AClickOpensAndWaitsForTheOpenedHandler) {
  ServiceRig rig;
  rig.receive({{"id", "n1"}, {"title", "T"}, {"data", {{"k", 1}}}, {"url", "https://example.org/x"}});
  // No opened handler is set yet, so this click has to be kept. The next one names an id that was
  // not delivered and must leave nothing behind, hence exactly one result once the handler
  // arrives.
  rig.display->activate("n1", "reply");
  rig.display->activate("unknown");
  std::vector<Json> opened;
  rig.service->setOpenedHandler([&](const PushOpenResult& result) { opened.push_back(Json::parse(result.json)); });
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0]["notification"]["notificationId"], "n1");
  EXPECT_EQ(opened[0]["notification"]["additionalData"], Json({{"k", 1}}));
  EXPECT_EQ(opened[0]["notification"]["launchURL"], "https://example.org/x");
  // A click on a button has type 1 and the button's id; a click on the notice itself, further
  // down, has type 0 and a null actionID.
  EXPECT_EQ(opened[0]["action"], Json({{"type", 1}, {"actionID", "reply"}}));
  rig.display->activate("n1");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1]["action"], Json({{"type", 0}, {"actionID", nullptr}}));
}

// Writing the state flushes it to disk: that happens on the pool, never in
// the action on the main thread; a service going away writes what is pending.
TEST(LocalPushService, StateIsWrittenOnThePoolAndOnTheWayOut) {
  ServiceRig rig;
  // Clears the work left over from starting the service, so what is on the pool afterwards comes
  // from sendTags().
  rig.rig.settle();
  const auto file = rig.rig.environment.sandbox.userDefaultsFile();
  // Opens the file anew on each call and so sees only what has been written, not what the service
  // still holds in memory.
  auto storedTags = [&] {
    const Json stored = UserDefaults(file).object(kPushStateKey).value_or(Json::object());
    return stored.value("tags", Json::object());
  };
  rig.service->sendTags({{"level", "3"}});
  // The tag is set, but the file is unchanged until the pool runs.
  EXPECT_EQ(storedTags(), Json::object());
  EXPECT_GE(rig.rig.rig.pool.pendingCount(), 1u);
  rig.rig.rig.pool.runAll();
  EXPECT_EQ(storedTags(), Json({{"level", "3"}}));
  rig.service->sendTags({{"team", "blue"}});
  // The pool is not run for the second tag, so the write must come from the service's destruction.
  rig.service.reset();
  EXPECT_EQ(storedTags(), Json({{"level", "3"}, {"team", "blue"}}));
}

TEST(LocalPushService, AClickRaisesTheWindow) {
  ServiceRig rig;
  testing::FakeHostWindow window;
  // Registered after the service was started, so the service cannot rely on a window looked up at
  // its start.
  rig.rig.services->provideUnowned<HostWindow>(window);
  rig.receive({{"id", "n1"}, {"title", "T"}});
  // Receiving a message leaves the window alone; only the two clicks, on a button and on the
  // notice, raise it.
  EXPECT_EQ(window.presentCount, 0);
  rig.display->activate("n1", "reply");
  EXPECT_EQ(window.presentCount, 1);
  rig.display->activate("n1");
  EXPECT_EQ(window.presentCount, 2);
}

// promptLocation asks the location source once at a time; a location is the
// permission, none its refusal; the answer is kept over a restart.
TEST(LocalPushService, PromptLocationAsksTheLocationSourceAndKeepsItsAnswer) {
  for (bool answersWithAFix : {true, false}) {
    SCOPED_TRACE(answersWithAFix);
    ServiceRig rig;
    auto source = std::make_shared<testing::FakeLocationSource>();
    // In the second round `fix` stays empty, and the source's answer without a location counts as
    // a refusal.
    if (answersWithAFix) source->fix = HLVLocation{48.1, 11.5, std::nullopt, 0};
    rig.rig.services->provide<LocationSource>(source);
    rig.service->promptLocation();
    rig.rig.settle();
    EXPECT_EQ(source->starts, 1);
    // The source is stopped again after its one answer.
    EXPECT_EQ(source->stops, 1);
    EXPECT_EQ(rig.service->state()["locationPermission"], answersWithAFix ? "authorized" : "denied");
    rig.restart();
    // The new service has not prompted, so this value was read from the defaults file.
    EXPECT_EQ(rig.service->state()["locationPermission"], answersWithAFix ? "authorized" : "denied");
  }
  // A source that has not answered yet is not asked a second time.
  ServiceRig rig;
  auto silent = std::make_shared<testing::FakeLocationSource>();
  // This source starts but gives no answer, which keeps the first question open while the second
  // prompt arrives.
  silent->answers = false;
  rig.rig.services->provide<LocationSource>(silent);
  rig.service->promptLocation();
  rig.service->promptLocation();
  EXPECT_EQ(silent->starts, 1);
  // An open question is neither granted nor refused, so the state has no such key at all.
  EXPECT_FALSE(rig.service->state().contains("locationPermission"));
  rig.service.reset();
  EXPECT_EQ(silent->stops, 1);  // a service going away ends the question
}

TEST(LocalPushService, InAppMessagesWaitForTheirTriggersAndForAResume) {
  ServiceRig rig;
  std::vector<std::string> events;
  rig.service->setInAppMessageLifecycleHandler([&](InAppLifecycleEvent event, const Json& message) {
    // Indexed by the event's integer value, so the names must stand in the order of the
    // enumerators, counted from zero.
    static const char* names[] = {"willDisplay", "didDisplay", "willDismiss", "didDismiss"};
    events.push_back(std::string(names[static_cast<int>(event)]) + " " + message["messageId"].get<std::string>());
  });
  std::vector<InAppMessageAction> clicks;
  rig.service->setInAppMessageClickHandler([&](const InAppMessageAction& action) { clicks.push_back(action); });

  // The trigger asks for the number 3 and addTriggers() below supplies the string "3"; the two
  // have to match all the same.
  rig.receive({{"id", "gated"}, {"inApp", {{"body", "Level 3!"}, {"triggers", {{"level", 3}}},
                                           {"buttons", {{{"id", "buy"}, {"text", "Buy"}, {"url", "https://example.org/buy"},
                                                         {"tags", {{"bought", "yes"}}}}}}}}});
  EXPECT_TRUE(rig.inApp->presented.empty());
  rig.service->pauseInAppMessages(true);
  rig.service->addTriggers({{"level", "3"}});
  EXPECT_TRUE(rig.inApp->presented.empty());  // paused
  // The trigger was met during the pause, so resuming is enough to show the message; it need not
  // be received again.
  rig.service->pauseInAppMessages(false);
  ASSERT_EQ(rig.inApp->presented.size(), 1u);
  EXPECT_EQ(rig.inApp->presented[0]["body"], "Level 3!");
  // A bare string stands for a message that has only a body and no triggers.
  rig.receive({{"id", "plain"}, {"inApp", "Hello"}});  // waits while another is shown
  EXPECT_EQ(rig.inApp->presented.size(), 1u);

  // Acts as the user through the callback the service gave the presenter. The click reports the
  // action, closes "gated" and so makes room for "plain", which had been waiting.
  rig.inApp->clicked("buy");
  rig.rig.settle();
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].clickName, "buy");
  EXPECT_EQ(clicks[0].clickUrl, "https://example.org/buy");
  EXPECT_TRUE(clicks[0].firstClick);
  EXPECT_TRUE(clicks[0].closesMessage);
  EXPECT_EQ(clicks[0].json["tags"], Json({{"bought", "yes"}}));
  ASSERT_EQ(rig.inApp->presented.size(), 2u);
  EXPECT_EQ(rig.inApp->presented[1]["body"], "Hello");
  // Both dismissal events of the first message come before the next one is announced.
  EXPECT_EQ(events, (std::vector<std::string>{"willDisplay gated", "didDisplay gated", "willDismiss gated",
                                              "didDismiss gated", "willDisplay plain", "didDisplay plain"}));
  // The button's tags also became the user's tags, as if sent with sendTags().
  EXPECT_EQ(answerOf<Json>(rig, [&](auto done) { rig.service->getTags([done](const Json& tags) { done(tags); }); }),
            Json({{"bought", "yes"}}));
}

TEST(LocalPushService, ThePushVerbDeliversAndRefusesWhatIsNotAMessage) {
  ServiceRig rig;
  struct Case {
    std::string line;
    bool ok;
    std::string output;
  };
  // The cases share one service and run in order: the second is a duplicate only because the first
  // was delivered. A duplicate is still answered as a success, with another text; input that is
  // not a JSON record is an error.
  const std::vector<Case> cases = {
      {R"(push {"id":"v1","title":"T","body":"B"})", true, "push: delivered v1"},
      {R"(push {"id":"v1","title":"T","body":"B"})", true, "push: message v1 was delivered before"},
      {"push [1,2]", false, "push: the message is not a JSON record"},
      {"push {not json", false, "push: the message is not a JSON record"},
  };
  for (const auto& c : cases) {
    std::optional<std::pair<bool, std::string>> reply;
    rig.verbs->run(c.line, [&](bool ok, const std::string& output) { reply = {ok, output}; });
    // The verb replies before run() returns; nothing is settled in between.
    ASSERT_TRUE(reply) << c.line;
    EXPECT_EQ(reply->first, c.ok) << c.line;
    EXPECT_EQ(reply->second, c.output) << c.line;
  }
  EXPECT_EQ(rig.shownIds(), std::vector<std::string>{"v1"});
}

TEST(LocalPushService, PermissionAndSubscriptionObserversHearEachChange) {
  ServiceRig rig;
  rig.permission->settings.authorization = NotificationSettings::NotDetermined;
  // The rig's own service started with permission granted, so a new one is needed whose first
  // state is undetermined.
  rig.restart();
  std::vector<Json> permission, subscription;
  rig.service->addPermissionObserver([&](const Json& change) { permission.push_back(change); });
  rig.service->addSubscriptionObserver([&](const Json& change) { subscription.push_back(change); });
  rig.permission->grant = true;
  rig.permission->set({NotificationSettings::Authorized, true});
  ASSERT_EQ(permission.size(), 1u);
  // One change carries both sides: status goes from 0, undetermined, to 2, authorized, and
  // hasPrompted turns true with it.
  EXPECT_EQ(permission[0], Json({{"from", {{"status", 0}, {"hasPrompted", false}, {"provisional", false}}},
                                 {"to", {{"status", 2}, {"hasPrompted", true}, {"provisional", false}}}}));
  ASSERT_EQ(subscription.size(), 1u);
  EXPECT_EQ(subscription[0]["from"]["isSubscribed"], false);
  EXPECT_EQ(subscription[0]["to"]["isSubscribed"], true);
  // The subscription depends on more than the permission, so switching push off is reported to the
  // same observer as a second change.
  rig.service->disablePush(true);
  ASSERT_EQ(subscription.size(), 2u);
  EXPECT_EQ(subscription[1]["to"]["isPushDisabled"], true);

  // Provisional authorization is granted without asking while undetermined.
  rig.permission->settings.authorization = NotificationSettings::NotDetermined;
  EXPECT_TRUE(answerOf<bool>(rig, [&](auto done) { rig.service->registerForProvisionalAuthorization(done); }));
  EXPECT_EQ(rig.permission->settings.authorization, NotificationSettings::Provisional);
  // No request was counted, so the user was not asked.
  EXPECT_EQ(rig.permission->requests, 0);
}

}  // namespace
}  // namespace halvane
