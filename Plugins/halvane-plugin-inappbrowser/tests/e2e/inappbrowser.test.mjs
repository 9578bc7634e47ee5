// The in-app browser end to end: a page of the app opens pages of a local
// HTTP server (127.0.0.1) in the browser window and records the events the
// host sends; stdin verbs read the window's state, xdotool presses its
// buttons, recorder programs stand in for the desktop's URL handlers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { runApp } from '../../../../tests/e2e/harness.mjs';
import { browserApp, eventsOf, runWithState } from './browser-app.mjs';

const run = promisify(execFile);

const pages = {
  '/page.html': `<!doctype html><html><head><title>page</title></head><body>
    <p>the page</p>
    <iframe src="/frame.html?plain"></iframe>
    <iframe name="named" src="/frame.html?named"></iframe>
    <a id="tel" href="tel:+4930123">call</a>
    <a id="blank" href="/second.html" target="_blank">new window</a>
    <script>
      // Answers forged for every callback id the app may hold: none may arrive.
      for (let i = 0; i < 40; i++) {
        webkit.messageHandlers.halvane_iab.postMessage({ id: 'InAppBrowser' + i, d: '["forged"]' });
      }
    </script></body></html>`,
  '/frame.html': `<!doctype html><html><body>frame<script>
      webkit.messageHandlers.halvane_iab.postMessage({ id: 'InAppBrowser1' });</script></body></html>`,
  '/second.html': '<!doctype html><html><head><title>second</title></head><body>second</body></html>',
};

