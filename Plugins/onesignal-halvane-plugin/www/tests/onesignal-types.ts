// Compiled with tsc --strict (no output) by the plugin_onesignal_types test: the
// way apps use halvane.plugins.OneSignal type-checks against onesignal.d.ts.
/// <reference path="../../../../HalvaneLib/www/halvane.d.ts" />
/// <reference path="../onesignal.d.ts" />
const push: HalvaneOneSignal = halvane.plugins.OneSignal;
const failed = (error: OneSignalError) => console.error(error['error']);

push.setAppId('5eb5a37e-b458-11e3-ac11-000c2940e62c');
push.setLogLevel(6, 0);
push.setNotificationWillShowInForegroundHandler((event) => {
  const notification = event.getNotification();
  if (notification.additionalData['silent']) event.complete(); else event.complete(event.notification);
});
push.setNotificationOpenedHandler(({ notification, action }) => {
  console.log(notification.title, notification.body, notification.launchURL, notification.actionButtons[0]?.text,
              notification.rawPayload, action.type === 1 ? action.actionID : 'opened');
});
push.completeNotification('n-1', false);
push.setProvidesNotificationSettingsView(false);
push.getDeviceState((state) => console.log(state.userId, state.isSubscribed, state.notificationPermissionStatus,
                                           state.emailAddress, state.smsNumber, state.externalUserId));
push.setLanguage('de', () => undefined, failed);
push.setLaunchURLsInApp(true);
push.disablePush(false);

push.addPermissionObserver(({ from, to }) => console.log(from.status, to.status, to.hasPrompted, to.provisional));
push.addSubscriptionObserver((change) => console.log(change.to.userId, change.to.pushToken, change.from.isSubscribed));
push.addEmailSubscriptionObserver((change) => console.log(change.to.emailAddress, change.to.isEmailSubscribed));
push.addSMSSubscriptionObserver((change) => console.log(change.to.smsNumber, change.to.isSMSSubscribed));

push.getTags((tags) => console.log(tags['level']?.length));
push.sendTag('level', '3');
push.sendTags({ level: 4, vip: true, old: null, name: 'a' });
push.deleteTag('old');
push.deleteTags(['a', 'b']);
push.promptForPushNotificationsWithUserResponse((accepted: boolean) => console.log(accepted));
push.promptForPushNotificationsWithUserResponse(true, (accepted) => console.log(accepted));
push.registerForProvisionalAuthorization((accepted: boolean) => console.log(accepted));
push.postNotification({ contents: { en: 'hi' } }, (result) => console.log(result['id']), failed);
push.clearOneSignalNotifications();
push.unsubscribeWhenNotificationsAreDisabled(true);
push.removeNotification(7);
push.removeGroupedNotifications('news');

push.userProvidedPrivacyConsent((provided: boolean) => console.log(provided));
push.requiresUserPrivacyConsent((required: boolean) => { if (required) push.provideUserConsent(true); });
push.setRequiresUserPrivacyConsent(true);

push.setEmail('a@b.c', () => console.log('set'), failed);
push.setEmail('a@b.c', 'hash', () => console.log('set'), failed);
push.logoutEmail(() => undefined, failed);
push.setSMSNumber('+4912', (result) => console.log(result), failed);
push.setSMSNumber('+4912', 'hash', undefined, failed);
push.logoutSMSNumber((result) => console.log(result));
push.setExternalUserId('user-1', (result) => console.log(result['push']));
push.setExternalUserId('user-1', 'hash', (result) => console.log(result));
push.removeExternalUserId();

push.setInAppMessageClickHandler((click) => console.log(click.clickName, click.clickUrl, click.firstClick, click.tags));
push.setInAppMessageLifecycleHandler({
  onWillDisplayInAppMessage: (message) => console.log(message.messageId, message.buttons.length),
  onDidDismissInAppMessage: (message) => console.log(message.title),
});
push.addTrigger('level', 3);
push.addTriggers({ level: 4, seen: true });
push.removeTriggerForKey('seen');
push.removeTriggersForKeys(['level']);
push.getTriggerValueForKey('level', (value: unknown) => console.log(value));
push.pauseInAppMessages(false);

push.sendOutcome('click', (event) => console.log(event.name, event.weight, event.timestamp, event.session));
push.sendUniqueOutcome('first', (event) => console.log(event?.name ?? 'counted already'));
push.sendOutcomeWithValue('buy', 9.5, (event) => console.log(event.weight));
push.promptLocation();
push.setLocationShared(false);
push.isLocationShared((shared: boolean) => console.log(shared));
push.enterLiveActivity('a-1', 'token', undefined, failed);
push.exitLiveActivity('a-1', () => undefined, failed);

// Misuse the declarations must refuse.
// @ts-expect-error: the app id is required
push.setAppId();
// @ts-expect-error: the outcome value is a number
push.sendOutcomeWithValue('buy', '9.5');
// @ts-expect-error: with an undefined hash the success callback would become the failure one
push.setEmail('a@b.c', undefined, () => console.log('set'), failed);
// @ts-expect-error: a unique outcome may answer without an event
push.sendUniqueOutcome('first', (event: OneSignalOutcomeEvent) => console.log(event.name));
// @ts-expect-error: permission statuses are 0 to 3
const permission: OneSignalPermissionStatus = 4;
console.log(permission);
