// Push messages reach the running app over the session bus (halvane push),
// the page decides about foreground notifications, the desktop's
// notification server shows them (python3-dbusmock's daemon on a private
// bus) and a click reaches the page as an opened notification.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { halvaneBin, makeApp, runApp, startBuses, startFakes } from '../../../../tests/e2e/harness.mjs';
import { FEATURE, HELPERS, cacheHome, halvane } from './common.mjs';


function allow(app, dataHome) {
  const changed = spawnSync(halvaneBin, ['permission', app, 'notifications', 'allow', '--data-home', dataHome], { encoding: 'utf8' });
  assert.equal(changed.status, 0, changed.stderr);
}

test('foreground notifications: the page decides, one Notify for a shown one, markup escaped, a click opens', async () => {
  const buses = await startBuses();
  const fakes = await startFakes(buses, { args: ['--notifications'],
    script: { 'org.freedesktop.Notifications': { Notify: { action: 'default' } } } });
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-push-data-'));
  try {
    const id = 'org.example.e2e.push';
    const app = makeApp({ features: FEATURE, info: { CFBundleIdentifier: id }, body: `${HELPERS}<script>
document.addEventListener('deviceready', function () {
  push('setNotificationWillShowInForegroundHandler', [], function (n) {
    report('foreground', n.notificationId, n.title, n.body, n.additionalData);
    push('completeNotification', [n.notificationId, n.notificationId === 'shown']);
  });
  push('setNotificationOpenedHandler', [], function (o) {
    report('opened', o.notification.notificationId, o.action.type);
    done();
  });
  push('init', ['e2e-app']);
  report('ready');
});</script>` });
    allow(app, dataHome);
    const env = { ...buses.env, ...cacheHome() };
    let sent = null;
    const run = await runApp(app, { args: ['--single-instance'], env, dataHome, onLine: (line) => {
      if (line.endsWith('REPORT ready') && !sent) {
        sent = (async () => {
          const hidden = await halvane(['push', id, '--id', 'hidden', '--title', 'Quiet', '--body', 'not shown'], env);
          const again = await halvane(['push', id, '--id', 'hidden', '--title', 'Quiet', '--body', 'again'], env);
          const shown = await halvane(['push', app, '--id', 'shown', '--title', 'Sale <now>', '--body', '<b>50%</b> & more',
            '--data', '{"sku":7}'], env);
          return { hidden, shown, again };
        })();
      }
    } });
    const { hidden, shown, again } = await sent;
    assert.equal(hidden.status, 0, hidden.stderr);
    assert.equal(shown.status, 0, shown.stderr);
    assert.match(again.stdout, /delivered before/);
    assert.deepEqual(run.reports, [
      'ready',
      'foreground hidden Quiet not shown {}',
      'foreground shown Sale <now> <b>50%</b> & more {"sku":7}',
      'opened shown 0',
      'DONE',
    ], run.lines.join('\n'));
    const notifies = fakes.log().filter((e) => e.member === 'Notify');
    assert.equal(notifies.length, 1, JSON.stringify(notifies));
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, timeout)
    assert.equal(notifies[0].args[3], 'Sale <now>');
    assert.equal(notifies[0].args[4], '&lt;b&gt;50%&lt;/b&gt; &amp; more');
  } finally {
    await fakes.stop();
    await buses.stop();
  }
});

test('a notification clicked before "init" reaches the page when it runs; without permission nothing shows', async () => {
  const buses = await startBuses();
  const fakes = await startFakes(buses, { args: ['--notifications'],
    script: { 'org.freedesktop.Notifications': { Notify: { action: 'default' } } } });
  try {
    const id = 'org.example.e2e.pushearly';
    const page = (init) => makeApp({ features: FEATURE, info: { CFBundleIdentifier: id }, body: `${HELPERS}<script>
document.addEventListener('deviceready', function () {
  push('setNotificationOpenedHandler', [], function (o) { report('opened', o.notification.notificationId); done(); });
  report('ready');
  ${init}
});</script>` });
    // Without permission: delivered, not shown.
    const denied = page(`push('init', ['e2e']); setTimeout(function () { report('waited'); done(); }, 1500);`);
    const env = { ...buses.env, ...cacheHome() };
    let sent = null;
    const first = await runApp(denied, { args: ['--single-instance'], env, onLine: (line) => {
      if (line.endsWith('REPORT ready') && !sent) sent = halvane(['push', id, '--id', 'm0', '--title', 'T', '--body', 'B'], env);
    } });
    assert.equal((await sent).status, 0);
    assert.deepEqual(first.reports, ['ready', 'waited', 'DONE']);
    assert.equal(fakes.log().filter((e) => e.member === 'Notify').length, 0);

    // Allowed, no foreground handler: shown at once, clicked at once, held until init.
    const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-push-data-'));
    const early = page(`setTimeout(function () { report('init'); push('init', ['e2e']); }, 2000);`);
    allow(early, dataHome);
    sent = null;
    const second = await runApp(early, { args: ['--single-instance'], env, dataHome, onLine: (line) => {
      if (line.endsWith('REPORT ready') && !sent) sent = halvane(['push', id, '--id', 'm1', '--title', 'T', '--body', 'B'], env);
    } });
    assert.equal((await sent).status, 0);
    await fakes.waitFor((e) => e.member === 'Notify');
    assert.deepEqual(second.reports, ['ready', 'init', 'opened m1', 'DONE'], second.lines.join('\n'));
  } finally {
    await fakes.stop();
    await buses.stop();
  }
});

test('the permission prompt both ways, heard by the permission observer', async () => {
  const buses = await startBuses();
  try {
    for (const [answers, expected] of [['1', 'true 2'], ['0', 'false 1']]) {
      const app = makeApp({ features: FEATURE, info: { CFBundleIdentifier: 'org.example.e2e.pushprompt' }, body: `${HELPERS}<script>
document.addEventListener('deviceready', function () {
  push('init', ['e2e']);
  var heard = null, accepted = null;
  function finish() { if (heard !== null && accepted !== null) { report(accepted, heard); done(); } }
  push('addPermissionObserver', [], function (c) { heard = c.to.status; finish(); });
  push('promptForPushNotificationsWithUserResponse', [false], function (a) { accepted = a; finish(); });
});</script>` });
      const { reports, lines } = await runApp(app, { env: { ...buses.env, ...cacheHome(), HALVANE_DIALOG_ANSWERS: answers } });
      assert.deepEqual(reports, [expected, 'DONE'], lines.join('\n'));
    }
  } finally {
    await buses.stop();
  }
});
