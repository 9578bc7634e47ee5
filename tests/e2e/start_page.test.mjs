// The start page on the real web view: its request's time-out and what a
// file page may read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { makeApp, runApp } from './harness.mjs';

const filter = { name: 'IntentAndNavigationFilter', className: 'HLVIntentAndNavigationFilter', onload: true };

test('a start page whose server never answers ends in the error page after the configured time-out', async () => {
  // Accepts every connection and never writes a byte.
  const held = [];
  const server = net.createServer((socket) => held.push(socket));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  try {
    const app = makeApp({
      content: `http://127.0.0.1:${port}/start.html`,
      features: [filter],
      extra: '<allow-navigation href="http://127.0.0.1:*/*" />',
      preferences: { ErrorUrl: 'error.html', StartPageTimeout: '2' },
      withBridge: false,
      files: { 'www/error.html': `<script>console.log('REPORT ' + new URLSearchParams(location.search).get('error')); console.log('REPORT DONE');</script>` },
    });
    const started = Date.now();
    const { reports, lines } = await runApp(app, { timeoutMs: 15000 });
    const elapsed = Date.now() - started;
    assert.deepEqual(reports, ['Failed to load webpage with error: The request timed out.', 'DONE'], lines.join('\n'));
    assert.ok(held.length >= 1, 'the web view connected to the server');
    // Not before the time-out, and far from the default 20 s.
    assert.ok(elapsed >= 2000 && elapsed < 12000, `error page after ${elapsed} ms`);
  } finally {
    for (const socket of held) socket.destroy();
    server.close();
  }
});

test('a file start page reads files of its own folder and no others', async () => {
  const probe = (src) => `probe(${JSON.stringify(src)})`;
  const app = makeApp({
    withBridge: false,
    files: {
      'www/inside.js': 'window.inside = true;',
      'www/sub/nested.js': 'window.nested = true;',
      'outside.js': 'window.outside = true;',
    },
    body: `<script>
function probe(src) {
  return new Promise((resolve) => {
    const s = document.createElement('script');
    s.src = src;
    s.onload = () => resolve('loaded');
    s.onerror = () => resolve('blocked');
    document.head.appendChild(s);
  });
}
(async () => {
  report('inside.js', await ${probe('inside.js')}, String(window.inside));
  report('sub/nested.js', await ${probe('sub/nested.js')}, String(window.nested));
  report('../outside.js', await ${probe('../outside.js')}, String(window.outside));
  done();
})();
</script>`,
  });
  const { reports, lines } = await runApp(app, { timeoutMs: 20000 });
  assert.deepEqual(reports, ['inside.js loaded true', 'sub/nested.js loaded true', '../outside.js blocked undefined', 'DONE'],
    lines.join('\n'));
});

test('a missing start page shows the error page and the run exits non-zero with the reason', async () => {
  const app = makeApp({ body: '' });
  fs.rmSync(path.join(app, 'www', 'index.html'));
  const { code, lines } = await runApp(app, { args: ['--exit-after-load'], until: () => false });
  assert.notEqual(code, 0, lines.join('\n'));
  assert.ok(lines.some((l) => l.includes("the start page failed: ERROR: Start Page at 'www/index.html' was not found.")),
    lines.join('\n'));
});
