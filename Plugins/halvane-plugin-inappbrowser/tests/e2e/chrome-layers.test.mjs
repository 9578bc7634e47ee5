// The full-screen browser in the device chrome's stacking (phone profile):
// it lies above the app's page, and a toast, the keyboard panel and the
// status strip stay above it. A field in the browser's page opens the
// device-wide keyboard. Checked on the window's pixels (screenshot verb)
// and on the events the app's page hears.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { clickInWindow, makeApp, runApp } from '../../../../tests/e2e/harness.mjs';
import { readPng } from '../../../../tests/e2e/png.mjs';

const page = `<!doctype html><html><body style="margin:0; background:#fff">
  <input id="field" style="position:absolute; left:40px; top:200px; width:200px; height:30px">
</body></html>`;

let server;
let origin;
before(async () => {
  server = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(page);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server && server.close());

const rgb = (png, x, y) => png.pixel(x, y).slice(0, 3);
const near = (actual, expected) => actual.every((v, i) => Math.abs(v - expected[i]) <= 8);

test('phone: a toast shows above the browser, a field in the browser opens the keyboard over it', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-iab-layers-'));
  const shots = [path.join(dir, 'toast.png'), path.join(dir, 'keyboard.png')];
  const app = makeApp({
    preferences: { scheme: 'app' },
    features: [{ name: 'InAppBrowser', className: 'HLVWKInAppBrowser' },
               { name: 'Toast', className: 'Toast' },
               { name: 'Keyboard', className: 'VantricKeyboard', onload: true }],
    head: '<script src="plugins/halvane-plugin-inappbrowser/www/inappbrowser.js"></script>',
    body: `<style>body { background: #0000ff; }</style><script>
window.addEventListener('native.keyboardshow', (e) => report('keyboard', e.keyboardHeight, halvane.plugins.Keyboard.isVisible));
document.addEventListener('deviceready', () => {
  const ref = halvane.InAppBrowser.open('${origin}/page.html', '_blank', '');
  ref.addEventListener('loadstop', () => setTimeout(() => {
    halvane.exec((e) => { if (!e) report('toast shown'); }, (e) => report('toast error', e), 'Toast', 'show',
      [{ message: 'above', duration: 20000, position: 'center', styling: { backgroundColor: '#00FF00', opacity: 1 } }]);
  }, 500));
});
</script>`,
  });
  let state;
  const run = await runApp(app, {
    timeoutMs: 60000,
    args: ['--profile', 'phone', '--stdin-commands'],
    until: (line) => line.includes(`saved a screenshot of the window to ${shots[1]}`) || line.includes('could not save'),
    onLine: (line, child) => {
      // After the box's 0.3 s fade-in.
      if (line.endsWith('REPORT toast shown')) {
        setTimeout(() => child.stdin.write(`ui-state\nscreenshot ${shots[0]}\n`), 800);
      }
      if (line.trim().startsWith('{"window"')) state = JSON.parse(line);
      if (line.includes(`saved a screenshot of the window to ${shots[0]}`)) {
        // The field, in window coordinates: the browser's web view starts at its frame's y.
        const view = state.inAppBrowser.frames.webView;
        clickInWindow(child.pid, Math.round(view.x + 50), Math.round(view.y + 210));
      }
      if (line.endsWith('REPORT keyboard 291 true')) setTimeout(() => child.stdin.write(`screenshot ${shots[1]}\n`), 500);
    },
  });
  assert.deepEqual(run.reports, ['toast shown', 'keyboard 291 true'], run.lines.join('\n'));
  assert.equal(state.inAppBrowser.presented, true);
  assert.equal(state.inAppBrowser.frames.webView.y, 20);

  const withToast = readPng(shots[0]);
  // The browser's white page covers the app's blue one...
  assert.deepEqual(rgb(withToast, 300, 300), [255, 255, 255]);
  // ...from below the strip (its field at the page's 200 + 20) to its bars
  // at the bottom (the location bar's black above the toolbar).
  assert.ok(near(rgb(withToast, 40, 210), [255, 255, 255]), JSON.stringify(rgb(withToast, 40, 210)));
  assert.ok(!near(rgb(withToast, 40, 238), [255, 255, 255]), 'no field border at 20 + 218');
  assert.deepEqual(rgb(withToast, 300, 844 - 44 - 2), [0, 0, 0]);
  // ...and the toast's box lies over the browser: its centre on the 824-high
  // area below the strip is at 20 + 412; its padding is above the text.
  assert.ok(near(rgb(withToast, 195, 432 - 14), [0, 255, 0]), JSON.stringify(rgb(withToast, 195, 418)));

  const withKeyboard = readPng(shots[1]);
  // The keyboard panel (light grey keys) covers the browser's toolbar at the bottom.
  assert.ok(near(rgb(withKeyboard, 5, 840), [0xd1, 0xd3, 0xd9]), JSON.stringify(rgb(withKeyboard, 5, 840)));
});
