// The browser window's life under a display: a sheet closed from the window
// manager exits and lets the window go; a reused window takes the style of
// the next open; resizes keep the layout; hide and show; the clearing
// options against the real network session of a 127.0.0.1 server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { runApp } from '../../../../tests/e2e/harness.mjs';
import { browserApp, eventsOf, runWithState } from './browser-app.mjs';

const run = promisify(execFile);
const wmClose = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../../tests/e2e/wm-close.py');
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The Cookie header of every /echo request, in order.
const cookiesSeen = [];
let server;
let origin;
before(async () => {
  server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://x');
    const headers = { 'Content-Type': 'text/html; charset=utf-8' };
    let body = '<!doctype html><html><head><title>page</title></head><body>page</body></html>';
    if (url.pathname === '/set') {
      headers['Set-Cookie'] = ['kept=1; Max-Age=3600; Path=/', 'session=1; Path=/'];
      body = "<!doctype html><html><body><script>localStorage.setItem('k', 'v')</script>set</body></html>";
    }
    if (url.pathname === '/echo') cookiesSeen.push(`${url.search} ${request.headers.cookie || ''}`);
    response.writeHead(200, headers);
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server && server.close());

// The X windows of a process with their sizes.
async function windowsOf(pid) {
  const { stdout } = await run('xdotool', ['search', '--sync', '--onlyvisible', '--pid', String(pid)]);
  const windows = [];
  for (const id of stdout.trim().split('\n').filter(Boolean)) {
    const geometry = await run('xdotool', ['getwindowgeometry', '--shell', id]);
    const size = Object.fromEntries(geometry.stdout.trim().split('\n').map((l) => l.split('=')));
    windows.push({ id, width: Number(size.WIDTH), height: Number(size.HEIGHT) });
  }
  return windows;
}

async function until(ask, check, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  let state = await ask();
  while (!check(state) && Date.now() < end) {
    await wait(200);
    state = await ask();
  }
  return state;
}

test('a reused window takes a new style; a sheet resizes, and closed from the window manager it exits', async () => {
  const app = browserApp(`
  open('${origin}/page.html?full');
  await next('loadstop');
  await wait(600);
  report('ready');
  await wait(1500);
  open('${origin}/page.html?sheet', 'presentationstyle=formsheet,transitionstyle=crossdissolve');
  await next('loadstop');
  await wait(800);
  report('sheet');
  await next('exit');
  await wait(300);
  report('gone');`);
  const states = {};
  let sheetWindow;
  const { reports, lines } = await runWithState(app, ['--profile', 'phone'], async (ask, child, reported) => {
    states.full = await ask();
    await reported('sheet');
    states.sheet = await ask();
    sheetWindow = (await windowsOf(child.pid)).find((w) => w.height !== 844);
    await run('xdotool', ['windowsize', sheetWindow.id, '450', '560']);
    states.resized = await until(ask, (s) => s.inAppBrowser.bounds && s.inAppBrowser.bounds.height === 560);
    await run('python3', [wmClose, sheetWindow.id]);
    await reported('gone');
    states.gone = await ask();
    child.kill('SIGTERM');
  });
  assert.ok(states.full, lines.join('\n'));
  assert.equal(states.full.inAppBrowser.presentation, 'fullscreen');
  assert.equal(states.full.inAppBrowser.platform.surface, 'layer');

  const sheet = states.sheet.inAppBrowser;
  assert.equal(sheet.presentation, 'formsheet', JSON.stringify(sheet));
  assert.equal(sheet.transition, 'crossdissolve');
  assert.equal(sheet.platform.surface, 'sheet');
  assert.equal(sheet.platform.sheetVisible, true);
  assert.deepEqual([sheetWindow.width, sheetWindow.height], [390, 620]);
  // No strip in a sheet: the web view starts at 0, both bars below it.
  assert.deepEqual(sheet.frames.webView, { x: 0, y: 0, width: 390, height: 620 - 65 });
  assert.equal(sheet.platform.webView.height, 620 - 65);

  const resized = states.resized.inAppBrowser;
  assert.deepEqual(resized.frames.webView, { x: 0, y: 0, width: 450, height: 560 - 65 });
  assert.equal(resized.frames.toolbar.y, 560 - 44);
  assert.equal(resized.platform.toolbar.y, 560 - 44);
  assert.equal(resized.platform.webView.width, 450);

  assert.deepEqual(states.gone.inAppBrowser, { open: false, presented: false });
  assert.deepEqual(eventsOf(reports).filter((e) => e.type === 'exit'), [{ type: 'exit' }]);
});

test('hide and show keep the window; a resized host window keeps the full-screen layout', async () => {
  const app = browserApp(`
  const ref = open('${origin}/page.html');
  await next('loadstop');
  await wait(600);
  ref.hide();
  await wait(800);
  report('ready');
  await wait(1500);
  ref.show();
  await wait(800);
  report('shown');
  await wait(2500);
  report('inner', await execute(ref, { code: 'innerHeight' }));`);
  const states = {};
  const { reports, lines } = await runWithState(app, ['--profile', 'phone'], async (ask, child, reported) => {
    states.hidden = await ask();
    await reported('shown');
    states.shown = await ask();
    const host = (await windowsOf(child.pid))[0];
    await run('xdotool', ['windowsize', host.id, '500', '700']);
    states.resized = await until(ask, (s) => s.inAppBrowser.bounds.height === 700);
    await wait(500);
    states.resized = await ask();
    await reported(`inner [${700 - 20 - 65}]`).then(() => { states.inner = true; });
    child.kill('SIGTERM');
  });
  assert.ok(states.hidden, lines.join('\n'));
  assert.equal(states.hidden.inAppBrowser.open, true);
  assert.equal(states.hidden.inAppBrowser.presented, false);
  assert.equal(states.hidden.inAppBrowser.platform.webView, null);  // not drawn
  assert.equal(states.shown.inAppBrowser.presented, true);
  assert.equal(states.shown.inAppBrowser.platform.webView.height, 759);

  const resized = states.resized.inAppBrowser;
  assert.deepEqual(resized.bounds, { x: 0, y: 0, width: 500, height: 700 });
  // The strip keeps its 20 above the web view; the bars stay at the bottom.
  assert.deepEqual(resized.frames.webView, { x: 0, y: 20, width: 500, height: 700 - 20 - 65 });
  assert.equal(resized.frames.toolbar.y, 700 - 44);
  assert.deepEqual(resized.platform.webView, { x: 0, y: 20, width: 500, height: 700 - 20 - 65 });
  assert.equal(resized.platform.toolbar.y, 700 - 44);
  assert.ok(states.inner, reports.join('\n'));
  assert.ok(!eventsOf(reports).some((e) => e.type === 'exit'));
});

test('cleardata, clearcache and clearsessioncache act on the shared session before the load', async () => {
  cookiesSeen.length = 0;
  const app = browserApp(`
  localStorage.setItem('mine', 'kept');
  let ref = open('${origin}/set');
  await next('loadstop');
  ref = open('${origin}/echo?session', 'clearsessioncache=yes');
  await next('loadstop', (e) => e.url.endsWith('?session'));
  ref = open('${origin}/echo?cache', 'clearcache=yes');
  await next('loadstop', (e) => e.url.endsWith('?cache'));
  ref = open('${origin}/set');
  await next('loadstop', (e) => e.url.endsWith('/set'));
  ref = open('${origin}/echo?before');
  await next('loadstop', (e) => e.url.endsWith('?before'));
  report('storage before', await execute(ref, { code: "localStorage.getItem('k')" }));
  ref = open('${origin}/echo?data', 'cleardata=yes');
  await next('loadstop', (e) => e.url.endsWith('?data'));
  report('storage after', await execute(ref, { code: "localStorage.getItem('k')" }));
  report('app storage', localStorage.getItem('mine'));
  done();`);
  const { reports, lines } = await runApp(app, { timeoutMs: 60000 });
  assert.deepEqual(cookiesSeen, ['?session kept=1', '?cache ', '?before kept=1; session=1', '?data '],
    lines.join('\n'));
  assert.ok(reports.includes('storage before ["v"]'), reports.join('\n'));
  assert.ok(reports.includes('storage after [null]'), reports.join('\n'));
  // The app's own data stays.
  assert.ok(reports.includes('app storage kept'), reports.join('\n'));
  assert.ok(lines.some((l) => l.includes('Removed all WKWebView data')));
});
