// The subscription to a push server speaking the ntfy protocol (a node
// server on 127.0.0.1 started here): delivery, messages published while the
// app was stopped arrive once after the restart, consent holds the
// connection back, and postNotification publishes (success, HTTP error,
// server gone).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { halvaneBin, makeApp, runApp, startBuses, startFakes } from '../../../../tests/e2e/harness.mjs';
import { startNtfy } from './ntfy-server.mjs';
import { cacheHome } from './common.mjs';

const APP_ID = 'e2e-app';
const topicOf = (userId) => `${APP_ID}_${userId.replace(/-/g, '')}`;

function pushApp(server, script, { token = null } = {}) {
  const preferences = { PushServer: server.url, ...(token ? { PushServerToken: token } : {}) };
  return makeApp({ features: [{ name: 'OneSignalPush', className: 'OneSignalPush' }], preferences, body: `<script>
function push(action, args, ok, fail) {
  halvane.exec(ok || function () {}, fail || function (e) { report('error', action, e); }, 'OneSignalPush', action, args || []);
}
document.addEventListener('deviceready', function () {
  push('setNotificationWillShowInForegroundHandler', [], function (n) {
    report('received', n.notificationId.length > 0, n.title, n.body, n.additionalData);
    push('completeNotification', [n.notificationId, false]);
    if (window.afterReceived) window.afterReceived();
  });
  ${script}
});</script>` });
}

function allow(app, dataHome) {
  const changed = spawnSync(halvaneBin, ['permission', app, 'notifications', 'allow', '--data-home', dataHome], { encoding: 'utf8' });
  assert.equal(changed.status, 0, changed.stderr);
}

test('messages arrive over the subscription, also those published while the app was stopped, once each', async () => {
  const buses = await startBuses();
  const fakes = await startFakes(buses, { args: ['--notifications'] });
  const server = await startNtfy({ token: 'sekret-token' });
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-push-data-'));
  try {
    const env = { ...buses.env, ...cacheHome() };
    const first = pushApp(server, `push('init', ['${APP_ID}']);
  push('getDeviceState', [], function (s) { report('user', s.userId); });`, { token: 'sekret-token' });
    allow(first, dataHome);
    let user = null;
    const one = await runApp(first, { env, dataHome, until: (l) => l.startsWith('REPORT received') && l.includes('plain text'),
      onLine: (line) => {
        const m = line.match(/REPORT user (\S+)/);
        if (m && !user) {
          user = m[1];
          server.waitForStream(topicOf(user)).then(() => {
            server.publish(topicOf(user), JSON.stringify({ 'halvane-push': { title: 'Envelope', body: 'full record', data: { n: 1 } } }));
            server.publish(topicOf(user), 'plain text', 'Plain');
          });
        }
      } });
    assert.deepEqual(one.reports.filter((r) => r.startsWith('received')),
      ['received true Envelope full record {"n":1}', 'received true Plain plain text {}'], one.lines.join('\n'));
    const streams = server.requests.filter((r) => r.method === 'GET');
    assert.ok(streams.length >= 1);
    assert.ok(streams.every((r) => r.authorized && r.path === `/${topicOf(user)}/json`));
    assert.equal(streams[0].since, 'all');
    assert.ok(!one.lines.some((l) => l.includes('sekret-token')), 'the token is never logged');

    // Published while the app is stopped: it arrives after the restart, before the page has a
    // foreground handler, so the desktop shows it; the two earlier ones are not delivered again.
    server.publish(topicOf(user), 'while away', 'Missed');
    const second = pushApp(server, `push('init', ['${APP_ID}']); setTimeout(function () { done(); }, 2500);`,
      { token: 'sekret-token' });
    const two = await runApp(second, { env, dataHome });
    assert.deepEqual(two.reports, ['DONE'], two.lines.join('\n'));
    const resumed = server.requests.filter((r) => r.method === 'GET').at(-1);
    assert.notEqual(resumed.since, 'all');
    const bodies = fakes.log().filter((e) => e.member === 'Notify').map((e) => [e.args[3], e.args[4]]);
    assert.deepEqual(bodies, [['Missed', 'while away']]);
  } finally {
    await server.close();
    await fakes.stop();
    await buses.stop();
  }
});

