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
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

Json orNull(const std::optional<std::string>& value) { return value ? Json(*value) : Json(); }

Json entryOrNull(const Json& record, const char* key) {
  return record.is_object() && record.contains(key) ? record.at(key) : Json();
}

// The service's options when the app's config.xml maps a feature to this
// plugin; none otherwise.
std::optional<LocalPushServiceOptions> pushOptionsOf(const HLVHostEnvironment& environment) {
  if (!environment.bundle) return std::nullopt;
  std::ifstream file(environment.bundle->bundlePath() / "config.xml");
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  try {
    HLVConfigParser parser;
    parser.parseText(text.str());
    bool used = false;
    for (const auto& [feature, className] : parser.pluginsDict()) used = used || className == "OneSignalPush";
    if (!used) return std::nullopt;
    LocalPushServiceOptions options;
    options.server = parser.settings().halvaneStringSettingForKey("PushServer").value_or("");
    options.token = parser.settings().halvaneStringSettingForKey("PushServerToken");
    if (!options.server.empty() && !isAllowedPushServer(options.server)) {
      logError("push: the push server {} is neither https nor on this machine; not used", options.server);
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
  if (!service) {
    auto local = std::make_shared<LocalPushService>(environment, environment.service<PushDisplay>(),
                                                    environment.service<InAppPresenter>(), *options);
    environment.services->provide<HLVPushService>(local);
    service = local;
  }
  initPushService(*service, launchOptions, std::nullopt);
});

void initPushService(HLVPushService& service, const Json& launchOptions, const std::optional<std::string>& appId) {
  service.setWrapperType("halvane");
  service.setAppId(appId);
  service.start(launchOptions);
}

Json renameStateChangesKey(const Json& from, const Json& to, const std::string& oldKey, const std::string& newKey) {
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
  service_ = environment.service<HLVPushService>();
}

// ---- results ----

void OneSignalPush::successCallback(const CallbackId& id, const std::optional<Json>& record) {
  auto delegate = delegate_.lock();
  if (!delegate) return;
  HLVPluginResult result = record ? HLVPluginResult::resultWithStatusMessageAsDictionary(HLVCommandStatus_OK, *record)
                                  : HLVPluginResult::resultWithStatus(HLVCommandStatus_OK);
  result.setKeepCallbackAsBool(true);
  delegate->sendPluginResult(result, id);
}

void OneSignalPush::successCallbackBoolean(const CallbackId& id, bool flag) {
  auto delegate = delegate_.lock();
  if (!delegate) return;
  HLVPluginResult result = HLVPluginResult::resultWithStatusMessageAsBool(HLVCommandStatus_OK, flag);
  result.setKeepCallbackAsBool(true);
  delegate->sendPluginResult(result, id);
}

void OneSignalPush::failureCallback(const CallbackId& id, const Json& record) {
  auto delegate = delegate_.lock();
  if (!delegate) return;
  HLVPluginResult result = HLVPluginResult::resultWithStatusMessageAsDictionary(HLVCommandStatus_ERROR, record);
  result.setKeepCallbackAsBool(true);
  delegate->sendPluginResult(result, id);
}

HLVPushService::Success OneSignalPush::okRecord(const CallbackId& id) {
  return [weak = weak_from_this(), id](const Json& record) {
    if (auto self = std::static_pointer_cast<OneSignalPush>(weak.lock())) {
      self->successCallback(id, record.is_null() ? std::nullopt : std::optional<Json>(record));
    }
  };
}

HLVPushService::Success OneSignalPush::okEmpty(const CallbackId& id) {
  return [weak = weak_from_this(), id](const Json&) {
    if (auto self = std::static_pointer_cast<OneSignalPush>(weak.lock())) self->successCallback(id, std::nullopt);
  };
}

HLVPushService::Failure OneSignalPush::errorUserInfo(const CallbackId& id) {
  return [weak = weak_from_this(), id](const PushError& error) {
    if (auto self = std::static_pointer_cast<OneSignalPush>(weak.lock())) self->failureCallback(id, error.userInfo);
  };
}

// ---- arguments ----

void OneSignalPush::refuse(const HLVInvokedUrlCommand& command, const std::string& why, bool answer) {
  logf("OneSignalPush: {}: {}", command.methodName(), why);
  if (answer) failureCallback(command.callbackId(), Json{{"error", why}});
}

std::optional<std::string> OneSignalPush::stringArgument(const HLVInvokedUrlCommand& command, std::size_t index,
                                                         bool answer) {
  const Json value = command.argumentAtIndex(index);
  if (value.is_string()) return value.get<std::string>();
  refuse(command, fmt::format("argument {} is not a string", index), answer);
  return std::nullopt;
}

bool OneSignalPush::boolArgument(const HLVInvokedUrlCommand& command, std::size_t index) {
  const Json value = command.argumentAtIndex(index);
  if (value.is_boolean()) return value.get<bool>();
  if (!value.is_null()) refuse(command, fmt::format("argument {} is not a boolean; read as false", index), false);
  return false;
}

HLVPushService* OneSignalPush::service(const HLVInvokedUrlCommand& command, bool answer) {
  if (!service_) refuse(command, kNoService, answer);
  return service_.get();
}

// ---- start-up and notification handlers ----

void OneSignalPush::init(const HLVInvokedUrlCommand& command) {
  std::optional<std::string> appId;
  const Json value = command.argumentAtIndex(0);
  if (value.is_string()) {
    appId = value.get<std::string>();
  } else {
    refuse(command, "argument 0 (the app id) is not a string; starting without one", false);
  }
  delegate_ = commandDelegate();
  initialized_ = true;
  if (!service_) return refuse(command, kNoService, false);
  initPushService(*service_, nullptr, appId);
  if (actionNotification_) processNotificationOpened();
}

void OneSignalPush::setNotificationWillShowInForegroundHandler(const HLVInvokedUrlCommand& command) {
  foregroundId_ = command.callbackId();
  auto* push = service(command, false);
  if (!push) return;
  push->setForegroundHandler([weak = weak_from_this()](const PushNotification& notification,
                                                       HLVPushService::Completion completion) {
    auto self = std::static_pointer_cast<OneSignalPush>(weak.lock());
    if (!self) return completion(notification);  // nobody left to decide: show it
    self->receivedNotifications_[notification.notificationId] = notification;
    self->completions_[notification.notificationId] = std::move(completion);
    self->processNotificationWillShowInForeground(notification);
  });
}

void OneSignalPush::processNotificationWillShowInForeground(const PushNotification& notification) {
  if (auto record = parseRecord(notification.json)) successCallback(foregroundId_, *record);
}

void OneSignalPush::setNotificationOpenedHandler(const HLVInvokedUrlCommand& command) {
  openedId_ = command.callbackId();
  auto* push = service(command, false);
  if (!push) return;
  push->setOpenedHandler([weak = weak_from_this()](const PushOpenResult& result) {
    auto self = std::static_pointer_cast<OneSignalPush>(weak.lock());
    if (!self) return;
    self->actionNotification_ = result;
    if (self->delegate_.lock()) self->processNotificationOpened();
  });
}

void OneSignalPush::processNotificationOpened() {
  if (!actionNotification_) return;
  auto record = parseRecord(actionNotification_->json);
  if (!record) return;  // held, as it cannot be read
  successCallback(openedId_, *record);
  actionNotification_.reset();
}

void OneSignalPush::completeNotification(const HLVInvokedUrlCommand& command) {
  const auto id = stringArgument(command, 0, false);
  if (!id) return;
  const bool display = boolArgument(command, 1);
  auto completion = completions_.find(*id);
  if (completion == completions_.end()) {
    if (service_) service_->log(HLVPushService::Error, "OneSignalPush: completeNotification: no notification completion stored for id " + *id);
    return;
  }
  auto done = std::move(completion->second);
  auto notification = receivedNotifications_.find(*id);
  std::optional<PushNotification> shown;
  if (display && notification != receivedNotifications_.end()) shown = notification->second;
  completions_.erase(completion);
  if (notification != receivedNotifications_.end()) receivedNotifications_.erase(notification);
  if (done) done(std::move(shown));
}

void OneSignalPush::setProvidesNotificationSettingsView(const HLVInvokedUrlCommand& command) {
  if (auto* push = service(command, false)) push->setProvidesNotificationSettingsView(boolArgument(command, 0));
}

void OneSignalPush::getDeviceState(const HLVInvokedUrlCommand& command) {
  if (auto* push = service(command, true)) successCallback(command.callbackId(), push->deviceState());
}

void OneSignalPush::setLanguage(const HLVInvokedUrlCommand& command) {
  auto* push = service(command, true);
  const auto code = push ? stringArgument(command, 0, true) : std::nullopt;
  if (!code) return;
  push->setLanguage(*code, okEmpty(command.callbackId()), errorUserInfo(command.callbackId()));
}

void OneSignalPush::setLogLevel(const HLVInvokedUrlCommand& command) {
  auto* push = service(command, false);
  if (!push) return;
  auto level = [&](std::size_t index) -> std::optional<int> {
    const Json value = command.argumentAtIndex(index);
    if (value.is_number()) return static_cast<int>(value.get<double>());
    refuse(command, fmt::format("argument {} is not a number", index), false);
    return std::nullopt;
  };
  const auto logLevel = level(0), visualLevel = level(1);
  if (logLevel && visualLevel) push->setLogLevel(*logLevel, *visualLevel);
}

void OneSignalPush::setLaunchURLsInApp(const HLVInvokedUrlCommand& command) {
  if (auto* push = service(command, false)) push->setLaunchURLsInApp(boolArgument(command, 0));
}

void OneSignalPush::disablePush(const HLVInvokedUrlCommand& command) {
  if (auto* push = service(command, false)) push->disablePush(boolArgument(command, 0));
}

// ---- observers: registered once; a later call only moves the stream ----

void OneSignalPush::addPermissionObserver(const HLVInvokedUrlCommand& command) {
  const bool first = !permissionId_;
  permissionId_ = command.callbackId();
  auto* push = service(command, false);
  if (!push || !first) return;
  push->addPermissionObserver([weak = weak_from_this()](const Json& changes) {
    if (auto self = std::static_pointer_cast<OneSignalPush>(weak.lock())) self->successCallback(self->permissionId_, changes);
  });
}

void OneSignalPush::addSubscriptionObserver(const HLVInvokedUrlCommand& command) {
  const bool first = !subscriptionId_;
  subscriptionId_ = command.callbackId();
  auto* push = service(command, false);
  if (!push || !first) return;
  push->addSubscriptionObserver([weak = weak_from_this()](const Json& changes) {
    if (auto self = std::static_pointer_cast<OneSignalPush>(weak.lock())) self->successCallback(self->subscriptionId_, changes);
  });
}

void OneSignalPush::addEmailSubscriptionObserver(const HLVInvokedUrlCommand& command) {
  const bool first = !emailId_;
  emailId_ = command.callbackId();
  auto* push = service(command, false);
  if (!push || !first) return;
  push->addEmailSubscriptionObserver([weak = weak_from_this()](const Json& from, const Json& to) {
    if (auto self = std::static_pointer_cast<OneSignalPush>(weak.lock())) {
      self->successCallback(self->emailId_, renameStateChangesKey(from, to, "isSubscribed", "isEmailSubscribed"));
    }
  });
}

void OneSignalPush::addSMSSubscriptionObserver(const HLVInvokedUrlCommand& command) {
  const bool first = !smsId_;
  smsId_ = command.callbackId();
  auto* push = service(command, false);
  if (!push || !first) return;
  push->addSMSSubscriptionObserver([weak = weak_from_this()](const Json& from, const Json& to) {
    if (auto self = std::static_pointer_cast<OneSignalPush>(weak.lock())) {
      self->successCallback(self->smsId_, renameStateChangesKey(from, to, "isSubscribed", "isSMSSubscribed"));
    }
  });
}

// ---- tags, permission prompt and posting ----

void OneSignalPush::getTags(const HLVInvokedUrlCommand& command) {
  if (auto* push = service(command, true)) push->getTags(okRecord(command.callbackId()));
}

void OneSignalPush::sendTags(const HLVInvokedUrlCommand& command) {
  auto* push = service(command, false);
  if (!push) return;
  const Json tags = command.argumentAtIndex(0);
  if (!tags.is_object()) return refuse(command, "argument 0 is not a record of tags", false);
  push->sendTags(tags);
}

void OneSignalPush::deleteTags(const HLVInvokedUrlCommand& command) {
  auto* push = service(command, false);
  if (!push) return;
  std::vector<std::string> keys;
  for (const Json& key : command.arguments()) {
    if (key.is_string()) {
      keys.push_back(key.get<std::string>());
    } else {
      refuse(command, "a tag key that is not a string is left out", false);
    }
  }
  push->deleteTags(keys);
}

void OneSignalPush::promptForPushNotificationsWithUserResponse(const HLVInvokedUrlCommand& command) {
  auto* push = service(command, true);
  if (!push) return;
  push->promptForPushNotifications(boolArgument(command, 0), [weak = weak_from_this(), id = command.callbackId()](bool accepted) {
    if (auto self = std::static_pointer_cast<OneSignalPush>(weak.lock())) self->successCallbackBoolean(id, accepted);
  });
}

void OneSignalPush::registerForProvisionalAuthorization(const HLVInvokedUrlCommand& command) {
  auto* push = service(command, true);
  if (!push) return;
  push->registerForProvisionalAuthorization([weak = weak_from_this(), id = command.callbackId()](bool accepted) {
    if (auto self = std::static_pointer_cast<OneSignalPush>(weak.lock())) {
      self->successCallback(id, Json{{"accepted", accepted ? "true" : "false"}});
    }
  });
}

void OneSignalPush::postNotification(const HLVInvokedUrlCommand& command) {
  auto* push = service(command, true);
  if (!push) return;
  const Json notification = command.argumentAtIndex(0);
  if (!notification.is_object()) return refuse(command, "argument 0 is not a notification record", true);
  const CallbackId id = command.callbackId();
  push->postNotification(notification, okRecord(id), [weak = weak_from_this(), id](const PushError& error) {
    auto self = std::static_pointer_cast<OneSignalPush>(weak.lock());
    if (!self) return;
    if (error.userInfo.is_object() && error.userInfo.contains("returned")) {
      self->failureCallback(id, error.userInfo.at("returned"));
    } else {
      self->failureCallback(id, Json{{"error", "HTTP no response error"}});
    }
  });
}

void OneSignalPush::acceptAndIgnore(const HLVInvokedUrlCommand&) {}

// ---- consent, e-mail, SMS, external id ----

void OneSignalPush::userProvidedPrivacyConsent(const HLVInvokedUrlCommand& command) {
  if (auto* push = service(command, true)) successCallbackBoolean(command.callbackId(), !push->requiresUserPrivacyConsent());
}

void OneSignalPush::requiresUserPrivacyConsent(const HLVInvokedUrlCommand& command) {
  if (auto* push = service(command, true)) {
    successCallback(command.callbackId(), Json{{"value", push->requiresUserPrivacyConsent()}});
  }
}

void OneSignalPush::setRequiresUserPrivacyConsent(const HLVInvokedUrlCommand& command) {
  auto* push = service(command, false);
  if (push && !command.arguments().empty()) push->setRequiresUserPrivacyConsent(boolArgument(command, 0));
}

void OneSignalPush::provideUserConsent(const HLVInvokedUrlCommand& command) {
  auto* push = service(command, false);
  if (push && !command.arguments().empty()) push->consentGranted(boolArgument(command, 0));
}

void OneSignalPush::answerEmail(const HLVInvokedUrlCommand& command, std::optional<std::string> email,
                                std::optional<std::string> hash, bool logout) {
  auto* push = service(command, true);
  if (!push) return;
  const CallbackId id = command.callbackId();
  if (logout) return push->logoutEmail(okEmpty(id), errorUserInfo(id));
  if (email) push->setEmail(*email, hash, okEmpty(id), errorUserInfo(id));
}

void OneSignalPush::setEmail(const HLVInvokedUrlCommand& command) {
  const auto email = stringArgument(command, 0, true);
  if (!email) return;
  const Json hash = command.argumentAtIndex(1);
  answerEmail(command, email, hash.is_string() ? std::optional(hash.get<std::string>()) : std::nullopt, false);
}

void OneSignalPush::setUnauthenticatedEmail(const HLVInvokedUrlCommand& command) {
  if (const auto email = stringArgument(command, 0, true)) answerEmail(command, email, std::nullopt, false);
}

void OneSignalPush::logoutEmail(const HLVInvokedUrlCommand& command) {
  answerEmail(command, std::nullopt, std::nullopt, true);
}

void OneSignalPush::answerSMS(const HLVInvokedUrlCommand& command, std::optional<std::string> number,
                              std::optional<std::string> hash, bool logout) {
  auto* push = service(command, true);
  if (!push) return;
  const CallbackId id = command.callbackId();
  if (logout) return push->logoutSMSNumber(okRecord(id), errorUserInfo(id));
  if (number) push->setSMSNumber(*number, hash, okRecord(id), errorUserInfo(id));
}

void OneSignalPush::setSMSNumber(const HLVInvokedUrlCommand& command) {
  const auto number = stringArgument(command, 0, true);
  if (!number) return;
  const Json hash = command.argumentAtIndex(1);
  answerSMS(command, number, hash.is_string() ? std::optional(hash.get<std::string>()) : std::nullopt, false);
}

void OneSignalPush::setUnauthenticatedSMSNumber(const HLVInvokedUrlCommand& command) {
  if (const auto number = stringArgument(command, 0, true)) answerSMS(command, number, std::nullopt, false);
}

void OneSignalPush::logoutSMSNumber(const HLVInvokedUrlCommand& command) {
  answerSMS(command, std::nullopt, std::nullopt, true);
}

void OneSignalPush::setExternalUserId(const HLVInvokedUrlCommand& command) {
  auto* push = service(command, true);
  const auto externalId = push ? stringArgument(command, 0, true) : std::nullopt;
  if (!externalId) return;
  std::optional<std::string> hash;
  if (command.arguments().size() > 1) {
    const Json value = command.argumentAtIndex(1);
    if (value.is_string()) {
      hash = value.get<std::string>();
    } else if (!value.is_null()) {
      refuse(command, "argument 1 (the auth hash) is not a string; passing none", false);
    }
  }
  const CallbackId id = command.callbackId();
  push->setExternalUserId(*externalId, hash, okRecord(id), [weak = weak_from_this(), id](const PushError& error) {
    auto self = std::static_pointer_cast<OneSignalPush>(weak.lock());
    if (!self) return;
    if (self->service_) self->service_->log(HLVPushService::Verbose, "Set external user id Failure with error: " + error.description);
    self->failureCallback(id, error.userInfo);
  });
}

void OneSignalPush::removeExternalUserId(const HLVInvokedUrlCommand& command) {
  auto* push = service(command, true);
  if (!push) return;
  const CallbackId id = command.callbackId();
  push->removeExternalUserId(okRecord(id), [weak = weak_from_this(), id](const PushError& error) {
    auto self = std::static_pointer_cast<OneSignalPush>(weak.lock());
    if (!self) return;
    if (self->service_) self->service_->log(HLVPushService::Verbose, "Remove external user id Failure with error: " + error.description);
    self->failureCallback(id, error.userInfo);
  });
}

// ---- in-app messages, outcomes, location, live activities ----

void OneSignalPush::setInAppMessageClickHandler(const HLVInvokedUrlCommand& command) {
  auto* push = service(command, false);
  if (!push) return;
  push->setInAppMessageClickHandler([weak = weak_from_this(), id = command.callbackId()](const InAppMessageAction& action) {
    auto self = std::static_pointer_cast<OneSignalPush>(weak.lock());
    if (!self) return;
    Json record = Json::object();
    record["clickName"] = orNull(action.clickName);
    record["clickUrl"] = orNull(action.clickUrl);
    record["firstClick"] = action.firstClick;
    record["closesMessage"] = action.closesMessage;
    record["outcomes"] = entryOrNull(action.json, "outcomes");
    record["tags"] = entryOrNull(action.json, "tags");
    self->successCallback(id, record);
  });
}

void OneSignalPush::setInAppMessageLifecycleHandler(const HLVInvokedUrlCommand& command) {
  auto* push = service(command, false);
  if (!push) return;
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
    if (id && *id) self->successCallback(*id, message);
  });
}

