// The push service on the desktop around the page: two running apps never
// get each other's messages, a click on a notification raises a hidden
// window, an in-app message is a native panel a real click answers (the page
// gets the click record and the four lifecycle events, its document gets no
// node), and promptLocation asks GeoClue (a fake on a private system bus).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { halvaneBin, makeApp, runApp, startBuses, startFakes } from '../../../../tests/e2e/harness.mjs';
import { FEATURE, HELPERS, cacheHome, halvane } from './common.mjs';

const newDataHome = () => fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-push-data-'));
const never = () => false;

async function uiState(id, env) {
  const answer = await halvane(['send', id, 'ui-state'], env);
  assert.equal(answer.status, 0, answer.stderr);
  return JSON.parse(answer.stdout);
}

function allow(app, dataHome) {
  const changed = spawnSync(halvaneBin, ['permission', app, 'notifications', 'allow', '--data-home', dataHome],
    { encoding: 'utf8' });
  assert.equal(changed.status, 0, changed.stderr);
}

// Resolves when `predicate` holds for a line of `lines` (checked as lines come).
function waitForLine(lines, predicate, what) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const poll = setInterval(() => {
      const found = lines.find(predicate);
      if (found !== undefined) { clearInterval(poll); resolve(found); }
      else if (Date.now() - started > 20000) { clearInterval(poll); reject(new Error(`no ${what}:\n${lines.join('\n')}`)); }
    }, 50);
  });
}

test('two running apps each get only their own messages; a click raises the hidden window', async () => {
  const buses = await startBuses();
  const fakes = await startFakes(buses, { args: ['--notifications'],
    script: { 'org.freedesktop.Notifications': { Notify: { action: 'default' } } } });
  const env = { ...buses.env, ...cacheHome() };
  const ids = ['org.example.e2e.pushone', 'org.example.e2e.pushtwo'];
  const lines = { [ids[0]]: [], [ids[1]]: [] };
  const runs = [];
  try {
    for (const id of ids) {
      const app = makeApp({ features: FEATURE, info: { CFBundleIdentifier: id }, body: `${HELPERS}<script>
document.addEventListener('deviceready', function () {
  push('setNotificationOpenedHandler', [], function (o) { report('opened', o.notification.notificationId); });
  push('init', ['e2e']);
  report('ready');
});</script>` });
      const dataHome = newDataHome();
      allow(app, dataHome);
      runs.push(runApp(app, { args: ['--single-instance'], env, dataHome, until: never, timeoutMs: 60000,
        onLine: (line) => lines[id].push(line) }));
    }
    for (const id of ids) await waitForLine(lines[id], (l) => l.endsWith('REPORT ready'), `ready of ${id}`);

    assert.equal((await halvane(['send', ids[0], 'background'], env)).status, 0);
    assert.equal((await uiState(ids[0], env)).window.visible, false);
    for (const [id, message] of [[ids[0], 'for-one'], [ids[1], 'for-two']]) {
      const sent = await halvane(['push', id, '--id', message, '--title', message, '--body', 'B'], env);
      assert.equal(sent.status, 0, sent.stderr);
    }
    await waitForLine(lines[ids[0]], (l) => l.endsWith('REPORT opened for-one'), 'opened for-one');
    await waitForLine(lines[ids[1]], (l) => l.endsWith('REPORT opened for-two'), 'opened for-two');
    await new Promise((resolve) => setTimeout(resolve, 1000));  // room for a stray delivery
    assert.equal((await uiState(ids[0], env)).window.visible, true, 'the click raised the window');
    for (const id of ids) assert.equal((await halvane(['send', id, 'quit'], env)).status, 0);
    await Promise.all(runs);
    const opened = (id) => lines[id].filter((l) => l.includes('REPORT opened')).map((l) => l.split('REPORT ')[1]);
    assert.deepEqual(opened(ids[0]), ['opened for-one'], lines[ids[0]].join('\n'));
    assert.deepEqual(opened(ids[1]), ['opened for-two'], lines[ids[1]].join('\n'));
    assert.equal(fakes.log().filter((e) => e.member === 'Notify').length, 2);
  } finally {
    await fakes.stop();
    await buses.stop();
  }
});

