// halvane.plugins.OneSignal: push notifications on the desktop (service "OneSignalPush").
// Handlers stay registered: every native answer keeps its callback.

/** A notification as the push service delivers it. */
interface OneSignalNotification {
  notificationId: string;
  title: string;
  /** Shown literally (markup is escaped). */
  body: string;
  additionalData: Record<string, unknown>;
  launchURL: string | null;
  actionButtons: { id: string; text: string }[];
  /** The message as it arrived. */
  rawPayload: Record<string, unknown>;
}

interface OneSignalForegroundEvent {
  notification: OneSignalNotification;
  getNotification(): OneSignalNotification;
  /** Shows the notification, or suppresses it when given nothing. Once per event. */
  complete(notification?: OneSignalNotification | null): void;
}

interface OneSignalOpenedResult {
  notification: OneSignalNotification;
  /** type 0: the notification itself; 1: one of its buttons. */
  action: { type: 0 | 1; actionID: string | null };
}

/** 0 not determined, 1 denied, 2 authorized, 3 provisional. */
type OneSignalPermissionStatus = 0 | 1 | 2 | 3;

interface OneSignalPermissionState { status: OneSignalPermissionStatus; hasPrompted: boolean; provisional: boolean }
interface OneSignalPushSubscriptionState { userId: string; pushToken: string; isSubscribed: boolean; isPushDisabled: boolean }
interface OneSignalEmailState { emailUserId: string | null; emailAddress: string | null; isEmailSubscribed: boolean }
interface OneSignalSMSState { smsUserId: string | null; smsNumber: string | null; isSMSSubscribed: boolean }
interface OneSignalChange<T> { from: T; to: T }

interface OneSignalDeviceState {
  hasNotificationPermission: boolean;
  isPushDisabled: boolean;
  isSubscribed: boolean;
  notificationPermissionStatus: OneSignalPermissionStatus;
  /** The subscription id: a random UUID, kept per app. */
  userId: string;
  pushToken: string;
  emailUserId: string | null;
  emailAddress: string | null;
  isEmailSubscribed: boolean;
  smsUserId: string | null;
  smsNumber: string | null;
  isSMSSubscribed: boolean;
  externalUserId: string | null;
}

interface OneSignalInAppMessage {
  messageId: string;
  title: string;
  body: string;
  buttons: { id: string; text: string; url?: string }[];
}

/** Keys in this order. */
interface OneSignalInAppClick {
  clickName: string | null;
  clickUrl: string | null;
  firstClick: boolean;
  closesMessage: boolean;
  outcomes: unknown[] | null;
  tags: Record<string, unknown> | null;
}

interface OneSignalOutcomeEvent { name: string; session: string; weight: number; timestamp: number }

/** Failures: the service's error record, e.g. {"error": "..."}; postNotification without an answer: {"error": "HTTP no response error"}. */
type OneSignalError = Record<string, unknown>;

interface HalvaneOneSignal {
  /** Starts the service with the app id; nothing reaches the page before. */
  setAppId(appId: string): void;
  setNotificationWillShowInForegroundHandler(handler: (event: OneSignalForegroundEvent) => void): void;
  setNotificationOpenedHandler(handler: (result: OneSignalOpenedResult) => void): void;
  completeNotification(notificationId: string, shown: boolean): void;
  setProvidesNotificationSettingsView(flag: boolean): void;
  getDeviceState(handler: (state: OneSignalDeviceState) => void): void;
  setLanguage(code: string, success?: () => void, failure?: (error: OneSignalError) => void): void;
  /** 0 none … 6 verbose. */
  setLogLevel(logLevel: number, visualLevel: number): void;
  setLaunchURLsInApp(flag: boolean): void;
  disablePush(disable: boolean): void;

  addPermissionObserver(observer: (change: OneSignalChange<OneSignalPermissionState>) => void): void;
  addSubscriptionObserver(observer: (change: OneSignalChange<OneSignalPushSubscriptionState>) => void): void;
  addEmailSubscriptionObserver(observer: (change: OneSignalChange<OneSignalEmailState>) => void): void;
  addSMSSubscriptionObserver(observer: (change: OneSignalChange<OneSignalSMSState>) => void): void;

