// Phone calls, store pages, app availability and launches end to end: the
// handlers are recorder programs in a private XDG data folder, so the test
// sees exactly which program got which argument.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { makeApp, runApp } from '../../../../tests/e2e/harness.mjs';

// A desktop with recorder handlers for tel:, appstream: and myapp:, and one
// application launched by its desktop id.
function fakeDesktop() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-handoffs-'));
  const log = path.join(root, 'received.txt');
  const recorder = path.join(root, 'record.sh');
  fs.writeFileSync(recorder, `#!/bin/sh\nname="$1"; shift\n[ $# -eq 0 ] && printf '%s\\n' "$name: (no arguments)" >> '${log}'\n` +
    `for a in "$@"; do printf '%s\\n' "$name: $a" >> '${log}'; done\n`, { mode: 0o755 });
  const apps = path.join(root, 'data/applications');
  fs.mkdirSync(apps, { recursive: true });
  const entry = (file, name, mime) => fs.writeFileSync(path.join(apps, file),
    `[Desktop Entry]\nType=Application\nName=${name}\nExec=${recorder} ${name}${mime ? ' %u' : ''}\n` +
    (mime ? `MimeType=x-scheme-handler/${mime};\n` : '') + 'NoDisplay=true\n');
  entry('test-dialer.desktop', 'dialer', 'tel');
  entry('test-store.desktop', 'store', 'appstream');
  entry('test-myapp.desktop', 'myapp', 'myapp');
  entry('org.example.Recorder.desktop', 'recorder', null);
  fs.mkdirSync(path.join(root, 'config'));
  fs.writeFileSync(path.join(root, 'config/mimeapps.list'), '[Default Applications]\n' +
    'x-scheme-handler/tel=test-dialer.desktop\nx-scheme-handler/appstream=test-store.desktop\n' +
    'x-scheme-handler/myapp=test-myapp.desktop\n');
  return {
    env: { XDG_DATA_HOME: path.join(root, 'data'), XDG_CONFIG_HOME: path.join(root, 'config') },
    received: () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').trim().split('\n').sort() : []),
  };
}

const features = [
  { name: 'CallNumber', className: 'CFCallNumber' },
  { name: 'Market', className: 'HLVMarket' },
  { name: 'AppAvailability', className: 'AppAvailability' },
  { name: 'Launcher', className: 'Launcher' },
];

test('tel:, appstream:, myapp: URLs and a desktop id reach their handlers exactly; refusals answer the fixed errors', async () => {
  const desktop = fakeDesktop();
  const app = makeApp({ features, body: `<script>
const wait = (ms) => new Promise((r) => setTimeout(r, ms));
const run = (service, action, args) => halvane.execAsync(service, action, args).then((v) => ['OK', v === undefined ? null : v], (e) => ['ERROR', e]);
document.addEventListener('deviceready', async () => {
  report('call', await run('CallNumber', 'callNumber', ['+49 30 "1#2"; x?y/z&w']));
  report('call-missing', await run('CallNumber', 'callNumber', [null]));
  report('supported', await run('CallNumber', 'isCallSupported', []));
  report('market', await run('Market', 'open', ['org.example.App']));
  report('market-null', await run('Market', 'open', [null]));
  report('scheme', await run('AppAvailability', 'checkAvailability', ['myapp://']));
  report('no-scheme', await run('AppAvailability', 'checkAvailability', ['nothere://']));
  report('desktop-id', await run('AppAvailability', 'checkAvailability', ['org.example.Recorder.desktop']));
  report('launch-url', await run('Launcher', 'launch', [{ uri: 'myapp://open?a="b";c&d' }]));
  report('launch-id', await run('Launcher', 'launch', [{ uri: 'org.example.Recorder' }]));
  report('launch-file', await run('Launcher', 'launch', [{ uri: 'file:///etc/passwd' }]));
  report('launch-missing', await run('Launcher', 'canLaunch', [{}]));
  await wait(1500);
  done();
});</script>` });
  const { reports, lines } = await runApp(app, { env: desktop.env });
  assert.deepEqual(reports, [
    'call ["OK",null]',
    'call-missing ["ERROR","CouldNotCallPhoneNumber"]',
    'supported ["OK",true]',
    'market ["OK",null]',
    'market-null ["ERROR","Invalid application id: null was found"]',
    'scheme ["OK",true]',
    'no-scheme ["ERROR",false]',
    'desktop-id ["OK",true]',
    'launch-url ["OK",null]',
    'launch-id ["OK",null]',
    'launch-file ["ERROR","No app installed that can handle that uri."]',
    `launch-missing ["ERROR","Missing option: 'uri' required."]`,
    'DONE',
  ], lines.join('\n'));
  assert.deepEqual(desktop.received(), [
    'dialer: tel:+49%2030%20%221%232%22;%20x%3Fy%2Fz%26w',
    'myapp: myapp://open?a="b";c&d',
    'recorder: (no arguments)',
    'store: appstream://org.example.App',
  ].sort());
});

test('without handlers: no calls, no software centre', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-bare-desktop-'));
  const env = { XDG_DATA_HOME: path.join(root, 'data'), XDG_CONFIG_HOME: path.join(root, 'config') };
  const app = makeApp({ features, body: `<script>
const run = (service, action, args) => halvane.execAsync(service, action, args).then((v) => ['OK', v === undefined ? null : v], (e) => ['ERROR', e]);
document.addEventListener('deviceready', async () => {
  report('call', await run('CallNumber', 'callNumber', ['112']));
  report('supported', await run('CallNumber', 'isCallSupported', []));
  report('market', await run('Market', 'open', ['org.example.App']));
  done();
});</script>` });
  const { reports } = await runApp(app, { env });
  assert.deepEqual(reports, [
    'call ["ERROR","NoFeatureCallSupported"]',
    'supported ["OK",false]',
    'market ["ERROR","No software centre is installed that can show application pages"]',
    'DONE',
  ]);
});
