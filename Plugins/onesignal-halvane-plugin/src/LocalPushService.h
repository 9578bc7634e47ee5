#pragma once
// The push service of this desktop: an HLVPushService with the app's push
// state kept in its user defaults (under kPushStateKey), the host's
// notification permission, notifications on the desktop (PushDisplay),
// in-app messages as a native panel (InAppPresenter) and messages arriving
// through receive() from the transports (the "push" outside-event verb that
// `halvane push` reaches, and the subscription stream).
//
// Delivery of one message (receive): a message id seen before is dropped;
// an in-app message is queued and shown when its triggers match and
// messages are not paused; a notification needs the permission (authorized
// or provisional), else nothing shows. While the app is in the foreground
// (its window not minimised or hidden) and a foreground handler is set, the
// handler decides; a handler that never answers does not lose the
// notification: it is shown after the time limit (with a log line). In the
// background it is shown at once. A click raises the window and reaches the
// opened handler; one that comes before a handler is set waits for it.
//
// promptLocation asks the desktop's location service (LocationSource:
// GeoClue) for a location; "locationPermission" in the state
// records whether one came ("authorized") or not ("denied").
//
// Thread rule: main thread (receive() too; transports post to it).
#include "HLVHostEnvironment.h"
#include "HLVPushService.h"
#include "InAppPresenter.h"
#include "Platform/EventVerbs.h"
#include "Platform/LocationSource.h"
#include "Platform/NotificationCenter.h"
#include "Platform/NotificationPermission.h"
#include "Platform/UserDefaults.h"
#include "NtfyStream.h"
#include "PushDisplay.h"

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace halvane {

inline constexpr const char* kPushStateKey = "HLVPushState";

// 32 lower-case hex digits from the system's entropy source (128 bits).
std::string randomHexId();
// A random (version 4) UUID, lower case.
std::string randomUUID();

// The notification record of a message ({"id", "title", "body", "data",
// "url", "buttons": [{"id", "text"}]}); see HLVPushService.h.
Json notificationRecordFor(const Json& message);

// The ntfy topic of one subscriber: the app id (letters, digits, "-" and
// "_" kept, at most 31 characters), "_", and the subscription id's hex digits.
std::string pushTopicFor(const std::string& appId, const std::string& subscriptionId);

// A message of the subscription stream as a message of this service: a body
// holding our envelope {"halvane-push": {...}} is that record; any other body
// becomes the text (the stream's title, the title). The stream's id is the
// message id unless the record has its own.
std::optional<Json> messageFromStream(const Json& streamed);

struct LocalPushServiceOptions {
  std::chrono::milliseconds foregroundTimeLimit{25000};
  // The push server (preference "PushServer"): https, or http on a loopback
  // host; empty: no subscription, and postNotification has nowhere to go.
  std::string server;
  std::optional<std::string> token;  // preference "PushServerToken"
  std::chrono::milliseconds firstBackoff{500};
  std::chrono::milliseconds maxBackoff{30000};
};

class LocalPushService final : public HLVPushService, public std::enable_shared_from_this<LocalPushService> {
 public:
  LocalPushService(const HLVHostEnvironment& environment, std::shared_ptr<PushDisplay> display,
                   std::shared_ptr<InAppPresenter> inApp, LocalPushServiceOptions options = {});
  ~LocalPushService() override;

  // One message from a transport; answers false (and does nothing) for a
  // message id seen before or a message that is not a record.
  bool receive(const Json& message);
  // A click on a shown notification ("" for the notification itself).
  void activate(const std::string& notificationId, const std::string& buttonId);
  bool started() const { return started_; }
  // Whether the subscription stream runs (a server, an app id, consent).
  bool subscribed() const { return stream_ != nullptr; }
  std::string topic() const;
  // The persisted state (for tests and `ui-state`).
  Json state() const { return state_; }

  void setWrapperType(const std::string& type) override;
  void setAppId(const std::optional<std::string>& appId) override;
  void start(const Json& launchOptions) override;
  void setForegroundHandler(ForegroundHandler handler) override;
  void setOpenedHandler(OpenedHandler handler) override;
  void setProvidesNotificationSettingsView(bool provides) override;
  void setLaunchURLsInApp(bool inApp) override;
  Json deviceState() override;
  void setLanguage(const std::string& code, Success success, Failure failure) override;
  void setLogLevel(int logLevel, int visualLevel) override;
  void log(int level, const std::string& message) override;
  void disablePush(bool disable) override;
  void addPermissionObserver(StateChangeObserver observer) override;
  void addSubscriptionObserver(StateChangeObserver observer) override;
  void addEmailSubscriptionObserver(TwoStateObserver observer) override;
  void addSMSSubscriptionObserver(TwoStateObserver observer) override;
  void getTags(Success success) override;
  void sendTags(const Json& tags) override;
  void deleteTags(const std::vector<std::string>& keys) override;
  void promptForPushNotifications(bool fallbackToSettings, std::function<void(bool accepted)> response) override;
  void registerForProvisionalAuthorization(std::function<void(bool accepted)> response) override;
  void postNotification(const Json& notification, Success success, Failure failure) override;
  bool requiresUserPrivacyConsent() override;
  void setRequiresUserPrivacyConsent(bool required) override;
  void consentGranted(bool granted) override;
  void setEmail(const std::string& email, const std::optional<std::string>& authHash, Success success,
                Failure failure) override;
  void logoutEmail(Success success, Failure failure) override;
  void setSMSNumber(const std::string& number, const std::optional<std::string>& authHash, Success success,
                    Failure failure) override;
  void logoutSMSNumber(Success success, Failure failure) override;
  void setExternalUserId(const std::string& id, const std::optional<std::string>& authHash, Success success,
                         Failure failure) override;
  void removeExternalUserId(Success success, Failure failure) override;
  void setInAppMessageClickHandler(InAppClickHandler handler) override;
  void setInAppMessageLifecycleHandler(InAppLifecycleHandler handler) override;
  void addTriggers(const Json& triggers) override;
  void removeTriggersForKeys(const std::vector<std::string>& keys) override;
  Json triggerValue(const std::string& key) override;
  void pauseInAppMessages(bool pause) override;
  void sendOutcome(const std::string& name, Success success) override;
  void sendUniqueOutcome(const std::string& name, Success success) override;
  void sendOutcomeWithValue(const std::string& name, double value, Success success) override;
  void promptLocation() override;
  void setLocationShared(bool shared) override;
  bool isLocationShared() override;

 private:
  void save();
  Json permissionState(const NotificationSettings& settings) const;
  Json subscriptionState() const;
  Json subscriptionStateFor(int authorization) const;
  Json emailState() const;
  Json smsState() const;
  bool permitted() const;
  void subscriptionMayHaveChanged(const Json& before);
  void show(const Json& record);
  bool displayReady();
  void deliverNotification(const Json& record);
  void showNextInAppMessage();
  bool triggersMatch(const Json& message) const;
  Json outcome(const std::string& name, double weight);
  void updateSubscription();
  template <typename F>
  void later(F&& task);

  HLVHostEnvironment environment_;
  std::shared_ptr<UserDefaults> defaults_;
  std::shared_ptr<NotificationPermission> permission_;
  std::shared_ptr<PushDisplay> display_;
  std::shared_ptr<InAppPresenter> inApp_;
  LocalPushServiceOptions options_;
  Json state_ = Json::object();
  bool started_ = false;
  bool background_ = false;
  bool activationSet_ = false;
  std::optional<std::string> appId_;
  int permissionObserverId_ = 0;
  NotificationSettings lastSettings_;

  ForegroundHandler foreground_;
  OpenedHandler opened_;
  std::deque<PushOpenResult> heldOpens_;
  std::map<std::string, Json> shown_;  // notification id → record, for clicks
  std::vector<StateChangeObserver> permissionObservers_, subscriptionObservers_;
  std::vector<TwoStateObserver> emailObservers_, smsObservers_;
  InAppClickHandler inAppClick_;
  InAppLifecycleHandler inAppLifecycle_;
  std::deque<Json> inAppQueue_;
  std::optional<Json> inAppShowing_;
  std::vector<NotificationCenter::Observation> lifecycle_;
  EventVerbs::Registration pushVerb_;
  std::unique_ptr<NtfyStream> stream_;
  std::shared_ptr<LocationSource> locationSource_;  // while promptLocation asks
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvane
