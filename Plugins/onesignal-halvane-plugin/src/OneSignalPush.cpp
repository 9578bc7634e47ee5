/*
 * Connects the page's push calls to the host's HLVPushService. At launch a hook finds or creates
 * that service and starts it without an app id; the page's init() later takes the command delegate
 * and starts it again with the id. Methods that need the service check it and their arguments,
 * then share the call as an id for later answers. Answers pass through the success and failure
 * callbacks, which send nothing while the delegate is gone. Callbacks given to the service hold
 * the plugin weakly, so they may outlive it. A foreground notification waits in completions_ until
 * the page calls completeNotification().
 */
#include "OneSignalPush.h"

#include "HLVCommandDelegate.h"
#include "HLVConfigParser.h"
#include "HLVLaunchHooks.h"
#include "LocalPushService.h"
#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"
#include "Platform/Logger.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

namespace halvane {

// The strings are the method names the page calls, so renaming one breaks its callers. Four names
// share acceptAndIgnore: those calls are accepted, change nothing and get no answer.
HLV_REGISTER_PLUGIN(
    OneSignalPush,
    {{"init", &OneSignalPush::init},
     {"setNotificationWillShowInForegroundHandler", &OneSignalPush::setNotificationWillShowInForegroundHandler},
     {"setNotificationOpenedHandler", &OneSignalPush::setNotificationOpenedHandler},
     {"completeNotification", &OneSignalPush::completeNotification},
     {"setProvidesNotificationSettingsView", &OneSignalPush::setProvidesNotificationSettingsView},
     {"getDeviceState", &OneSignalPush::getDeviceState},
     {"setLanguage", &OneSignalPush::setLanguage},
     {"setLogLevel", &OneSignalPush::setLogLevel},
     {"setLaunchURLsInApp", &OneSignalPush::setLaunchURLsInApp},
     {"disablePush", &OneSignalPush::disablePush},
     {"addPermissionObserver", &OneSignalPush::addPermissionObserver},
     {"addSubscriptionObserver", &OneSignalPush::addSubscriptionObserver},
     {"addEmailSubscriptionObserver", &OneSignalPush::addEmailSubscriptionObserver},
     {"addSMSSubscriptionObserver", &OneSignalPush::addSMSSubscriptionObserver},
     {"getTags", &OneSignalPush::getTags},
     {"sendTags", &OneSignalPush::sendTags},
     {"deleteTags", &OneSignalPush::deleteTags},
     {"promptForPushNotificationsWithUserResponse", &OneSignalPush::promptForPushNotificationsWithUserResponse},
     {"registerForProvisionalAuthorization", &OneSignalPush::registerForProvisionalAuthorization},
     {"postNotification", &OneSignalPush::postNotification},
     {"clearOneSignalNotifications", &OneSignalPush::acceptAndIgnore},
     {"unsubscribeWhenNotificationsAreDisabled", &OneSignalPush::acceptAndIgnore},
     {"removeNotification", &OneSignalPush::acceptAndIgnore},
     {"removeGroupedNotifications", &OneSignalPush::acceptAndIgnore},
     {"userProvidedPrivacyConsent", &OneSignalPush::userProvidedPrivacyConsent},
     {"requiresUserPrivacyConsent", &OneSignalPush::requiresUserPrivacyConsent},
     {"setRequiresUserPrivacyConsent", &OneSignalPush::setRequiresUserPrivacyConsent},
     {"provideUserConsent", &OneSignalPush::provideUserConsent},
     {"setEmail", &OneSignalPush::setEmail},
     {"setUnauthenticatedEmail", &OneSignalPush::setUnauthenticatedEmail},
     {"logoutEmail", &OneSignalPush::logoutEmail},
     {"setSMSNumber", &OneSignalPush::setSMSNumber},
     {"setUnauthenticatedSMSNumber", &OneSignalPush::setUnauthenticatedSMSNumber},
     {"logoutSMSNumber", &OneSignalPush::logoutSMSNumber},
     {"setExternalUserId", &OneSignalPush::setExternalUserId},
     {"removeExternalUserId", &OneSignalPush::removeExternalUserId},
     {"setInAppMessageClickHandler", &OneSignalPush::setInAppMessageClickHandler},
     {"setInAppMessageLifecycleHandler", &OneSignalPush::setInAppMessageLifecycleHandler},
     {"setOnWillDisplayInAppMessageHandler", &OneSignalPush::setOnWillDisplayInAppMessageHandler},
     {"setOnDidDisplayInAppMessageHandler", &OneSignalPush::setOnDidDisplayInAppMessageHandler},
     {"setOnWillDismissInAppMessageHandler", &OneSignalPush::setOnWillDismissInAppMessageHandler},
     {"setOnDidDismissInAppMessageHandler", &OneSignalPush::setOnDidDismissInAppMessageHandler},
     {"addTriggers", &OneSignalPush::addTriggers},
     {"removeTriggersForKeys", &OneSignalPush::removeTriggersForKeys},
     {"getTriggerValueForKey", &OneSignalPush::getTriggerValueForKey},
     {"pauseInAppMessages", &OneSignalPush::pauseInAppMessages},
     {"sendOutcome", &OneSignalPush::sendOutcome},
     {"sendUniqueOutcome", &OneSignalPush::sendUniqueOutcome},
     {"sendOutcomeWithValue", &OneSignalPush::sendOutcomeWithValue},
     {"promptLocation", &OneSignalPush::promptLocation},
     {"setLocationShared", &OneSignalPush::setLocationShared},
     {"isLocationShared", &OneSignalPush::isLocationShared},
     {"enterLiveActivity", &OneSignalPush::enterLiveActivity},
     {"exitLiveActivity", &OneSignalPush::exitLiveActivity}});

namespace {

constexpr const char* kNoService = "No push service on this device";
constexpr const char* kNoLiveActivities = "Live activities are not available on this platform";

// A record from the service's JSON text; none when it does not parse to an object.
std::optional<Json> parseRecord(const std::string& text) {
  // With exceptions off, text that does not parse comes back as a discarded value, so a bad record
  // ends as nullopt instead of a throw.
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

Json orNull(const std::optional<std::string>& value) { return value ? Json(*value) : Json(); }

// A missing key, or a record that is not an object, reads as null, so the click record has the
// same keys whatever the message held.
Json entryOrNull(const Json& record, const char* key) {
  return record.is_object() && record.contains(key) ? record.at(key) : Json();
}

// The service's options when the app's config.xml maps a feature to this
// plugin; none otherwise.
std::optional<LocalPushServiceOptions> pushOptionsOf(const HLVHostEnvironment& environment) {
  // Nullopt makes the launch hook do nothing at all. It covers a host without a bundle, a
  // config.xml that is absent or does not parse, and an app that maps no feature to this plugin.
  if (!environment.bundle) return std::nullopt;
  std::ifstream file(environment.bundle->bundlePath() / "config.xml");
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  try {
    HLVConfigParser parser;
    parser.parseText(text.str());
    bool used = false;
    // The class is looked for among the mapped values, so the feature may have any name in the
    // configuration.
    for (const auto& [feature, className] : parser.pluginsDict()) used = used || className == "OneSignalPush";
    if (!used) return std::nullopt;
    LocalPushServiceOptions options;
    // A missing preference becomes an empty string, which the options take as no server; the token
    // stays nullopt when it is not set.
    options.server = parser.settings().halvaneStringSettingForKey("PushServer").value_or("");
    options.token = parser.settings().halvaneStringSettingForKey("PushServerToken");
    if (!options.server.empty() && !isAllowedPushServer(options.server)) {
      logError("push: the push server {} is neither https nor on this machine; not used", options.server);
      // A refused server is treated like none: the options are still returned, so the service
      // runs, but without a subscription.
      options.server.clear();
    }
    return options;
  } catch (const std::exception&) {
    return std::nullopt;  // the host reports a malformed configuration itself
  }
}

}  // namespace

// The push service starts with the process, before the app delegate's own
// launch handling: a message that arrives (or a click on one) before the
// page has called "init" is kept for it. A host whose backend provides no
// push service gets this desktop's own, when the app uses the plugin.
HLV_REGISTER_LAUNCH_HOOK(pushServiceLaunch, [](const HLVHostEnvironment& environment, const Json& launchOptions) {
  if (!environment.services) return;
  const auto options = pushOptionsOf(environment);
  if (!options) return;
  auto service = environment.service<HLVPushService>();
  // A service that the host already provides is used as it is; the options read from config.xml
  // then serve only to show that the app uses the plugin.
  if (!service) {
    auto local = std::make_shared<LocalPushService>(environment, environment.service<PushDisplay>(),
                                                    environment.service<InAppPresenter>(), *options);
    // Provided under the interface type, so that later lookups of HLVPushService, as in
    // setHostEnvironment(), ask for the same type.
    environment.services->provide<HLVPushService>(local);
    service = local;
  }
  // The app id is known only once the page calls init(), so none is passed here; the launch
  // options are passed now because init() sends null in their place.
  initPushService(*service, launchOptions, std::nullopt);
});

// Wrapper type and app id are set before start(), so the service has both when it starts. On the
// usual path this runs twice on one service, first from the launch hook and then from init(), so
// start() has to accept a second call.
void initPushService(HLVPushService& service, const Json& launchOptions, const std::optional<std::string>& appId) {
  service.setWrapperType("halvane");
  service.setAppId(appId);
  service.start(launchOptions);
}

// Builds the {"from", "to"} record that the page gets for an e-mail or SMS change. With oldKey
// "isSubscribed" and newKey "isEmailSubscribed", a from of {"isSubscribed": false} and a to of
// {"isSubscribed": true} become {"from": {"isEmailSubscribed": false}, "to": {"isEmailSubscribed":
// true}}. A side that is not an object or lacks the key passes through unchanged.
Json renameStateChangesKey(const Json& from, const Json& to, const std::string& oldKey, const std::string& newKey) {
  // Taken by value, so the caller's record keeps its old key.
  auto rename = [&](Json record) {
    if (record.is_object() && record.contains(oldKey)) {
      Json value = record.at(oldKey);
      record.erase(oldKey);
      record[newKey] = std::move(value);
    }
    return record;
  };
  return Json{{"from", rename(from)}, {"to", rename(to)}};
}

void OneSignalPush::setHostEnvironment(const HLVHostEnvironment& environment) {
  // Null when the host provides no service; service() turns that into a refusal, and init() makes
  // the same check itself.
  service_ = environment.service<HLVPushService>();
}

// ---- results ----

void OneSignalPush::successCallback(HLVCall& call, const std::optional<Json>& record) {
  // init() sets delegate_; until then, and after the delegate is gone, the result is dropped
  // without a log line.
  if (!delegate_.lock()) return;
  // No record reaches the page as null.
  call.event(HLVCommandStatus_OK, record.value_or(Json()));
}

void OneSignalPush::successCallback(const CallbackId& call, const std::optional<Json>& record) {
  // Handler ids are empty until the page registers them; a result for such an id is dropped.
  if (call) successCallback(*call, record);
}

void OneSignalPush::successCallbackBoolean(HLVCall& call, bool flag) {
  if (!delegate_.lock()) return;
  call.event(HLVCommandStatus_OK, flag);
}

void OneSignalPush::failureCallback(HLVCall& call, const Json& record) {
  if (!delegate_.lock()) return;
  call.event(HLVCommandStatus_ERROR, record);
}

// Builds a success callback that forwards the service's record. The id is captured by value, which
// keeps the shared call for as long as the service keeps the callback; the plugin itself is held
// weakly.
HLVPushService::Success OneSignalPush::okRecord(const CallbackId& id) {
  return [weak = weak_from_this(), id](const Json& record) {
    if (auto self = std::static_pointer_cast<OneSignalPush>(weak.lock())) {
      self->successCallback(id, record.is_null() ? std::nullopt : std::optional<Json>(record));
    }
  };
}

// Like okRecord(), but the service's record is ignored and the page gets null. Used for
// setLanguage and the e-mail calls, while the SMS calls return their record.
HLVPushService::Success OneSignalPush::okEmpty(const CallbackId& id) {
  return [weak = weak_from_this(), id](const Json&) {
    if (auto self = std::static_pointer_cast<OneSignalPush>(weak.lock())) self->successCallback(id, std::nullopt);
  };
}

HLVPushService::Failure OneSignalPush::errorUserInfo(const CallbackId& id) {
  return [weak = weak_from_this(), id](const PushError& error) {
    // Only userInfo goes to the page; the error's description is not part of the answer.
    if (auto self = std::static_pointer_cast<OneSignalPush>(weak.lock())) self->failureCallback(*id, error.userInfo);
  };
}

// ---- arguments ----

void OneSignalPush::refuse(HLVCall& call, const std::string& why, bool answer) {
  // The reason is logged in either case. The answer flag decides whether the page also gets an
  // {"error": why} result, so calls that return nothing to the page pass false. Refusing does not
  // end the calling method: some callers log this way and carry on.
  logf("OneSignalPush: {}: {}", call.command().methodName(), why);
  if (answer) failureCallback(call, Json{{"error", why}});
}

std::optional<std::string> OneSignalPush::stringArgument(HLVCall& call, std::size_t index,
                                                         bool answer) {
  // Nullopt means the refusal has already been logged, and answered if asked for, so callers just
  // return. An empty string counts as a string and is passed on.
  const Json value = call.command().argumentAtIndex(index);
  if (value.is_string()) return value.get<std::string>();
  refuse(call, fmt::format("argument {} is not a string", index), answer);
  return std::nullopt;
}

bool OneSignalPush::boolArgument(HLVCall& call, std::size_t index) {
  const Json value = call.command().argumentAtIndex(index);
  // Unlike stringArgument(), this has no failure result: null reads as false silently, and another
  // type, such as 1 or "true", reads as false with a log line.
  if (value.is_boolean()) return value.get<bool>();
  if (!value.is_null()) refuse(call, fmt::format("argument {} is not a boolean; read as false", index), false);
  return false;
}

// Returns a pointer that service_ still owns, or null after refusing the call. It needs the call
// intact for the refusal, so callers use it before they move the call into share().
HLVPushService* OneSignalPush::service(HLVCall& call, bool answer) {
  if (!service_) refuse(call, kNoService, answer);
  return service_.get();
}

// ---- start-up and notification handlers ----

void OneSignalPush::init(HLVCall call) {
  std::optional<std::string> appId;
  const Json value = call.command().argumentAtIndex(0);
  if (value.is_string()) {
    appId = value.get<std::string>();
  } else {
    refuse(call, "argument 0 (the app id) is not a string; starting without one", false);
  }
  // Taken before the service check, so the methods that answer without a service can still report
  // their error to the page.
  delegate_ = commandDelegate();
  initialized_ = true;
  if (!service_) return refuse(call, kNoService, false);
  // Null launch options: the launch hook has already passed the real ones.
  initPushService(*service_, nullptr, appId);
  // A click that came before delegate_ was set is still held here and can be delivered now.
  if (actionNotification_) processNotificationOpened();
}

void OneSignalPush::setNotificationWillShowInForegroundHandler(HLVCall call) {
  // Looked up first because the next line moves the call away. The id is kept even without a
  // service.
  auto* push = service(call, false);
  foregroundId_ = std::move(call).share();
  if (!push) return;
  push->setForegroundHandler([weak = weak_from_this()](const PushNotification& notification,
                                                       HLVPushService::Completion completion) {
    auto self = std::static_pointer_cast<OneSignalPush>(weak.lock());
    // Completing with the notification, not nullopt, means it is displayed.
    if (!self) return completion(notification);  // nobody left to decide: show it
    // Both entries are stored before the page hears of the notification, because its
    // completeNotification() finds them by this id. A second notification with the same id
    // replaces the first one's entries.
    self->receivedNotifications_[notification.notificationId] = notification;
    self->completions_[notification.notificationId] = std::move(completion);
    self->processNotificationWillShowInForeground(notification);
  });
}

void OneSignalPush::processNotificationWillShowInForeground(const PushNotification& notification) {
  // When the text is not a JSON object the page is not told, and the completion stays stored under
  // the id; the service's own time limit then applies.
  if (auto record = parseRecord(notification.json)) successCallback(foregroundId_, *record);
}

void OneSignalPush::setNotificationOpenedHandler(HLVCall call) {
  auto* push = service(call, false);
  // Stored before the handler is registered, so a click the service has been holding finds a call
  // to answer as soon as it is passed on.
  openedId_ = std::move(call).share();
  if (!push) return;
  push->setOpenedHandler([weak = weak_from_this()](const PushOpenResult& result) {
    auto self = std::static_pointer_cast<OneSignalPush>(weak.lock());
    if (!self) return;
    // One slot: a newer click replaces one still held. Without a delegate it stays there until
    // init() picks it up.
    self->actionNotification_ = result;
    if (self->delegate_.lock()) self->processNotificationOpened();
  });
}

void OneSignalPush::processNotificationOpened() {
  if (!actionNotification_) return;
  auto record = parseRecord(actionNotification_->json);
  if (!record) return;  // held, as it cannot be read
  // The slot is cleared after sending, so the same click is not delivered again by a later init().
  successCallback(openedId_, *record);
  actionNotification_.reset();
}

void OneSignalPush::completeNotification(HLVCall call) {
  const auto id = stringArgument(call, 0, false);
  if (!id) return;
  // A missing decision, given as null, reads as false, so the notification is not displayed.
  const bool display = boolArgument(call, 1);
  auto completion = completions_.find(*id);
  if (completion == completions_.end()) {
    if (service_) service_->log(HLVPushService::Error, "OneSignalPush: completeNotification: no notification completion stored for id " + *id);
    return;
  }
  // The completion is moved out and both entries are erased before it is called. A second call for
  // the same id then finds nothing and is logged, and whatever the completion sets off sees the
  // maps already updated.
  auto done = std::move(completion->second);
  auto notification = receivedNotifications_.find(*id);
  std::optional<PushNotification> shown;
  // An empty optional tells the service not to display: display false gives that, and true passes
  // the stored notification back.
  if (display && notification != receivedNotifications_.end()) shown = notification->second;
  completions_.erase(completion);
  if (notification != receivedNotifications_.end()) receivedNotifications_.erase(notification);
  if (done) done(std::move(shown));
}

void OneSignalPush::setProvidesNotificationSettingsView(HLVCall call) {
  if (auto* push = service(call, false)) push->setProvidesNotificationSettingsView(boolArgument(call, 0));
}

void OneSignalPush::getDeviceState(HLVCall call) {
  if (auto* push = service(call, true)) successCallback(call, push->deviceState());
}

void OneSignalPush::setLanguage(HLVCall call) {
  auto* push = service(call, true);
  // The argument is read only when there is a service, so a call that fails on both counts gets
  // one error, not two.
  const auto code = push ? stringArgument(call, 0, true) : std::nullopt;
  if (!code) return;
  // share() consumes the call, so the arguments must have been read by now; both callbacks answer
  // through the same id.
  const CallbackId id = std::move(call).share();
  push->setLanguage(*code, okEmpty(id), errorUserInfo(id));
}

void OneSignalPush::setLogLevel(HLVCall call) {
  auto* push = service(call, false);
  if (!push) return;
  auto level = [&](std::size_t index) -> std::optional<int> {
    const Json value = call.command().argumentAtIndex(index);
    // The fraction is cut off: 3.9 becomes 3.
    if (value.is_number()) return static_cast<int>(value.get<double>());
    refuse(call, fmt::format("argument {} is not a number", index), false);
    return std::nullopt;
  };
  // Both are read before the check, so two bad arguments give two log lines; the service is called
  // only when both are numbers.
  const auto logLevel = level(0), visualLevel = level(1);
  if (logLevel && visualLevel) push->setLogLevel(*logLevel, *visualLevel);
}

void OneSignalPush::setLaunchURLsInApp(HLVCall call) {
  if (auto* push = service(call, false)) push->setLaunchURLsInApp(boolArgument(call, 0));
}

void OneSignalPush::disablePush(HLVCall call) {
  if (auto* push = service(call, false)) push->disablePush(boolArgument(call, 0));
}

// ---- observers: registered once; a later call only moves the stream ----

void OneSignalPush::addPermissionObserver(HLVCall call) {
  // Must be read before permissionId_ is overwritten below. The other three observer methods
  // follow the same order.
  const bool first = !permissionId_;
  auto* push = service(call, false);
  permissionId_ = std::move(call).share();
  if (!push || !first) return;
  push->addPermissionObserver([weak = weak_from_this()](const Json& changes) {
    // Uses the member, not an id captured at registration, so changes go to the call that
    // registered last.
    if (auto self = std::static_pointer_cast<OneSignalPush>(weak.lock())) self->successCallback(self->permissionId_, changes);
  });
}

void OneSignalPush::addSubscriptionObserver(HLVCall call) {
  const bool first = !subscriptionId_;
  auto* push = service(call, false);
  subscriptionId_ = std::move(call).share();
  if (!push || !first) return;
  push->addSubscriptionObserver([weak = weak_from_this()](const Json& changes) {
    if (auto self = std::static_pointer_cast<OneSignalPush>(weak.lock())) self->successCallback(self->subscriptionId_, changes);
  });
}

void OneSignalPush::addEmailSubscriptionObserver(HLVCall call) {
  const bool first = !emailId_;
  auto* push = service(call, false);
  emailId_ = std::move(call).share();
  if (!push || !first) return;
  push->addEmailSubscriptionObserver([weak = weak_from_this()](const Json& from, const Json& to) {
    if (auto self = std::static_pointer_cast<OneSignalPush>(weak.lock())) {
      // The service reports both kinds of subscription under "isSubscribed"; the page expects the
      // e-mail one under its own name.
      self->successCallback(self->emailId_, renameStateChangesKey(from, to, "isSubscribed", "isEmailSubscribed"));
    }
  });
}

void OneSignalPush::addSMSSubscriptionObserver(HLVCall call) {
  const bool first = !smsId_;
  auto* push = service(call, false);
  smsId_ = std::move(call).share();
  if (!push || !first) return;
  push->addSMSSubscriptionObserver([weak = weak_from_this()](const Json& from, const Json& to) {
    if (auto self = std::static_pointer_cast<OneSignalPush>(weak.lock())) {
      // The SMS counterpart of the e-mail rename, with the same {"from", "to"} shape.
      self->successCallback(self->smsId_, renameStateChangesKey(from, to, "isSubscribed", "isSMSSubscribed"));
    }
  });
}

// ---- tags, permission prompt and posting ----

void OneSignalPush::getTags(HLVCall call) {
  // The call is moved inside the argument, after service() has used it for a possible refusal.
  if (auto* push = service(call, true)) push->getTags(okRecord(std::move(call).share()));
}

void OneSignalPush::sendTags(HLVCall call) {
  auto* push = service(call, false);
  if (!push) return;
  const Json tags = call.command().argumentAtIndex(0);
  // Logged only: sendTags has no answer for the page, so a wrong argument leaves the tags as they
  // were.
  if (!tags.is_object()) return refuse(call, "argument 0 is not a record of tags", false);
  push->sendTags(tags);
}

void OneSignalPush::deleteTags(HLVCall call) {
  auto* push = service(call, false);
  if (!push) return;
  std::vector<std::string> keys;
  // The keys are the call's arguments themselves, not a list in argument 0 as for
  // removeTriggersForKeys(). Arguments "a", 5, "b" delete the tags a and b and log one line for
  // the 5.
  for (const Json& key : call.arguments()) {
    if (key.is_string()) {
      keys.push_back(key.get<std::string>());
    } else {
      refuse(call, "a tag key that is not a string is left out", false);
    }
  }
  push->deleteTags(keys);
}

void OneSignalPush::promptForPushNotificationsWithUserResponse(HLVCall call) {
  auto* push = service(call, true);
  if (!push) return;
  // Read before the capture below moves the call away.
  const bool fallbackToSettings = boolArgument(call, 0);
  push->promptForPushNotifications(fallbackToSettings, [weak = weak_from_this(), id = std::move(call).share()](bool accepted) {
    // The answer is a bare boolean, unlike the record that registerForProvisionalAuthorization()
    // sends.
    if (auto self = std::static_pointer_cast<OneSignalPush>(weak.lock())) self->successCallbackBoolean(*id, accepted);
  });
}

void OneSignalPush::registerForProvisionalAuthorization(HLVCall call) {
  auto* push = service(call, true);
  if (!push) return;
  push->registerForProvisionalAuthorization([weak = weak_from_this(), id = std::move(call).share()](bool accepted) {
    if (auto self = std::static_pointer_cast<OneSignalPush>(weak.lock())) {
      // The page gets the strings "true" and "false" here, not JSON booleans, so a caller must
      // compare text: "false" is truthy in JavaScript.
      self->successCallback(id, Json{{"accepted", accepted ? "true" : "false"}});
    }
  });
}

void OneSignalPush::postNotification(HLVCall call) {
  auto* push = service(call, true);
  if (!push) return;
  const Json notification = call.command().argumentAtIndex(0);
  if (!notification.is_object()) return refuse(call, "argument 0 is not a notification record", true);
  const CallbackId id = std::move(call).share();
  push->postNotification(notification, okRecord(id), [weak = weak_from_this(), id](const PushError& error) {
    auto self = std::static_pointer_cast<OneSignalPush>(weak.lock());
    if (!self) return;
    // A "returned" entry holds the reply to show the page and is sent alone, without the rest of
    // userInfo. Other failures have no such reply and get a fixed error record.
    if (error.userInfo.is_object() && error.userInfo.contains("returned")) {
      self->failureCallback(*id, error.userInfo.at("returned"));
    } else {
      self->failureCallback(*id, Json{{"error", "HTTP no response error"}});
    }
  });
}

void OneSignalPush::acceptAndIgnore(HLVCall) {}

// ---- consent, e-mail, SMS, external id ----

void OneSignalPush::userProvidedPrivacyConsent(HLVCall call) {
  // Answers the opposite of requiresUserPrivacyConsent(): true while the service asks for no
  // consent.
  if (auto* push = service(call, true)) successCallbackBoolean(call, !push->requiresUserPrivacyConsent());
}

void OneSignalPush::requiresUserPrivacyConsent(HLVCall call) {
  if (auto* push = service(call, true)) {
    successCallback(call, Json{{"value", push->requiresUserPrivacyConsent()}});
  }
}

void OneSignalPush::setRequiresUserPrivacyConsent(HLVCall call) {
  auto* push = service(call, false);
  // A call without arguments changes nothing, whereas an explicit null is read as false and does
  // reach the service.
  if (push && !call.arguments().empty()) push->setRequiresUserPrivacyConsent(boolArgument(call, 0));
}

void OneSignalPush::provideUserConsent(HLVCall call) {
  auto* push = service(call, false);
  // The same rule as above: without an argument, consent is neither given nor withdrawn.
  if (push && !call.arguments().empty()) push->consentGranted(boolArgument(call, 0));
}

// Shared end of the three e-mail calls. The caller reads its arguments first and moves the call
// in, since share() uses it up here. With logout set, email and hash are ignored.
void OneSignalPush::answerEmail(HLVCall call, std::optional<std::string> email,
                                std::optional<std::string> hash, bool logout) {
  auto* push = service(call, true);
  if (!push) return;
  const CallbackId id = std::move(call).share();
  if (logout) return push->logoutEmail(okEmpty(id), errorUserInfo(id));
  if (email) push->setEmail(*email, hash, okEmpty(id), errorUserInfo(id));
}

void OneSignalPush::setEmail(HLVCall call) {
  const auto email = stringArgument(call, 0, true);
  if (!email) return;
  const Json hash = call.command().argumentAtIndex(1);
  // A hash of another type is dropped without a log line, and the address is then set as if none
  // had been given.
  answerEmail(std::move(call), email, hash.is_string() ? std::optional(hash.get<std::string>()) : std::nullopt, false);
}

void OneSignalPush::setUnauthenticatedEmail(HLVCall call) {
  if (const auto email = stringArgument(call, 0, true)) answerEmail(std::move(call), email, std::nullopt, false);
}

void OneSignalPush::logoutEmail(HLVCall call) {
  answerEmail(std::move(call), std::nullopt, std::nullopt, true);
}

// The SMS twin of answerEmail(), except that success passes the service's record to the page
// instead of null.
void OneSignalPush::answerSMS(HLVCall call, std::optional<std::string> number,
                              std::optional<std::string> hash, bool logout) {
  auto* push = service(call, true);
  if (!push) return;
  const CallbackId id = std::move(call).share();
  if (logout) return push->logoutSMSNumber(okRecord(id), errorUserInfo(id));
  if (number) push->setSMSNumber(*number, hash, okRecord(id), errorUserInfo(id));
}

void OneSignalPush::setSMSNumber(HLVCall call) {
  const auto number = stringArgument(call, 0, true);
  if (!number) return;
  const Json hash = call.command().argumentAtIndex(1);
  answerSMS(std::move(call), number, hash.is_string() ? std::optional(hash.get<std::string>()) : std::nullopt, false);
}

void OneSignalPush::setUnauthenticatedSMSNumber(HLVCall call) {
  if (const auto number = stringArgument(call, 0, true)) answerSMS(std::move(call), number, std::nullopt, false);
}

void OneSignalPush::logoutSMSNumber(HLVCall call) {
  answerSMS(std::move(call), std::nullopt, std::nullopt, true);
}

void OneSignalPush::setExternalUserId(HLVCall call) {
  auto* push = service(call, true);
  const auto externalId = push ? stringArgument(call, 0, true) : std::nullopt;
  if (!externalId) return;
  std::optional<std::string> hash;
  // The hash is optional: an absent or null one passes silently, another non-string is logged, and
  // in each case the id is still set without a hash.
  if (call.arguments().size() > 1) {
    const Json value = call.command().argumentAtIndex(1);
    if (value.is_string()) {
      hash = value.get<std::string>();
    } else if (!value.is_null()) {
      refuse(call, "argument 1 (the auth hash) is not a string; passing none", false);
    }
  }
  const CallbackId id = std::move(call).share();
  push->setExternalUserId(*externalId, hash, okRecord(id), [weak = weak_from_this(), id](const PushError& error) {
    auto self = std::static_pointer_cast<OneSignalPush>(weak.lock());
    if (!self) return;
    // The description goes to the service's log, because the page's answer carries only userInfo.
    if (self->service_) self->service_->log(HLVPushService::Verbose, "Set external user id Failure with error: " + error.description);
    self->failureCallback(*id, error.userInfo);
  });
}

void OneSignalPush::removeExternalUserId(HLVCall call) {
  auto* push = service(call, true);
  if (!push) return;
  const CallbackId id = std::move(call).share();
  push->removeExternalUserId(okRecord(id), [weak = weak_from_this(), id](const PushError& error) {
    auto self = std::static_pointer_cast<OneSignalPush>(weak.lock());
    if (!self) return;
    if (self->service_) self->service_->log(HLVPushService::Verbose, "Remove external user id Failure with error: " + error.description);
    self->failureCallback(*id, error.userInfo);
  });
}

// ---- in-app messages, outcomes, location, live activities ----

void OneSignalPush::setInAppMessageClickHandler(HLVCall call) {
  auto* push = service(call, false);
  if (!push) return;
  // The id is captured here rather than kept in a member, so a later call registers a new handler
  // with its own id.
  push->setInAppMessageClickHandler([weak = weak_from_this(), id = std::move(call).share()](const InAppMessageAction& action) {
    auto self = std::static_pointer_cast<OneSignalPush>(weak.lock());
    if (!self) return;
    Json record = Json::object();
    record["clickName"] = orNull(action.clickName);
    record["clickUrl"] = orNull(action.clickUrl);
    record["firstClick"] = action.firstClick;
    record["closesMessage"] = action.closesMessage;
    // Outcomes and tags come from the action's raw JSON, while the four fields above are members
    // of the action.
    record["outcomes"] = entryOrNull(action.json, "outcomes");
    record["tags"] = entryOrNull(action.json, "tags");
    self->successCallback(id, record);
  });
}

void OneSignalPush::setInAppMessageLifecycleHandler(HLVCall call) {
  auto* push = service(call, false);
  if (!push) return;
  // One handler serves the four lifecycle events. It looks up the matching id when the event
  // happens, so the page may call the setOn... methods before or after this one.
  push->setInAppMessageLifecycleHandler([weak = weak_from_this()](InAppLifecycleEvent event, const Json& message) {
    auto self = std::static_pointer_cast<OneSignalPush>(weak.lock());
    if (!self) return;
    const CallbackId* id = nullptr;
    switch (event) {
      case InAppLifecycleEvent::WillDisplay: id = &self->willDisplayId_; break;
      case InAppLifecycleEvent::DidDisplay: id = &self->didDisplayId_; break;
      case InAppLifecycleEvent::WillDismiss: id = &self->willDismissId_; break;
      case InAppLifecycleEvent::DidDismiss: id = &self->didDismissId_; break;
    }
    // An event the page has not asked for has an empty id and is skipped.
    if (id && *id) self->successCallback(*id, message);
  });
}

// Stores the call without touching the service; events start to flow once
// setInAppMessageLifecycleHandler() has registered the handler. A repeated call replaces the
// earlier id.
void OneSignalPush::setOnWillDisplayInAppMessageHandler(HLVCall call) {
  willDisplayId_ = std::move(call).share();
}
void OneSignalPush::setOnDidDisplayInAppMessageHandler(HLVCall call) {
  didDisplayId_ = std::move(call).share();
}
void OneSignalPush::setOnWillDismissInAppMessageHandler(HLVCall call) {
  willDismissId_ = std::move(call).share();
}
void OneSignalPush::setOnDidDismissInAppMessageHandler(HLVCall call) {
  didDismissId_ = std::move(call).share();
}

void OneSignalPush::addTriggers(HLVCall call) {
  auto* push = service(call, false);
  if (!push) return;
  const Json triggers = call.command().argumentAtIndex(0);
  if (!triggers.is_object()) return refuse(call, "argument 0 is not a record of triggers", false);
  push->addTriggers(triggers);
}

void OneSignalPush::removeTriggersForKeys(HLVCall call) {
  auto* push = service(call, false);
  if (!push) return;
  // One argument holding the list; something else is refused as a whole and no trigger is removed.
  const Json keys = call.command().argumentAtIndex(0);
  if (!keys.is_array()) return refuse(call, "argument 0 is not a list of keys", false);
  std::vector<std::string> names;
  for (const Json& key : keys) {
    if (key.is_string()) names.push_back(key.get<std::string>());
  }
  // One line is logged however many keys were left out, and the remaining keys are still removed:
  // of ["a", 1, 2], a is removed.
  if (names.size() != keys.size()) refuse(call, "a trigger key that is not a string is left out", false);
  push->removeTriggersForKeys(names);
}

void OneSignalPush::getTriggerValueForKey(HLVCall call) {
  auto* push = service(call, true);
  const auto key = push ? stringArgument(call, 0, true) : std::nullopt;
  if (!key) return;
  // Wrapped in a record, so the page reads the result from "value" even when it is null.
  successCallback(call, Json{{"value", push->triggerValue(*key)}});
}

void OneSignalPush::pauseInAppMessages(HLVCall call) {
  if (auto* push = service(call, false)) push->pauseInAppMessages(boolArgument(call, 0));
}

void OneSignalPush::sendOutcome(HLVCall call) {
  auto* push = service(call, true);
  const auto name = push ? stringArgument(call, 0, true) : std::nullopt;
  // No failure callback is passed for outcomes; the page gets an error only for a missing service
  // or a bad name.
  if (name) push->sendOutcome(*name, okRecord(std::move(call).share()));
}

void OneSignalPush::sendUniqueOutcome(HLVCall call) {
  auto* push = service(call, true);
  const auto name = push ? stringArgument(call, 0, true) : std::nullopt;
  if (name) push->sendUniqueOutcome(*name, okRecord(std::move(call).share()));
}

void OneSignalPush::sendOutcomeWithValue(HLVCall call) {
  auto* push = service(call, true);
  const auto name = push ? stringArgument(call, 0, true) : std::nullopt;
  if (!name) return;
  const Json value = call.command().argumentAtIndex(1);
  // Checked before share(), while the call can still carry the refusal. Whole numbers pass too and
  // are read as double.
  if (!value.is_number()) return refuse(call, "argument 1 is not a number", true);
  push->sendOutcomeWithValue(*name, value.get<double>(), okRecord(std::move(call).share()));
}

void OneSignalPush::promptLocation(HLVCall call) {
  if (auto* push = service(call, false)) push->promptLocation();
}

void OneSignalPush::setLocationShared(HLVCall call) {
  if (auto* push = service(call, false)) push->setLocationShared(boolArgument(call, 0));
}

void OneSignalPush::isLocationShared(HLVCall call) {
  if (auto* push = service(call, true)) successCallback(call, Json{{"value", push->isLocationShared()}});
}

void OneSignalPush::enterLiveActivity(HLVCall call) {
  // Answered directly, without asking the service, so the page gets this error whether or not one
  // exists.
  failureCallback(call, Json{{"error", kNoLiveActivities}});
}

void OneSignalPush::exitLiveActivity(HLVCall call) {
  failureCallback(call, Json{{"error", kNoLiveActivities}});
}

}  // namespace halvane