void OneSignalPush::setOnWillDisplayInAppMessageHandler(const HLVInvokedUrlCommand& command) {
  willDisplayId_ = command.callbackId();
}
void OneSignalPush::setOnDidDisplayInAppMessageHandler(const HLVInvokedUrlCommand& command) {
  didDisplayId_ = command.callbackId();
}
void OneSignalPush::setOnWillDismissInAppMessageHandler(const HLVInvokedUrlCommand& command) {
  willDismissId_ = command.callbackId();
}
void OneSignalPush::setOnDidDismissInAppMessageHandler(const HLVInvokedUrlCommand& command) {
  didDismissId_ = command.callbackId();
}

void OneSignalPush::addTriggers(const HLVInvokedUrlCommand& command) {
  auto* push = service(command, false);
  if (!push) return;
  const Json triggers = command.argumentAtIndex(0);
  if (!triggers.is_object()) return refuse(command, "argument 0 is not a record of triggers", false);
  push->addTriggers(triggers);
}

void OneSignalPush::removeTriggersForKeys(const HLVInvokedUrlCommand& command) {
  auto* push = service(command, false);
  if (!push) return;
  const Json keys = command.argumentAtIndex(0);
  if (!keys.is_array()) return refuse(command, "argument 0 is not a list of keys", false);
  std::vector<std::string> names;
  for (const Json& key : keys) {
    if (key.is_string()) names.push_back(key.get<std::string>());
  }
  if (names.size() != keys.size()) refuse(command, "a trigger key that is not a string is left out", false);
  push->removeTriggersForKeys(names);
}

