#pragma once
// "OneSignalPush": the page's push notifications, over the HLVPushService
// the host provides (see HLVPushService.h for its records).
//
// Every result carries the keep-callback flag, one-shot answers included,
// and nothing is delivered before the first "init" (it captures the command
// delegate). Event streams (foreground and opened notifications, the four
// observers, the four in-app lifecycle events) go to the callback id of the
// latest command that subscribed to them. One-shot requests ("getTags",
// "setEmail", "postNotification", ...) answer their own command, so two
// overlapping requests each get their own answer.
//
// Foreground display: each offered notification waits, under its id, for
// "completeNotification" [id, display]; the pending completions are kept
// from the plugin's creation on and survive a second "init", so one offered
// before "init" can still be completed. An unknown id writes one line at
// log level 2.
//
// An opened notification is held until it was delivered: one opened before
// "init" reaches the page when "init" runs.
//
// Arguments of a wrong kind are logged; an action that answers answers
// ERROR {"error": text} instead, the others do nothing. Without a push
// service every answering action fails the same way.
//
// Thread rule: main thread (the service calls back on the main thread).
#include "HLVHostEnvironment.h"
#include "HLVCall.h"
#include "HLVPlugin.h"
#include "HLVPushService.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace halvane {

class HLVCommandDelegate;

// Starts the push service: wrapper type "halvane", the app id (none at
// launch), then start with the launch options. Run by the launch hook at
// process start and again by "init".
void initPushService(HLVPushService& service, const Json& launchOptions, const std::optional<std::string>& appId);

// {"from": from, "to": to} with `oldKey` moved to `newKey` in both.
Json renameStateChangesKey(const Json& from, const Json& to, const std::string& oldKey, const std::string& newKey);

class OneSignalPush : public HLVPlugin, public HLVHostEnvironmentUser {
 public:
  void setHostEnvironment(const HLVHostEnvironment& environment) override;

  void init(HLVCall call);
  void setNotificationWillShowInForegroundHandler(HLVCall call);
  void setNotificationOpenedHandler(HLVCall call);
  void completeNotification(HLVCall call);
  void setProvidesNotificationSettingsView(HLVCall call);
  void getDeviceState(HLVCall call);
  void setLanguage(HLVCall call);
  void setLogLevel(HLVCall call);
  void setLaunchURLsInApp(HLVCall call);
  void disablePush(HLVCall call);

  void addPermissionObserver(HLVCall call);
  void addSubscriptionObserver(HLVCall call);
  void addEmailSubscriptionObserver(HLVCall call);
  void addSMSSubscriptionObserver(HLVCall call);

  void getTags(HLVCall call);
  void sendTags(HLVCall call);
  void deleteTags(HLVCall call);
  void promptForPushNotificationsWithUserResponse(HLVCall call);
  void registerForProvisionalAuthorization(HLVCall call);
  void postNotification(HLVCall call);
  void acceptAndIgnore(HLVCall call);

  void userProvidedPrivacyConsent(HLVCall call);
  void requiresUserPrivacyConsent(HLVCall call);
  void setRequiresUserPrivacyConsent(HLVCall call);
  void provideUserConsent(HLVCall call);
  void setEmail(HLVCall call);
  void setUnauthenticatedEmail(HLVCall call);
  void logoutEmail(HLVCall call);
  void setSMSNumber(HLVCall call);
  void setUnauthenticatedSMSNumber(HLVCall call);
  void logoutSMSNumber(HLVCall call);
  void setExternalUserId(HLVCall call);
  void removeExternalUserId(HLVCall call);

  void setInAppMessageClickHandler(HLVCall call);
  void setInAppMessageLifecycleHandler(HLVCall call);
  void setOnWillDisplayInAppMessageHandler(HLVCall call);
  void setOnDidDisplayInAppMessageHandler(HLVCall call);
  void setOnWillDismissInAppMessageHandler(HLVCall call);
  void setOnDidDismissInAppMessageHandler(HLVCall call);
  void addTriggers(HLVCall call);
  void removeTriggersForKeys(HLVCall call);
  void getTriggerValueForKey(HLVCall call);
  void pauseInAppMessages(HLVCall call);
  void sendOutcome(HLVCall call);
  void sendUniqueOutcome(HLVCall call);
  void sendOutcomeWithValue(HLVCall call);
  void promptLocation(HLVCall call);
  void setLocationShared(HLVCall call);
  void isLocationShared(HLVCall call);
  void enterLiveActivity(HLVCall call);
  void exitLiveActivity(HLVCall call);

  // How many foreground notifications wait for "completeNotification".
  std::size_t pendingCompletions() const { return completions_.size(); }

 private:
  // A page callback kept for later answers. Every answer of this plugin is
  // an event: the page's callbacks stay for more.
  using CallbackId = std::shared_ptr<HLVCall>;

  // Answers go out only once "init" has run.
  void successCallback(HLVCall& call, const std::optional<Json>& record);
  void successCallback(const CallbackId& call, const std::optional<Json>& record);
  void successCallbackBoolean(HLVCall& call, bool flag);
  void failureCallback(HLVCall& call, const Json& record);
  // Refuses a wrong argument: logged, and ERROR {"error": why} when `answer`.
  void refuse(HLVCall& call, const std::string& why, bool answer);
  // The string at `index`, none (refused) when it is missing or not a string.
  std::optional<std::string> stringArgument(HLVCall& call, std::size_t index, bool answer);
  // The boolean at `index`; missing or null is false, another kind is logged and false.
  bool boolArgument(HLVCall& call, std::size_t index);
  // The service, or none after answering "No push service" when `answer`.
  HLVPushService* service(HLVCall& call, bool answer);

  void processNotificationWillShowInForeground(const PushNotification& notification);
  void processNotificationOpened();
  void answerEmail(HLVCall call, std::optional<std::string> email,
                   std::optional<std::string> hash, bool logout);
  void answerSMS(HLVCall call, std::optional<std::string> number,
                 std::optional<std::string> hash, bool logout);
  HLVPushService::Success okRecord(const CallbackId& id);
  HLVPushService::Success okEmpty(const CallbackId& id);
  HLVPushService::Failure errorUserInfo(const CallbackId& id);

  std::shared_ptr<HLVPushService> service_;
  std::weak_ptr<HLVCommandDelegate> delegate_;  // set by "init"
  bool initialized_ = false;
  std::optional<PushOpenResult> actionNotification_;

  std::map<std::string, PushNotification> receivedNotifications_;
  std::map<std::string, HLVPushService::Completion> completions_;

  CallbackId foregroundId_, openedId_, permissionId_, subscriptionId_, emailId_, smsId_;
  CallbackId willDisplayId_, didDisplayId_, willDismissId_, didDismissId_;
};

}  // namespace halvane
