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
  const server = http.createServer((request, response) => {
    const body = files[new URL(request.url, 'http://127.0.0.1').pathname];
    response.writeHead(body ? 200 : 404, { 'Content-Type': request.url.endsWith('.html') ? 'text/html' : 'text/javascript' });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  try {
    const app = makeApp({
      features: [{ name: 'File', className: 'HLVFile' },
                 { name: 'IntentAndNavigationFilter', className: 'HLVIntentAndNavigationFilter', onload: true }],
      preferences: listOrigin ? { BridgeOrigins: origin } : {},
      extra: `<allow-navigation href="${origin}/*" />`,
      body: `<script>location.href = ${JSON.stringify(origin + '/remote.html')};</script>`,
    });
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