let server;
let origin;
before(async () => {
  server = http.createServer((request, response) => {
    const page = pages[new URL(request.url, 'http://x').pathname];
    response.writeHead(page ? 200 : 404, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(page || 'not found');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server && server.close());

async function closedPort() {
  const probe = http.createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}


test('events come in order with one exit; 1+1 answers [2]; forged answers and iframes change nothing', async () => {
  const app = browserApp(`
  const ref = open('${origin}/page.html');
  await next('loadstop');
  report('inject', await execute(ref, { code: '1+1' }));
  await wait(300);
  ref.executeScript({ code: "webkit.messageHandlers.halvane_iab.postMessage(JSON.stringify({ hello: 'app' }))" });
  await next('message');
  ref.executeScript({ code: "document.getElementById('blank').click()" });
  await next('loadstop', (e) => e.url.endsWith('/second.html'));
  ref.close();
  await next('exit');
  ref.close();
  await wait(500);
  done();`);
  const { reports, lines } = await runApp(app, { timeoutMs: 60000 });
  const events = eventsOf(reports);
  const summary = events.map((e) => e.type + (e.url ? ' ' + e.url.replace(origin, '') : ''));
  assert.deepEqual(summary.filter((s) => !s.startsWith('message')), [
    'loadstart /page.html', 'loadstop /page.html', 'loadstart /second.html', 'loadstop /second.html', 'exit',
  ]);
  assert.deepEqual(events.filter((e) => e.type === 'message').map((e) => e.data), [{ hello: 'app' }]);
  assert.ok(reports.includes('inject [2]'), reports.join('\n'));
  assert.ok(!reports.some((r) => r.includes('forged')), reports.join('\n'));
  assert.ok(lines.some((l) => l.includes('IAB.close() called but it was already closed.')));
});

test('a closed port gives loaderror -1004; a tel: link goes to the dialer and is not loaded', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-iab-desktop-'));
  const received = path.join(root, 'received.txt');
  const recorder = path.join(root, 'record.sh');
  fs.writeFileSync(recorder, `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> '${received}'; done\n`, { mode: 0o755 });
  fs.mkdirSync(path.join(root, 'data/applications'), { recursive: true });
  fs.writeFileSync(path.join(root, 'data/applications/test-dialer.desktop'),
    `[Desktop Entry]\nType=Application\nName=dialer\nExec=${recorder} %u\nMimeType=x-scheme-handler/tel;\nNoDisplay=true\n`);
  fs.mkdirSync(path.join(root, 'config'));
  fs.writeFileSync(path.join(root, 'config/mimeapps.list'), '[Default Applications]\nx-scheme-handler/tel=test-dialer.desktop\n');
  const port = await closedPort();
  const app = browserApp(`
  const refused = open('http://127.0.0.1:${port}/nothing');
  const error = await next('loaderror');
  report('error', [error.code, error.url]);
  refused.close();
  await next('exit');
  // A port WebKit never connects to.
  const restricted = open('http://127.0.0.1:1/');
  const blocked = await next('loaderror');
  report('blocked', [blocked.code, blocked.url]);
  restricted.close();
  await next('exit');
  const ref = open('${origin}/page.html');
  await next('loadstop');
  ref.executeScript({ code: "document.getElementById('tel').click()" });
  await wait(1500);
  report('url', await execute(ref, { code: 'location.pathname' }));
  done();`);
  const { reports } = await runApp(app, { timeoutMs: 60000,
    env: { XDG_DATA_HOME: path.join(root, 'data'), XDG_CONFIG_HOME: path.join(root, 'config') } });
  assert.ok(reports.includes(`error [-1004,"http://127.0.0.1:${port}/nothing"]`), reports.join('\n'));
  assert.ok(reports.includes('blocked [103,"http://127.0.0.1:1/"]'), reports.join('\n'));
  assert.ok(!eventsOf(reports).some((e) => e.type === 'loadstop' && e.url === 'about:blank'), reports.join('\n'));
  assert.ok(reports.includes('url ["/page.html"]'), reports.join('\n'));
  assert.ok(!eventsOf(reports).some((e) => e.url && e.url.startsWith('tel:')));
  assert.deepEqual(fs.readFileSync(received, 'utf8').trim().split('\n'), ['tel:+4930123']);
});

test('a certificate the system does not trust gives loaderror -1202 and is never bypassed', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-iab-tls-'));
  await run('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', path.join(dir, 'key.pem'),
    '-out', path.join(dir, 'cert.pem'), '-days', '1', '-subj', '/CN=127.0.0.1']);
  const tls = https.createServer({ key: fs.readFileSync(path.join(dir, 'key.pem')),
    cert: fs.readFileSync(path.join(dir, 'cert.pem')) }, (request, response) => response.end('secret'));
  await new Promise((resolve) => tls.listen(0, '127.0.0.1', resolve));
  const url = `https://127.0.0.1:${tls.address().port}/`;
  const app = browserApp(`
  open('${url}');
  const error = await next('loaderror');
  report('error', error.code);
  await wait(500);
  done();`);
  try {
    const { reports } = await runApp(app, { timeoutMs: 60000 });
    assert.ok(reports.includes('error -1202'), reports.join('\n'));
    assert.ok(!eventsOf(reports).some((e) => e.type === 'loadstop'), reports.join('\n'));
  } finally {
    tls.close();
  }
});

test('"_self" is decided by allow-navigation; dialogs are answered through the presenter', async () => {
  const app = browserApp(`
  open('${origin}/second.html', '', '_self');
  await wait(1000);
  report('main', location.protocol);
  const ref = open('${origin}/second.html');
  await next('loadstop');
  report('dialogs', await execute(ref, { code: "[confirm('sure?'), prompt('name?', 'def'), prompt('again?', 'def')]" }));
  done();`);
  const { reports, lines } = await runApp(app, { timeoutMs: 60000, env: { HALVANE_DIALOG_ANSWERS: '0;1;0:typed' } });
  assert.ok(reports.includes('main app:'), reports.join('\n'));
  assert.ok(lines.some((l) => l.includes(`Internal navigation rejected - <allow-navigation> not set for url='${origin}/second.html'`)), lines.join('\n'));
  assert.ok(reports.includes('dialogs [[true,null,"typed"]]'), reports.join('\n'));
  assert.ok(lines.some((l) => l.includes('dialog "sure?" offers OK | Cancel')));
});

for (const profile of ['phone', 'desktop']) {
  test(`innerHeight matches the layout in the ${profile} profile`, async () => {
    const app = browserApp(`
    const ref = open('${origin}/second.html');
    await next('loadstop');
    await wait(600);
    report('inner', await execute(ref, { code: 'innerHeight' }));
    report('ready');`);
    let state;
    const { reports } = await runWithState(app, ['--profile', profile], async (ask, child) => {
      state = await ask();
      child.kill('SIGTERM');
    });
    const iab = state.inAppBrowser;
    const strip = state.window.statusStrip;
    assert.equal(iab.presented, true);
    assert.equal(iab.bounds.height - strip - 65, iab.frames.webView.height);
    assert.equal(iab.frames.webView.y, strip);
    if (profile === 'phone') assert.equal(iab.frames.webView.height, 759);
    assert.ok(reports.includes(`inner [${iab.frames.webView.height}]`), reports.join('\n') + JSON.stringify(iab));
  });
}

test('a hidden window loads and reports; window.open loads in that same view', async () => {
  const app = browserApp(`
  const ref = open('${origin}/second.html', 'hidden=yes');
  await next('loadstop');
  ref.executeScript({ code: "window.open('/second.html?opened')" });
  await next('loadstop', (e) => e.url.endsWith('?opened'));
  await wait(300);
  report('ready');`);
  let state;
  const { reports } = await runWithState(app, [], async (ask, child) => {
    state = await ask();
    child.kill('SIGTERM');
  });
  const iab = state.inAppBrowser;
  assert.equal(iab.open, true);
  assert.equal(iab.presented, false);
  assert.equal(iab.url, `${origin}/second.html?opened`);
  assert.equal(iab.label, `${origin}/second.html?opened`);
  const starts = eventsOf(reports).filter((e) => e.type === 'loadstart').map((e) => e.url.replace(origin, ''));
  assert.deepEqual(starts, ['/second.html', '/second.html?opened']);
});

test('pressing Done with the pointer ends in exit', async () => {
  const app = browserApp(`
  open('${origin}/second.html');
  await next('loadstop');
  await wait(600);
  report('ready');
  await next('exit');
  done();`);
  const { reports } = await runWithState(app, ['--profile', 'phone'], async (ask, child) => {
    const state = await ask();
    const done = state.inAppBrowser.platform.buttons.find((b) => b.title === 'Done');
    const { stdout } = await run('xdotool', ['search', '--sync', '--onlyvisible', '--pid', String(child.pid)]);
    const window = stdout.trim().split('\n')[0];
    await run('xdotool', ['mousemove', '--window', window, String(Math.round(done.x + done.width / 2)),
      String(Math.round(done.y + done.height / 2)), 'click', '1']);
  });
  assert.deepEqual(eventsOf(reports).filter((e) => e.type === 'exit'), [{ type: 'exit' }]);
});