test('an in-app message is a native panel: a real click sends the click record and the lifecycle events', async () => {
  const buses = await startBuses();
  const env = { ...buses.env, ...cacheHome() };
  const id = 'org.example.e2e.pushinapp';
  const app = makeApp({ features: FEATURE, info: { CFBundleIdentifier: id }, body: `${HELPERS}<script>
var nodes = 0;
document.addEventListener('deviceready', function () {
  push('init', ['e2e']);
  push('setInAppMessageClickHandler', [], function (c) { report('click', c); });
  push('setOnWillDisplayInAppMessageHandler', [], function (m) {
    nodes = document.querySelectorAll('*').length;
    report('willDisplay', m.messageId);
  });
  push('setOnDidDisplayInAppMessageHandler', [], function (m) {
    report('didDisplay', m.messageId, document.querySelectorAll('*').length === nodes);
  });
  push('setOnWillDismissInAppMessageHandler', [], function (m) { report('willDismiss', m.messageId); });
  push('setOnDidDismissInAppMessageHandler', [], function (m) {
    report('didDismiss', m.messageId, document.querySelectorAll('*').length === nodes);
    push('getTags', [], function (tags) { report('tags', tags); done(); });
  });
  push('setInAppMessageLifecycleHandler');
  report('ready');
});</script>` });
  let sent = null;
  let clicked = null;
  try {
    const run = await runApp(app, { args: ['--single-instance'], env, timeoutMs: 60000, onLine: (line, child) => {
      if (line.endsWith('REPORT ready') && !sent) {
        sent = halvane(['push', id, '--id', 'm-1', '--in-app', JSON.stringify({ title: 'Level <3>', body: 'You won',
          buttons: [{ id: 'claim', text: 'Claim', url: 'https://example.org/prize', tags: { prize: 'gold' } }] })], env);
      }
      if (line.includes('REPORT didDisplay') && !clicked) {
        clicked = (async () => {
          const panel = (await uiState(id, env)).inAppMessage;
          const claim = panel.buttons.find((b) => b.id === 'claim');
          const search = spawnSync('xdotool', ['search', '--sync', '--onlyvisible', '--pid', String(child.pid)],
            { encoding: 'utf8' });
          const window = search.stdout.trim().split('\n').filter(Boolean).pop();
          spawnSync('xdotool', ['windowfocus', window]);
          const click = spawnSync('xdotool', ['mousemove', '--window', window, String(Math.round(claim.x + claim.width / 2)),
            String(Math.round(claim.y + claim.height / 2)), 'click', '1'], { encoding: 'utf8' });
          assert.equal(click.status, 0, click.stderr);
          return panel;
        })();
      }
    } });
    assert.equal((await sent).status, 0);
    const panel = await clicked;
    assert.equal(panel.title, 'Level <3>');
    assert.equal(panel.body, 'You won');
    assert.deepEqual(panel.buttons.map((b) => [b.id, b.text]), [['claim', 'Claim'], ['', 'Close']]);
    assert.deepEqual(run.reports, [
      'ready',
      'willDisplay m-1',
      'didDisplay m-1 true',
      'click {"clickName":"claim","clickUrl":"https://example.org/prize","firstClick":true,"closesMessage":true,' +
        '"outcomes":[],"tags":{"prize":"gold"}}',
      'willDismiss m-1',
      'didDismiss m-1 true',
      'tags {"prize":"gold"}',
      'DONE',
    ], run.lines.join('\n'));
  } finally {
    await buses.stop();
  }
});

test('promptLocation asks GeoClue: a location is the permission, a refused client none', async () => {
  for (const [script, expected] of [
    [{ 'org.freedesktop.GeoClue2': { locations: [{ Latitude: 48.125, Longitude: 11.5, Accuracy: 10 }] } },
      'push: location permission authorized'],
    [{ 'org.freedesktop.GeoClue2.Client': { Start: { error: 'org.freedesktop.DBus.Error.AccessDenied' } } },
      'push: location permission denied'],
  ]) {
    const buses = await startBuses({ system: true });
    const fakes = await startFakes(buses, { args: ['--geoclue'], script });
    try {
      const app = makeApp({ features: FEATURE, body: `${HELPERS}<script>
document.addEventListener('deviceready', function () { push('init', ['e2e']); push('promptLocation'); });</script>` });
      const { lines } = await runApp(app, { env: { ...buses.env, ...cacheHome() },
        until: (l) => l.includes('push: location permission') });
      assert.ok(lines.some((l) => l.includes(expected)), lines.join('\n'));
      assert.ok(fakes.log().some((e) => e.member === 'Start'), JSON.stringify(fakes.log()));
    } finally {
      await fakes.stop();
      await buses.stop();
    }
  }
});
