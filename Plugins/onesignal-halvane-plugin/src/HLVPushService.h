#pragma once
// The push service the "OneSignalPush" bridge drives: start-up, notification
// handlers, permission and subscription observers, tags, identities, in-app
// messages, outcomes, location and consent. The bridge only converts page
// commands into these calls and their answers into results.
//
// Records (JSON, keys in this order):
// - notification: {"notificationId", "title", "body", "additionalData",
//   "launchURL", "actionButtons": [{"id", "text"}], "rawPayload"}; handed
//   over as its JSON text (PushNotification::json).
// - open result: {"notification": <notification>, "action": {"type": 0
//   (opened) | 1 (button), "actionID": button id or null}}, as JSON text.
// - device state: {"hasNotificationPermission", "isPushDisabled",
//   "isSubscribed", "notificationPermissionStatus" (0..3), "userId",
//   "pushToken", "emailUserId", "emailAddress", "isEmailSubscribed",
//   "smsUserId", "smsNumber", "isSMSSubscribed", "externalUserId"}.
// - permission change: {"from": {"status", "hasPrompted", "provisional"},
//   "to": {...}}; push subscription change: {"from": {"userId", "pushToken",
//   "isSubscribed", "isPushDisabled"}, "to": {...}}; e-mail and SMS changes
//   hand over both states ({"emailUserId", "emailAddress", "isSubscribed"},
//   {"smsUserId", "smsNumber", "isSubscribed"}).
// - in-app message: {"messageId", "title", "body", "buttons": [{"id",
//   "text", "url"?}]}; its click action: name, url, first click, closes
//   message, and its JSON form with "outcomes" and "tags".
// - outcome event: {"name", "session", "weight", "timestamp"}.
// - errors: a description and a user-info record.
//
// Thread rule: main thread. Every handler, observer and answer runs on the
// main thread, possibly later; each answer runs at most once.
#include "Platform/Json.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace halvane {

struct PushNotification {
  std::string notificationId;
  std::string json;  // the record as JSON text
};

struct PushOpenResult {
  std::string json;  // the record as JSON text
};

struct PushError {
  std::string description;
  Json userInfo = Json::object();
};

struct InAppMessageAction {
  std::optional<std::string> clickName;
  std::optional<std::string> clickUrl;
  bool firstClick = false;
  bool closesMessage = false;
  Json json = Json::object();  // the action's JSON form ("outcomes", "tags", ...)
};

// The four moments of an in-app message on screen.
enum class InAppLifecycleEvent { WillDisplay, DidDisplay, WillDismiss, DidDismiss };

class HLVPushService {
 public:
  using Success = std::function<void(const Json& result)>;
  using Failure = std::function<void(const PushError& error)>;
  // Ends a foreground display: the notification to show, or none to suppress it.
  using Completion = std::function<void(std::optional<PushNotification> display)>;
  using ForegroundHandler = std::function<void(const PushNotification& notification, Completion completion)>;
  using OpenedHandler = std::function<void(const PushOpenResult& result)>;
  using StateChangeObserver = std::function<void(const Json& changes)>;
  using TwoStateObserver = std::function<void(const Json& from, const Json& to)>;
  using InAppClickHandler = std::function<void(const InAppMessageAction& action)>;
  using InAppLifecycleHandler = std::function<void(InAppLifecycleEvent event, const Json& message)>;

  // Log levels: 0 none, 1 fatal, 2 error, 3 warning, 4 info, 5 debug, 6 verbose.
  enum LogLevel { None = 0, Fatal = 1, Error = 2, Warn = 3, Info = 4, Debug = 5, Verbose = 6 };

  virtual ~HLVPushService() = default;

  // Start-up: wrapper type, app id (none: not known yet), then start with
  // the launch options. Starting again with an app id completes the first
  // start; a start is never undone.
  virtual void setWrapperType(const std::string& type) = 0;
  virtual void setAppId(const std::optional<std::string>& appId) = 0;
  virtual void start(const Json& launchOptions) = 0;

  virtual void setForegroundHandler(ForegroundHandler handler) = 0;
  virtual void setOpenedHandler(OpenedHandler handler) = 0;
  virtual void setProvidesNotificationSettingsView(bool provides) = 0;
  virtual void setLaunchURLsInApp(bool inApp) = 0;
  virtual Json deviceState() = 0;
  virtual void setLanguage(const std::string& code, Success success, Failure failure) = 0;
  virtual void setLogLevel(int logLevel, int visualLevel) = 0;
  // Writes a line through the service's logger when `level` is within its log level.
  virtual void log(int level, const std::string& message) = 0;
  virtual void disablePush(bool disable) = 0;

  virtual void addPermissionObserver(StateChangeObserver observer) = 0;
  virtual void addSubscriptionObserver(StateChangeObserver observer) = 0;
  virtual void addEmailSubscriptionObserver(TwoStateObserver observer) = 0;
  virtual void addSMSSubscriptionObserver(TwoStateObserver observer) = 0;

  virtual void getTags(Success success) = 0;
  virtual void sendTags(const Json& tags) = 0;
  virtual void deleteTags(const std::vector<std::string>& keys) = 0;
  virtual void promptForPushNotifications(bool fallbackToSettings, std::function<void(bool accepted)> response) = 0;
  virtual void registerForProvisionalAuthorization(std::function<void(bool accepted)> response) = 0;
  virtual void postNotification(const Json& notification, Success success, Failure failure) = 0;

  virtual bool requiresUserPrivacyConsent() = 0;
  virtual void setRequiresUserPrivacyConsent(bool required) = 0;
  virtual void consentGranted(bool granted) = 0;

  virtual void setEmail(const std::string& email, const std::optional<std::string>& authHash, Success success,
                        Failure failure) = 0;
  virtual void logoutEmail(Success success, Failure failure) = 0;
  virtual void setSMSNumber(const std::string& number, const std::optional<std::string>& authHash, Success success,
                            Failure failure) = 0;
  virtual void logoutSMSNumber(Success success, Failure failure) = 0;
  virtual void setExternalUserId(const std::string& id, const std::optional<std::string>& authHash, Success success,
                                 Failure failure) = 0;
  virtual void removeExternalUserId(Success success, Failure failure) = 0;

  virtual void setInAppMessageClickHandler(InAppClickHandler handler) = 0;
  virtual void setInAppMessageLifecycleHandler(InAppLifecycleHandler handler) = 0;
  virtual void addTriggers(const Json& triggers) = 0;
  virtual void removeTriggersForKeys(const std::vector<std::string>& keys) = 0;
  // The trigger's value, or null.
  virtual Json triggerValue(const std::string& key) = 0;
  virtual void pauseInAppMessages(bool pause) = 0;

  virtual void sendOutcome(const std::string& name, Success success) = 0;
  virtual void sendUniqueOutcome(const std::string& name, Success success) = 0;
  virtual void sendOutcomeWithValue(const std::string& name, double value, Success success) = 0;

  virtual void promptLocation() = 0;
  virtual void setLocationShared(bool shared) = 0;
  virtual bool isLocationShared() = 0;
};

}  // namespace halvane
