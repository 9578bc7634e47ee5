// Page side of the "OneSignalPush" service: push notifications, their
// permission and subscription, tags, identities, in-app messages, outcomes,
// location and consent. Every native answer keeps its callback, so each
// handler stays registered; one-shot requests answer their own call.
//
// The foreground handler gets an event: getNotification() is the record,
// complete(notification) shows it and complete() (or complete(null))
// suppresses it. A handler that never completes does not lose the
// notification: the host shows it after a time limit.
halvane.define('onesignal-halvane-plugin.OneSignal', function (require, exports) {
  'use strict';
  var exec = require('halvane/exec');
  var SERVICE = 'OneSignalPush';

  function call(action, args, success, failure) {
    exec(typeof success === 'function' ? success : null, typeof failure === 'function' ? failure : null,
      SERVICE, action, args || []);
  }
  function fn(value) { return typeof value === 'function' ? value : null; }

  function ForegroundEvent(notification) {
    var completed = false;
    this.notification = notification;
    this.getNotification = function () { return notification; };
    this.complete = function (shown) {
      if (completed) return;
      completed = true;
      call('completeNotification', [notification.notificationId, !!shown]);
    };
  }

  exports.setAppId = function (appId) { call('init', [appId]); };
  exports.setNotificationWillShowInForegroundHandler = function (handler) {
    call('setNotificationWillShowInForegroundHandler', [], function (notification) {
      var event = new ForegroundEvent(notification);
      if (fn(handler)) handler(event); else event.complete(notification);
    });
  };
  exports.setNotificationOpenedHandler = function (handler) {
    call('setNotificationOpenedHandler', [], fn(handler));
  };
  exports.completeNotification = function (notificationId, shown) {
    call('completeNotification', [String(notificationId), !!shown]);
  };
  exports.setProvidesNotificationSettingsView = function (flag) { call('setProvidesNotificationSettingsView', [!!flag]); };
  exports.getDeviceState = function (handler) { call('getDeviceState', [], fn(handler)); };
  exports.setLanguage = function (code, success, failure) { call('setLanguage', [code], success, failure); };
  exports.setLogLevel = function (logLevel, visualLevel) { call('setLogLevel', [logLevel, visualLevel]); };
  exports.setLaunchURLsInApp = function (flag) { call('setLaunchURLsInApp', [!!flag]); };
  exports.disablePush = function (disable) { call('disablePush', [!!disable]); };

  exports.addPermissionObserver = function (observer) { call('addPermissionObserver', [], fn(observer)); };
  exports.addSubscriptionObserver = function (observer) { call('addSubscriptionObserver', [], fn(observer)); };
  exports.addEmailSubscriptionObserver = function (observer) { call('addEmailSubscriptionObserver', [], fn(observer)); };
  exports.addSMSSubscriptionObserver = function (observer) { call('addSMSSubscriptionObserver', [], fn(observer)); };

  exports.getTags = function (handler) { call('getTags', [], fn(handler)); };
  exports.sendTag = function (key, value) { var tags = {}; tags[key] = value; call('sendTags', [tags]); };
  exports.sendTags = function (tags) { call('sendTags', [tags]); };
  exports.deleteTag = function (key) { call('deleteTags', [key]); };
  exports.deleteTags = function (keys) { call('deleteTags', Array.isArray(keys) ? keys : [keys]); };
  exports.promptForPushNotificationsWithUserResponse = function (fallbackToSettings, handler) {
    if (typeof fallbackToSettings === 'function') { handler = fallbackToSettings; fallbackToSettings = false; }
    call('promptForPushNotificationsWithUserResponse', [!!fallbackToSettings], fn(handler));
  };
  exports.registerForProvisionalAuthorization = function (handler) {
    call('registerForProvisionalAuthorization', [], function (record) {
      if (fn(handler)) handler(record && record.accepted === 'true');
    });
  };
  exports.postNotification = function (notification, success, failure) {
    call('postNotification', [notification], success, failure);
  };
  ['clearOneSignalNotifications', 'unsubscribeWhenNotificationsAreDisabled', 'removeNotification',
    'removeGroupedNotifications'].forEach(function (action) {
    exports[action] = function () { call(action, Array.prototype.slice.call(arguments)); };
  });

  exports.userProvidedPrivacyConsent = function (handler) { call('userProvidedPrivacyConsent', [], fn(handler)); };
  exports.requiresUserPrivacyConsent = function (handler) {
    call('requiresUserPrivacyConsent', [], function (record) { if (fn(handler)) handler(!!(record && record.value)); });
  };
  exports.setRequiresUserPrivacyConsent = function (required) { call('setRequiresUserPrivacyConsent', [!!required]); };
  exports.provideUserConsent = function (granted) { call('provideUserConsent', [!!granted]); };

  function withHash(action, value, hash, success, failure) {
    if (typeof hash === 'function') { failure = success; success = hash; hash = undefined; }
    call(action, hash === undefined || hash === null ? [value] : [value, hash], success, failure);
  }
  exports.setEmail = function (email, authHash, success, failure) {
    if (typeof authHash === 'string') call('setEmail', [email, authHash], success, failure);
    else withHash('setUnauthenticatedEmail', email, undefined, authHash, success);
  };
  exports.logoutEmail = function (success, failure) { call('logoutEmail', [], success, failure); };
  exports.setSMSNumber = function (number, authHash, success, failure) {
    if (typeof authHash === 'string') call('setSMSNumber', [number, authHash], success, failure);
    else withHash('setUnauthenticatedSMSNumber', number, undefined, authHash, success);
  };
  exports.logoutSMSNumber = function (success, failure) { call('logoutSMSNumber', [], success, failure); };
  exports.setExternalUserId = function (externalId, authHash, handler) {
    if (typeof authHash === 'function') { handler = authHash; authHash = undefined; }
    withHash('setExternalUserId', externalId, authHash, handler, handler);
  };
  exports.removeExternalUserId = function (handler) { call('removeExternalUserId', [], fn(handler), fn(handler)); };

  exports.setInAppMessageClickHandler = function (handler) { call('setInAppMessageClickHandler', [], fn(handler)); };
  exports.setInAppMessageLifecycleHandler = function (handlers) {
    handlers = handlers || {};
    var pairs = [['onWillDisplayInAppMessage', 'setOnWillDisplayInAppMessageHandler'],
      ['onDidDisplayInAppMessage', 'setOnDidDisplayInAppMessageHandler'],
      ['onWillDismissInAppMessage', 'setOnWillDismissInAppMessageHandler'],
      ['onDidDismissInAppMessage', 'setOnDidDismissInAppMessageHandler']];
    pairs.forEach(function (pair) {
      if (fn(handlers[pair[0]])) call(pair[1], [], handlers[pair[0]]);
    });
    call('setInAppMessageLifecycleHandler', []);
  };
  exports.addTrigger = function (key, value) { var t = {}; t[key] = value; call('addTriggers', [t]); };
  exports.addTriggers = function (triggers) { call('addTriggers', [triggers]); };
  exports.removeTriggerForKey = function (key) { call('removeTriggersForKeys', [[key]]); };
  exports.removeTriggersForKeys = function (keys) { call('removeTriggersForKeys', [keys]); };
  exports.getTriggerValueForKey = function (key, handler) {
    call('getTriggerValueForKey', [key], function (record) { if (fn(handler)) handler(record ? record.value : null); });
  };
  exports.pauseInAppMessages = function (pause) { call('pauseInAppMessages', [!!pause]); };

  exports.sendOutcome = function (name, handler) { call('sendOutcome', [name], fn(handler)); };
  exports.sendUniqueOutcome = function (name, handler) { call('sendUniqueOutcome', [name], fn(handler)); };
  exports.sendOutcomeWithValue = function (name, value, handler) {
    call('sendOutcomeWithValue', [name, Number(value)], fn(handler));
  };

  exports.promptLocation = function () { call('promptLocation', []); };
  exports.setLocationShared = function (shared) { call('setLocationShared', [!!shared]); };
  exports.isLocationShared = function (handler) {
    call('isLocationShared', [], function (record) { if (fn(handler)) handler(!!(record && record.value)); });
  };
  exports.enterLiveActivity = function (activityId, token, success, failure) {
    call('enterLiveActivity', [activityId, token], success, failure);
  };
  exports.exitLiveActivity = function (activityId, success, failure) {
    call('exitLiveActivity', [activityId], success, failure);
  };
}, { clobbers: 'halvane.plugins.OneSignal' });
