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
#include "HLVInvokedUrlCommand.h"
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

  void init(const HLVInvokedUrlCommand& command);
  void setNotificationWillShowInForegroundHandler(const HLVInvokedUrlCommand& command);
  void setNotificationOpenedHandler(const HLVInvokedUrlCommand& command);
  void completeNotification(const HLVInvokedUrlCommand& command);
  void setProvidesNotificationSettingsView(const HLVInvokedUrlCommand& command);
  void getDeviceState(const HLVInvokedUrlCommand& command);
  void setLanguage(const HLVInvokedUrlCommand& command);
  void setLogLevel(const HLVInvokedUrlCommand& command);
  void setLaunchURLsInApp(const HLVInvokedUrlCommand& command);
  void disablePush(const HLVInvokedUrlCommand& command);

  void addPermissionObserver(const HLVInvokedUrlCommand& command);
  void addSubscriptionObserver(const HLVInvokedUrlCommand& command);
  void addEmailSubscriptionObserver(const HLVInvokedUrlCommand& command);
  void addSMSSubscriptionObserver(const HLVInvokedUrlCommand& command);

  void getTags(const HLVInvokedUrlCommand& command);
  void sendTags(const HLVInvokedUrlCommand& command);
  void deleteTags(const HLVInvokedUrlCommand& command);
  void promptForPushNotificationsWithUserResponse(const HLVInvokedUrlCommand& command);
  void registerForProvisionalAuthorization(const HLVInvokedUrlCommand& command);
  void postNotification(const HLVInvokedUrlCommand& command);
  void acceptAndIgnore(const HLVInvokedUrlCommand& command);

  void userProvidedPrivacyConsent(const HLVInvokedUrlCommand& command);
  void requiresUserPrivacyConsent(const HLVInvokedUrlCommand& command);
  void setRequiresUserPrivacyConsent(const HLVInvokedUrlCommand& command);
  void provideUserConsent(const HLVInvokedUrlCommand& command);
  void setEmail(const HLVInvokedUrlCommand& command);
  void setUnauthenticatedEmail(const HLVInvokedUrlCommand& command);
  void logoutEmail(const HLVInvokedUrlCommand& command);
  void setSMSNumber(const HLVInvokedUrlCommand& command);
  void setUnauthenticatedSMSNumber(const HLVInvokedUrlCommand& command);
  void logoutSMSNumber(const HLVInvokedUrlCommand& command);
  void setExternalUserId(const HLVInvokedUrlCommand& command);
  void removeExternalUserId(const HLVInvokedUrlCommand& command);

  void setInAppMessageClickHandler(const HLVInvokedUrlCommand& command);
  void setInAppMessageLifecycleHandler(const HLVInvokedUrlCommand& command);
  void setOnWillDisplayInAppMessageHandler(const HLVInvokedUrlCommand& command);
  void setOnDidDisplayInAppMessageHandler(const HLVInvokedUrlCommand& command);
  void setOnWillDismissInAppMessageHandler(const HLVInvokedUrlCommand& command);
  void setOnDidDismissInAppMessageHandler(const HLVInvokedUrlCommand& command);
  void addTriggers(const HLVInvokedUrlCommand& command);
  void removeTriggersForKeys(const HLVInvokedUrlCommand& command);
  void getTriggerValueForKey(const HLVInvokedUrlCommand& command);
  void pauseInAppMessages(const HLVInvokedUrlCommand& command);
  void sendOutcome(const HLVInvokedUrlCommand& command);
  void sendUniqueOutcome(const HLVInvokedUrlCommand& command);
  void sendOutcomeWithValue(const HLVInvokedUrlCommand& command);
  void promptLocation(const HLVInvokedUrlCommand& command);
  void setLocationShared(const HLVInvokedUrlCommand& command);
  void isLocationShared(const HLVInvokedUrlCommand& command);
  void enterLiveActivity(const HLVInvokedUrlCommand& command);
  void exitLiveActivity(const HLVInvokedUrlCommand& command);

  // How many foreground notifications wait for "completeNotification".
  std::size_t pendingCompletions() const { return completions_.size(); }

 private:
  using CallbackId = std::optional<std::string>;

  void successCallback(const CallbackId& id, const std::optional<Json>& record);
  void successCallbackBoolean(const CallbackId& id, bool flag);
  void failureCallback(const CallbackId& id, const Json& record);
  // Refuses a wrong argument: logged, and ERROR {"error": why} when `answer`.
  void refuse(const HLVInvokedUrlCommand& command, const std::string& why, bool answer);
  // The string at `index`, none (refused) when it is missing or not a string.
  std::optional<std::string> stringArgument(const HLVInvokedUrlCommand& command, std::size_t index, bool answer);
  // The boolean at `index`; missing or null is false, another kind is logged and false.
  bool boolArgument(const HLVInvokedUrlCommand& command, std::size_t index);
  // The service, or none after answering "No push service" when `answer`.
  HLVPushService* service(const HLVInvokedUrlCommand& command, bool answer);

  void processNotificationWillShowInForeground(const PushNotification& notification);
  void processNotificationOpened();
  void answerEmail(const HLVInvokedUrlCommand& command, std::optional<std::string> email,
                   std::optional<std::string> hash, bool logout);
  void answerSMS(const HLVInvokedUrlCommand& command, std::optional<std::string> number,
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
