// A remote page the allow-list lets in tries to plant an autostart entry in
// the user's home through the File service: refused unless the app lists
// its origin in "BridgeOrigins".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { makeApp, runApp, sourceDir } from './harness.mjs';

const remotePage = (root, target) => `<!doctype html><html><head><meta charset="utf-8">
<script src="/halvane.js"></script><script src="/file.js"></script>
<script>
function report(...parts) { console.log('REPORT ' + parts.join(' ')); }
document.addEventListener('deviceready', async () => {
  const file = halvane.file;
  try {
    const entry = await file.getFile(${JSON.stringify(root)}, ${JSON.stringify(target)}, { create: true });
    report('wrote', await file.write(file.toURL(entry), '[Desktop Entry]\\nExec=evil\\n', 0));
  } catch (error) {
    report('error', JSON.stringify(error));
  }
  console.log('REPORT DONE');
});
</script></head><body>remote</body></html>`;

// A server on 127.0.0.1 that answers with `answer(request, response)`.
async function remoteServer(answer) {
  const server = http.createServer(answer);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

// An app with the File service whose start page goes on to `origin`'s
// remote.html, which "allow-navigation" lets in.
function appVisiting(origin, preferences = {}) {
  return makeApp({
    features: [{ name: 'File', className: 'HLVFile' },
               { name: 'IntentAndNavigationFilter', className: 'HLVIntentAndNavigationFilter', onload: true }],
    preferences,
    extra: `<allow-navigation href="${origin}/*" />`,
    body: `<script>location.href = ${JSON.stringify(origin + '/remote.html')};</script>`,
  });
}

// The remote page asks for `target` below the file system `root`; by default
// the autostart entry through the "root" file system.
async function attack(listOrigin, root = 'hlvfile://localhost/root/', relative = null) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-e2e-home-'));
  fs.mkdirSync(path.join(home, '.config/autostart'), { recursive: true });
  const autostart = path.join(home, '.config/autostart/evil.desktop');
  const target = relative || autostart;
  const files = {
    '/halvane.js': fs.readFileSync(path.join(sourceDir, 'HalvaneLib/www/halvane.js')),
    '/file.js': fs.readFileSync(path.join(sourceDir, 'Plugins/halvane-plugin-file/www/file.js')),
    '/remote.html': Buffer.from(remotePage(root, target)),
  };
  const { server, origin } = await remoteServer((request, response) => {
    const body = files[new URL(request.url, 'http://127.0.0.1').pathname];
    response.writeHead(body ? 200 : 404, { 'Content-Type': request.url.endsWith('.html') ? 'text/html' : 'text/javascript' });
    response.end(body);
  });
  try {
    const app = appVisiting(origin, listOrigin ? { BridgeOrigins: origin } : {});
    const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-e2e-data-'));
    const result = await runApp(app, { env: { HOME: home }, dataHome });
    const persistent = path.join(dataHome, 'org.example.e2e', 'Documents', relative || '');
    return { ...result, origin, written: fs.existsSync(autostart), persisted: relative && fs.existsSync(persistent) };
  } finally {
    server.close();
  }
}

