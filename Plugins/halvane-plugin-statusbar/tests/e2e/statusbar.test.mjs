// The status bar under a display: a click on the phone's strip and the
// statusbar-tap verb send {"type":"tap"}; overlaysWebView(false) puts the
// page below the strip (824 high) with the strip drawn in the chosen colour;
// the desktop has no bar, answers false and keeps the page's size.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { clickInWindow, makeApp, runApp } from '../../../../tests/e2e/harness.mjs';
import { readPng } from '../../../../tests/e2e/png.mjs';

const feature = { name: 'StatusBar', className: 'HLVStatusBar' };

const listen = `<script>
let events = 0;
function listen(then) {
  halvane.exec((event) => {
    report('event', event);
    then(++events, event);
  }, (error) => report('error', error), 'StatusBar', '_ready', []);
}
</script>`;

test('phone: a strip click and the verb tap; not overlaying, the page is 824 high under a red strip', async () => {
  const shot = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-statusbar-')), 'window.png');
  const body = `${listen}<script>
document.addEventListener('deviceready', () => {
  listen((n) => {
    if (n === 1) report('tap the strip');
    if (n === 3) {
      halvane.exec(null, null, 'StatusBar', 'backgroundColorByHexString', ['#FF0000']);
      halvane.exec(null, null, 'StatusBar', 'overlaysWebView', [false]);
      window.addEventListener('resize', () => setTimeout(() => report('resized', window.innerHeight), 300), { once: true });
    }
  });
});
</script>`;
  const app = makeApp({ features: [feature], body });
  const run = await runApp(app, {
    args: ['--profile', 'phone', '--stdin-commands'],
    until: (line) => line.startsWith('saved a screenshot') || line.includes('could not save a screenshot'),
    onLine: (line, child) => {
      if (line.endsWith('REPORT tap the strip')) {
        setTimeout(() => {
          clickInWindow(child.pid, 300, 8);
          setTimeout(() => child.stdin.write('statusbar-tap\n'), 300);
        }, 300);
      }
      if (line.includes('REPORT resized')) child.stdin.write(`ui-state\nscreenshot ${shot}\n`);
    },
  });
  assert.deepEqual(run.reports, [
    'event true', 'tap the strip',
    'event {"type":"tap"}', 'event {"type":"tap"}',
    'resized 824',
  ], run.lines.join('\n'));
  const state = JSON.parse(run.lines.find((l) => l.startsWith('{"window"')));
  assert.equal(state.chrome.webViewTop, 20);
  assert.equal(state.chrome.statusBar.background, true);
  const png = readPng(shot);
  assert.deepEqual(png.pixel(195, 2).slice(0, 3), [255, 0, 0]);   // the strip, in the colour
  assert.notDeepEqual(png.pixel(195, 40).slice(0, 3), [255, 0, 0]);  // the page below it
});

test('desktop: no bar, "_ready" answers false, the page keeps its size, the tap verb still taps', async () => {
  const body = `${listen}<script>
document.addEventListener('deviceready', () => {
  listen((n) => {
    if (n === 1) setTimeout(() => {
      const before = window.innerHeight;
      for (const action of ['hide', 'show', 'styleLightContent']) halvane.exec(null, null, 'StatusBar', action, []);
      halvane.exec(null, null, 'StatusBar', 'overlaysWebView', [false]);
      setTimeout(() => report('height kept', window.innerHeight === before ? window.innerHeight : 'changed'), 300);
    }, 500);
    if (n === 2) done();
  });
});
</script>`;
  const app = makeApp({ features: [feature], body });
  const run = await runApp(app, {
    args: ['--stdin-commands'],
    onLine: (line, child) => { if (line.endsWith('REPORT height kept 768')) child.stdin.write('statusbar-tap\n'); },
  });
  assert.deepEqual(run.reports, ['event false', 'height kept 768', 'event {"type":"tap"}', 'DONE'], run.lines.join('\n'));
});