void OneSignalPush::getTriggerValueForKey(const HLVInvokedUrlCommand& command) {
  auto* push = service(command, true);
  const auto key = push ? stringArgument(command, 0, true) : std::nullopt;
  if (!key) return;
  successCallback(command.callbackId(), Json{{"value", push->triggerValue(*key)}});
}

void OneSignalPush::pauseInAppMessages(const HLVInvokedUrlCommand& command) {
  if (auto* push = service(command, false)) push->pauseInAppMessages(boolArgument(command, 0));
}

void OneSignalPush::sendOutcome(const HLVInvokedUrlCommand& command) {
  auto* push = service(command, true);
  const auto name = push ? stringArgument(command, 0, true) : std::nullopt;
  if (name) push->sendOutcome(*name, okRecord(command.callbackId()));
}

void OneSignalPush::sendUniqueOutcome(const HLVInvokedUrlCommand& command) {
  auto* push = service(command, true);
  const auto name = push ? stringArgument(command, 0, true) : std::nullopt;
  if (name) push->sendUniqueOutcome(*name, okRecord(command.callbackId()));
}

void OneSignalPush::sendOutcomeWithValue(const HLVInvokedUrlCommand& command) {
  auto* push = service(command, true);
  const auto name = push ? stringArgument(command, 0, true) : std::nullopt;
  if (!name) return;
  const Json value = command.argumentAtIndex(1);
  if (!value.is_number()) return refuse(command, "argument 1 is not a number", true);
  push->sendOutcomeWithValue(*name, value.get<double>(), okRecord(command.callbackId()));
}

void OneSignalPush::promptLocation(const HLVInvokedUrlCommand& command) {
  if (auto* push = service(command, false)) push->promptLocation();
}

void OneSignalPush::setLocationShared(const HLVInvokedUrlCommand& command) {
  if (auto* push = service(command, false)) push->setLocationShared(boolArgument(command, 0));
}

void OneSignalPush::isLocationShared(const HLVInvokedUrlCommand& command) {
  if (auto* push = service(command, true)) successCallback(command.callbackId(), Json{{"value", push->isLocationShared()}});
}

void OneSignalPush::enterLiveActivity(const HLVInvokedUrlCommand& command) {
  failureCallback(command.callbackId(), Json{{"error", kNoLiveActivities}});
}

void OneSignalPush::exitLiveActivity(const HLVInvokedUrlCommand& command) {
  failureCallback(command.callbackId(), Json{{"error", kNoLiveActivities}});
}

}  // namespace halvane
