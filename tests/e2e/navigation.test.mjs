// Where the main web view's links go: in the view, to the system, or nowhere.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { makeApp, runApp, tapAt } from './harness.mjs';

// A desktop whose only tel: handler is a script that records its arguments.
function fakeDesktop() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-desktop-'));
  const log = path.join(root, 'opened.txt');
  const handler = path.join(root, 'handler.sh');
  fs.writeFileSync(handler, `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> '${log}'; done\n`, { mode: 0o755 });
  fs.mkdirSync(path.join(root, 'data/applications'), { recursive: true });
  fs.writeFileSync(path.join(root, 'data/applications/test-dialer.desktop'),
    `[Desktop Entry]\nType=Application\nName=Dialer\nExec=${handler} %u\nMimeType=x-scheme-handler/tel;\n`);
  fs.mkdirSync(path.join(root, 'config'));
  fs.writeFileSync(path.join(root, 'config/mimeapps.list'), '[Default Applications]\nx-scheme-handler/tel=test-dialer.desktop\n');
  return { env: { XDG_DATA_HOME: path.join(root, 'data'), XDG_CONFIG_HOME: path.join(root, 'config') },
           opened: () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').trim().split('\n') : []) };
}

test('refused links log both lines; an allowed intent opens in the system only when a person taps it', async () => {
  const desktop = fakeDesktop();
  const app = makeApp({
    preferences: { scheme: 'app' },
    features: [{ name: 'IntentAndNavigationFilter', className: 'HLVIntentAndNavigationFilter', onload: true }],
    extra: '<allow-intent href="tel:*" />',
    body: `<a id="web" href="https://example.com/">web</a> <a id="tel" href="tel:+1%20555"
  style="position:absolute;left:40px;top:120px;padding:30px">call</a>
<form id="form" action="tel:456" method="get"></form>
<script>
const wait = (ms) => new Promise((r) => setTimeout(r, ms));
document.addEventListener('deviceready', async () => {
  document.getElementById('web').click();
  await wait(300);
  document.getElementById('form').submit();
  await wait(300);
  // Neither a script's click nor a frame launches anything by itself.
  document.getElementById('tel').click();
  const frame = document.createElement('iframe');
  frame.src = 'tel:789';
  document.body.append(frame);
  const opener = document.createElement('iframe');
  opener.srcdoc = '<script>open(parent.location.href + "?replaced")<' + '/script>';
  document.body.append(opener);
  await wait(800);
  // A person's tap (a real pointer click, sent by the test).
  const box = document.getElementById('tel').getBoundingClientRect();
  report('tap', Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2));
  await wait(1500);
  report('still on', location.href);
  done();
});</script>` });
  const { reports, lines } = await runApp(app, {
    env: desktop.env,
    onLine: (line) => {
      const tap = line.match(/REPORT tap (\d+) (\d+)/);
      if (tap) tapAt(Number(tap[1]), Number(tap[2]));
    },
  });
  assert.deepEqual(reports.filter((r) => !r.startsWith('tap ')), ['still on app://localhost/index.html', 'DONE']);
  assert.ok(lines.includes("ERROR Internal navigation rejected - <allow-navigation> not set for url='https://example.com/'"), lines.join('\n'));
  assert.ok(lines.includes("ERROR External navigation rejected - <allow-intent> not set for url='https://example.com/'"), lines.join('\n'));
  // The form, the scripted click and the frames open nothing; the tapped link opens, exactly.
  assert.deepEqual(desktop.opened(), ['tel:+1%20555']);
});