test('consent required and not given: no connection until it is given', async () => {
  const buses = await startBuses();
  const server = await startNtfy();
  try {
    const app = pushApp(server, `push('setRequiresUserPrivacyConsent', [true]);
  push('init', ['${APP_ID}']);
  push('getDeviceState', [], function (s) { report('user', s.userId); });
  push('requiresUserPrivacyConsent', [], function (r) { report('requires', r.value); });
  setTimeout(function () {
    report('waited');
    push('provideUserConsent', [true]);
    push('userProvidedPrivacyConsent', [], function (v) { report('provided', v); });
  }, 1500);`);
    const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-push-data-'));
    allow(app, dataHome);
    let user = null, beforeConsent = null;
    const run = await runApp(app, { env: { ...buses.env, ...cacheHome() }, dataHome,
      until: (l) => l.startsWith('REPORT received'),
      onLine: (line) => {
        const m = line.match(/REPORT user (\S+)/);
        if (m) user = m[1];
        if (line.endsWith('REPORT waited')) {
          beforeConsent = server.requests.filter((r) => r.method === 'GET').length;
          server.waitForStream(topicOf(user)).then(() => server.publish(topicOf(user), 'after consent', 'Hi'));
        }
      } });
    assert.equal(beforeConsent, 0);
    assert.deepEqual(run.reports.filter((r) => !r.startsWith('user')),
      ['requires true', 'waited', 'provided true', 'received true Hi after consent {}'], run.lines.join('\n'));
  } finally {
    await server.close();
    await buses.stop();
  }
});

test('postNotification publishes to the targets: success, an HTTP error, the server gone', async () => {
  const buses = await startBuses();
  const server = await startNtfy();
  try {
    // The page posts, then posts again a moment after each answer; the test
    // breaks the server in between (on the answer's report line).
    const app = pushApp(server, `push('init', ['${APP_ID}']);
  push('getDeviceState', [], function (s) {
    var post = { headings: { en: 'To me' }, contents: { en: 'posted' }, data: { k: 'v' }, include_subscription_ids: [s.userId] };
    function send(label, next) {
      push('postNotification', [post], function (r) { report(label, 'ok', typeof r.id); },
        function (e) { report(label, 'failed', e); if (next) setTimeout(next, 800); });
    }
    window.afterReceived = function () {
      setTimeout(function () { send('error', function () { send('gone'); }); }, 800);
    };
    send('first');
  });`);
    const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-push-data-'));
    allow(app, dataHome);
    const run = await runApp(app, { env: { ...buses.env, ...cacheHome() }, dataHome,
      until: (l) => l.startsWith('REPORT gone'),
      onLine: (line) => {
        if (line.includes('REPORT received')) server.failPublish(500);
        if (line.includes('REPORT error failed')) server.close();
      } });
    // The published message may come back over the stream before the publish's answer.
    const reports = run.reports.filter((r) => !r.startsWith('user'));
    assert.deepEqual(reports.slice(0, 2).sort(), ['first ok string', 'received true To me posted {"k":"v"}'],
      run.lines.join('\n'));
    assert.deepEqual(reports.slice(2), [
      'error failed {"status":500,"body":{"code":50001,"http":500,"error":"publishing failed"}}',
      'gone failed {"error":"HTTP no response error"}',
    ], run.lines.join('\n'));
  } finally {
    await server.close().catch(() => {});
    await buses.stop();
  }
});

// A server that sends junk: a record whose fields have the wrong type, a
// payload nested 100,000 deep and a line that never ends (3 MiB) must leave
// the app running and the subscription delivering.
test('a hostile push server cannot stop the app', async () => {
  const buses = await startBuses();
  const fakes = await startFakes(buses, { args: ['--notifications'] });
  const server = await startNtfy();
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-push-data-'));
  try {
    const app = pushApp(server, `push('init', ['${APP_ID}']);
  push('getDeviceState', [], function (s) { report('user', s.userId); });`);
    allow(app, dataHome);
    let user = null;
    const run = await runApp(app, { env: { ...buses.env, ...cacheHome() }, dataHome,
      until: (l) => l.startsWith('REPORT received') && l.includes('after the junk'),
      onLine: (line) => {
        const m = line.match(/REPORT user (\S+)/);
        if (m && !user) {
          user = m[1];
          server.waitForStream(topicOf(user)).then(() => {
            const topic = topicOf(user);
            server.sendRaw(topic, '{"event":1}\n{"event":"message","id":7,"message":["x"],"title":{"a":1}}\n');
            server.sendRaw(topic, '{"event":"message","id":"deep","message":' + '['.repeat(100000) + ']'.repeat(100000) + '}\n');
            const envelope = JSON.stringify({ 'halvane-push': { title: 'Deep', data: { d: 0 } } })
              .replace('0', '['.repeat(100000) + ']'.repeat(100000));
            server.sendRaw(topic, JSON.stringify({ event: 'message', id: 'deep2', message: envelope }) + '\n');
            server.sendRaw(topic, 'x'.repeat(3 * 1024 * 1024));
            server.sendRaw(topic, '\n');
            server.publish(topic, 'after the junk', 'Still here');
          });
        }
      } });
    assert.ok(run.reports.some((r) => r.startsWith('received true Still here after the junk')), run.lines.join('\n'));
  } finally {
    await server.close();
    fakes.stop();
    buses.stop();
  }
});
