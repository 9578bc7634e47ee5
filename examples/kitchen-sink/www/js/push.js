// Push section: every incoming push event as a row (foreground, opened,
// permission and subscription changes, in-app lifecycle and clicks). Send
// one with `halvane push examples/kitchen-sink --title Hi --body There`.
// Builds its own <section> so it stands apart from the others.
(() => {
  'use strict';
  const section = document.createElement('section');
  section.id = 'push';
  section.innerHTML = `
    <h2>Push <small>OneSignalPush</small></h2>
    <p>Send: <code>halvane push examples/kitchen-sink --title Hi --body There --button ok:OK</code>
      (or <code>--in-app 'Welcome'</code>).</p>
    <label><input id="push-show" type="checkbox" checked> show notifications while in front</label>
    <button id="push-prompt">Ask for permission</button>
    <button id="push-state">Device state</button>
    <table><tbody id="push-results"></tbody></table>`;
  document.body.append(section);

  const row = (label, value, ok = true) => kitchenSinkRow('push-results', label, value, ok);

  document.addEventListener('deviceready', () => {
    const OneSignal = halvane.plugins.OneSignal;
    if (!OneSignal) return row('module', 'not loaded', false);
    OneSignal.setNotificationWillShowInForegroundHandler((event) => {
      const n = event.getNotification();
      const show = document.getElementById('push-show').checked;
      row('foreground', `${n.title}: ${n.body}${show ? '' : ' (suppressed)'}`);
      event.complete(show ? n : null);
    });
    OneSignal.setNotificationOpenedHandler((opened) =>
      row('opened', `${opened.notification.title} ${opened.action.actionID ? `(button ${opened.action.actionID})` : ''}`));
    OneSignal.addPermissionObserver((change) => row('permission', `${change.from.status} → ${change.to.status}`));
    OneSignal.addSubscriptionObserver((change) => row('subscribed', change.to.isSubscribed));
    OneSignal.setInAppMessageClickHandler((click) => row('in-app click', click.clickName));
    OneSignal.setInAppMessageLifecycleHandler({
      onWillDisplayInAppMessage: (m) => row('in-app will display', m.body),
      onDidDismissInAppMessage: (m) => row('in-app dismissed', m.messageId),
    });
    OneSignal.setAppId('kitchen-sink');
    document.getElementById('push-prompt').addEventListener('click', () =>
      OneSignal.promptForPushNotificationsWithUserResponse((accepted) => row('prompt', accepted, accepted)));
    document.getElementById('push-state').addEventListener('click', () =>
      OneSignal.getDeviceState((state) => row('device state', state)));
  });
})();
