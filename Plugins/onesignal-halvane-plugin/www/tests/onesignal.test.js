'use strict';
// The page module: the foreground event completes once, kept callbacks keep
// handing over events, and the answer shapes become plain values.
const { it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createPage } = require('../../../../HalvaneLib/www/tests/harness');

const MODULE = fs.readFileSync(path.join(__dirname, '..', 'onesignal.js'), 'utf8');

function pushPage() {
  const page = createPage({ readyState: 'complete' });
  page.run(MODULE);
  page.run(`window.OneSignal = halvane.require('onesignal-halvane-plugin.OneSignal'); window.got = [];`);
  return page;
}
const last = (page) => page.posted[page.posted.length - 1];

it('a foreground event completes its notification once, shown or not', () => {
  const page = pushPage();
  page.run(`OneSignal.setNotificationWillShowInForegroundHandler(function (event) {
    got.push(event.getNotification().notificationId);
    event.complete(event.getNotification().notificationId === 'show' ? event.getNotification() : null);
    event.complete(event.getNotification());
  });`);
  const stream = page.lastId();
  assert.deepEqual(last(page).slice(1), ['OneSignalPush', 'setNotificationWillShowInForegroundHandler', []]);
  const before = page.posted.length;
  page.deliver(stream, 1, { notificationId: 'show' }, 1);
  page.deliver(stream, 1, { notificationId: 'hide' }, 1);
  assert.deepEqual(page.posted.slice(before).map((p) => p.slice(2)),
    [['completeNotification', ['show', true]], ['completeNotification', ['hide', false]]]);
  assert.deepEqual([...page.window.got], ['show', 'hide']);
});

it('arguments and answers take the shapes the service and the page expect', () => {
  const page = pushPage();
  const cases = [
    [`OneSignal.setAppId('abc')`, 'init', ['abc']],
    [`OneSignal.deleteTags(['a', 'b'])`, 'deleteTags', ['a', 'b']],
    [`OneSignal.sendTag('k', 'v')`, 'sendTags', [{ k: 'v' }]],
    [`OneSignal.setExternalUserId('e', function () {})`, 'setExternalUserId', ['e']],
    [`OneSignal.setExternalUserId('e', 'h', function () {})`, 'setExternalUserId', ['e', 'h']],
    [`OneSignal.setEmail('a@b.c')`, 'setUnauthenticatedEmail', ['a@b.c']],
    [`OneSignal.setEmail('a@b.c', 'hash')`, 'setEmail', ['a@b.c', 'hash']],
    [`OneSignal.removeTriggerForKey('level')`, 'removeTriggersForKeys', [['level']]],
    [`OneSignal.promptForPushNotificationsWithUserResponse(function () {})`, 'promptForPushNotificationsWithUserResponse', [false]],
  ];
  for (const [script, action, args] of cases) {
    page.run(script);
    assert.deepEqual(last(page).slice(2), [action, args], script);
  }
  const answers = [
    [`OneSignal.registerForProvisionalAuthorization(function (v) { got.push(v); })`, { accepted: 'false' }, false],
    [`OneSignal.registerForProvisionalAuthorization(function (v) { got.push(v); })`, { accepted: 'true' }, true],
    [`OneSignal.getTriggerValueForKey('x', function (v) { got.push(v); })`, { value: null }, null],
    [`OneSignal.isLocationShared(function (v) { got.push(v); })`, { value: true }, true],
    [`OneSignal.requiresUserPrivacyConsent(function (v) { got.push(v); })`, { value: false }, false],
  ];
  for (const [script, answer, expected] of answers) {
    page.run(`got.length = 0; ${script}`);
    page.deliver(page.lastId(), 1, answer, 1);
    assert.deepEqual([...page.window.got], [expected], script);
  }
});

it('a lifecycle handler subscribes only the events it handles, then registers', () => {
  const page = pushPage();
  const before = page.posted.length;
  page.run(`OneSignal.setInAppMessageLifecycleHandler({ onWillDisplayInAppMessage: function (m) { got.push(m.messageId); } });`);
  const sent = page.posted.slice(before);
  assert.deepEqual(sent.map((p) => p[2]), ['setOnWillDisplayInAppMessageHandler', 'setInAppMessageLifecycleHandler']);
  page.deliver(sent[0][0], 1, { messageId: 'm1' }, 1);
  page.deliver(sent[0][0], 1, { messageId: 'm2' }, 1);
  assert.deepEqual([...page.window.got], ['m1', 'm2']);
});