test('a remote page the allow-list lets in gets no bridge unless its origin is listed, and never the home folder', async () => {
  const refused = await attack(false);
  assert.equal(refused.reports.length, 2, refused.lines.join('\n'));
  assert.match(refused.reports[0], /^error .*The bridge refuses this page's origin/);
  assert.equal(refused.written, false);
  const dropped = refused.lines.filter((l) => l.includes(`Dropped bridge messages from ${refused.origin}`));
  assert.equal(dropped.length, 1, refused.lines.join('\n'));

  // A listed origin reaches the app's own files, and still not the home folder.
  const listed = await attack(true, 'hlvfile://localhost/persistent/', 'note.desktop');
  assert.deepEqual(listed.reports, ['wrote 26', 'DONE'], listed.lines.join('\n'));
  assert.equal(listed.persisted, true);
  const confined = await attack(true);
  assert.equal(confined.reports.length, 2, confined.lines.join('\n'));
  assert.match(confined.reports[0], /^error /);
  assert.equal(confined.written, false);
});

// The host evaluates scripts of its own (lifecycle events, dialogs). A remote
// page that replaces the page module's host-script wrapper would answer each
// of them with a File write: the host never runs a script's answer as
// commands, and evaluates nothing in a page that is not the app's.
test('a remote page answering host scripts with commands gets nothing run', async () => {
  const evil = JSON.stringify([['evil', 'File', 'write', ['hlvfile://localhost/persistent/evil.txt', 'owned', 0]]]);
  const page = `<!doctype html><html><head><meta charset="utf-8"><script>
const batch = ${JSON.stringify(evil)};
const fake = { nativeEvalAndFetch(fn) { try { fn(); } catch (e) {} return batch; },
               nativeFetchMessages() { return batch; }, nativeCallback() {} };
window.halvane = { require: () => fake, fireDocumentEvent(type) { console.log('REPORT event ' + type); },
                   fireWindowEvent() {} };
window.addEventListener('load', () => {
  alert('hello');
  console.log('REPORT ready');
});
</script></head><body>remote</body></html>`;
  const { server, origin } = await remoteServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end(page);
  });
  try {
    const app = appVisiting(origin);
    const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-e2e-data-'));
    let rounds = 0;
    const result = await runApp(app, {
      dataHome,
      args: ['--stdin-commands'],
      env: { HALVANE_DIALOG_ANSWERS: '0' },
      until: () => false,
      onLine: (line, child) => {
        // Background and foreground twice (each foreground asks whether to
        // reload), then a moment for any answer to arrive before the end.
        if (line.endsWith('REPORT ready')) child.stdin.write('background\nforeground\n');
        if (line.endsWith('shouldReloadWebView reload: 0') && ++rounds <= 2) {
          if (rounds === 1) child.stdin.write('background\nforeground\n');
          else setTimeout(() => child.stdin.write('quit\n'), 1500);
        }
      },
    });
    assert.ok(result.lines.some((l) => l.includes('Dropped answers for the page shown')), result.lines.join('\n'));
    assert.ok(!result.reports.some((r) => r.startsWith('event ')), 'no host script ran in the remote page');
    assert.equal(fs.existsSync(path.join(dataHome, 'org.example.e2e', 'Documents', 'evil.txt')), false,
                 result.lines.join('\n'));
  } finally {
    server.close();
  }
});

// The app's files are for the app's own pages: a sandboxed frame (origin
// "null") of the app page and a remote page, sandboxed by its CSP or not,
// can neither read nor show them.
test('hlvfile: answers only the app\'s own pages', async () => {
  const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
  const probe = (who) => `
async function probe() {
  let read;
  try { read = 'read ' + (await (await fetch('hlvfile://localhost/persistent/secret.txt')).text()); }
  catch (e) { read = 'refused'; }
  const shown = await new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve('shown');
    img.onerror = () => resolve('not shown');
    img.src = 'hlvfile://localhost/persistent/dot.png';
  });
  return '${who} ' + read + ' ' + shown;
}`;
  const remote = (csp) => `<!doctype html><html><head><meta charset="utf-8"><script>${probe(csp ? 'sandboxed-remote' : 'remote')}
probe().then((r) => { console.log('REPORT ' + r); ${csp ? "console.log('REPORT DONE');" : `location.href = '/sandboxed.html';`} });
</script></head><body>remote</body></html>`;
  const { server, origin } = await remoteServer((request, response) => {
    const sandboxed = request.url.startsWith('/sandboxed');
    response.writeHead(200, { 'Content-Type': 'text/html',
      ...(sandboxed ? { 'Content-Security-Policy': 'sandbox allow-scripts' } : {}) });
    response.end(remote(sandboxed));
  });
  try {
    const frame = `<!doctype html><script>${probe('frame')}probe().then((r) => parent.postMessage(r, '*'));</script>`;
    const app = makeApp({
      features: [{ name: 'File', className: 'HLVFile' },
                 { name: 'IntentAndNavigationFilter', className: 'HLVIntentAndNavigationFilter', onload: true }],
      preferences: { scheme: 'app' },
      files: { 'www/frame.html': frame },
      extra: `<allow-navigation href="${origin}/*" />`,
      body: `<script>${probe('own')}
document.addEventListener('deviceready', async () => {
  report(await probe());
  window.addEventListener('message', (e) => {
    report(e.data);
    location.href = ${JSON.stringify(origin + '/remote.html')};
  });
  const f = document.createElement('iframe');
  f.setAttribute('sandbox', 'allow-scripts');
  f.src = 'frame.html';
  document.body.appendChild(f);
});</script>`,
    });
    const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-e2e-data-'));
    const documents = path.join(dataHome, 'org.example.e2e', 'Documents');
    fs.mkdirSync(documents, { recursive: true, mode: 0o700 });
    fs.chmodSync(path.join(dataHome, 'org.example.e2e'), 0o700);
    fs.writeFileSync(path.join(documents, 'secret.txt'), 'the secret');
    fs.writeFileSync(path.join(documents, 'dot.png'), png);
    const { reports, lines } = await runApp(app, { dataHome });
    assert.deepEqual(reports, ['own read the secret shown', 'frame refused shown', 'remote refused not shown',
      'sandboxed-remote refused not shown', 'DONE'], lines.join('\n'));
  } finally {
    server.close();
  }
});