  getTags(handler: (tags: Record<string, string>) => void): void;
  sendTag(key: string, value: string): void;
  /** An empty value removes the tag. */
  sendTags(tags: Record<string, string | number | boolean | null>): void;
  deleteTag(key: string): void;
  deleteTags(keys: string[]): void;
  /** Asks once, in a dialog; later answers come from the stored choice. */
  promptForPushNotificationsWithUserResponse(handler: (accepted: boolean) => void): void;
  promptForPushNotificationsWithUserResponse(fallbackToSettings: boolean, handler: (accepted: boolean) => void): void;
  registerForProvisionalAuthorization(handler: (accepted: boolean) => void): void;
  postNotification(notification: Record<string, unknown>, success?: (result: Record<string, unknown>) => void,
                   failure?: (error: OneSignalError) => void): void;
  clearOneSignalNotifications(): void;
  unsubscribeWhenNotificationsAreDisabled(flag: boolean): void;
  removeNotification(id: number): void;
  removeGroupedNotifications(group: string): void;

  userProvidedPrivacyConsent(handler: (provided: boolean) => void): void;
  /** True while consent is required and not yet given. */
  requiresUserPrivacyConsent(handler: (required: boolean) => void): void;
  setRequiresUserPrivacyConsent(required: boolean): void;
  provideUserConsent(granted: boolean): void;

  /** Without a hash (a non-text second argument), the callbacks move up one place. */
  setEmail(email: string, success?: () => void, failure?: (error: OneSignalError) => void): void;
  setEmail(email: string, authHash: string, success?: () => void, failure?: (error: OneSignalError) => void): void;
  logoutEmail(success?: () => void, failure?: (error: OneSignalError) => void): void;
  setSMSNumber(number: string, success?: (result: Record<string, unknown>) => void,
               failure?: (error: OneSignalError) => void): void;
  setSMSNumber(number: string, authHash: string, success?: (result: Record<string, unknown>) => void,
               failure?: (error: OneSignalError) => void): void;
  logoutSMSNumber(success?: (result: Record<string, unknown>) => void, failure?: (error: OneSignalError) => void): void;
  setExternalUserId(externalId: string, handler?: (result: Record<string, unknown>) => void): void;
  setExternalUserId(externalId: string, authHash: string, handler?: (result: Record<string, unknown>) => void): void;
  removeExternalUserId(handler?: (result: Record<string, unknown>) => void): void;

  setInAppMessageClickHandler(handler: (click: OneSignalInAppClick) => void): void;
  setInAppMessageLifecycleHandler(handlers: {
    onWillDisplayInAppMessage?: (message: OneSignalInAppMessage) => void;
    onDidDisplayInAppMessage?: (message: OneSignalInAppMessage) => void;
    onWillDismissInAppMessage?: (message: OneSignalInAppMessage) => void;
    onDidDismissInAppMessage?: (message: OneSignalInAppMessage) => void;
  }): void;
  addTrigger(key: string, value: unknown): void;
  addTriggers(triggers: Record<string, unknown>): void;
  removeTriggerForKey(key: string): void;
  removeTriggersForKeys(keys: string[]): void;
  getTriggerValueForKey(key: string, handler: (value: unknown) => void): void;
  pauseInAppMessages(pause: boolean): void;

  sendOutcome(name: string, handler?: (event: OneSignalOutcomeEvent) => void): void;
  /** A second unique outcome of the same name answers without an event. */
  sendUniqueOutcome(name: string, handler?: (event: OneSignalOutcomeEvent | undefined) => void): void;
  sendOutcomeWithValue(name: string, value: number, handler?: (event: OneSignalOutcomeEvent) => void): void;

  promptLocation(): void;
  setLocationShared(shared: boolean): void;
  isLocationShared(handler: (shared: boolean) => void): void;

  /** This platform has no live activities: the failure says so. */
  enterLiveActivity(activityId: string, token: string, success?: () => void, failure?: (error: OneSignalError) => void): void;
  exitLiveActivity(activityId: string, success?: () => void, failure?: (error: OneSignalError) => void): void;
}

declare namespace Halvane {
  interface Plugins {
    OneSignal: HalvaneOneSignal;
  }
}
