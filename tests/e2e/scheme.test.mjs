// What the app scheme serves, seen from a page in the real web view.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { makeApp, runApp } from './harness.mjs';

test('routes, types, cache header, 404s and device files of the app scheme', async () => {
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-e2e-data-'));
  const documents = path.join(dataHome, 'org.example.e2e', 'Documents');
  fs.mkdirSync(documents, { recursive: true });
  fs.writeFileSync(path.join(documents, 'note.txt'), 'from the data folder');
  const app = makeApp({
    preferences: { scheme: 'app' },
    features: [{ name: 'IntentAndNavigationFilter', className: 'HLVIntentAndNavigationFilter', onload: true }],
    files: { 'www/css/site.css': 'body { color: red }', 'www/media/CLIP.MP4': 'not really a video' },
    body: `<script>
document.addEventListener('deviceready', async () => {
  const rows = [];
  const probe = async (url) => {
    const r = await fetch(url);
    const body = await r.text();
    rows.push([url, r.status, r.headers.get('content-type'), r.headers.get('cache-control'),
               body.includes('REPORT DONE') ? 'start page' : body]);
  };
  for (const url of ['app://localhost/', 'app://localhost/some/route', 'css/site.css', 'js/missing.js',
                     ${JSON.stringify('app://localhost/_app_file_' + documents + '/note.txt')}, 'media/CLIP.MP4']) {
    await probe(url);
  }
  report(rows);
  done();
});</script>` });
  const { reports } = await runApp(app, { dataHome });
  assert.equal(reports.at(-1), 'DONE');
  const rows = JSON.parse(reports[0]);
  assert.deepEqual(rows, [
    ['app://localhost/', 200, 'text/html', 'no-cache', 'start page'],
    ['app://localhost/some/route', 200, 'text/html', 'no-cache', 'start page'],
    ['css/site.css', 200, 'text/css', 'no-cache', 'body { color: red }'],
    ['js/missing.js', 404, 'text/javascript', 'no-cache', ''],
    ['app://localhost/_app_file_' + documents + '/note.txt', 200, 'text/plain', 'no-cache', 'from the data folder'],
    // Media: a plain response with its length and no cache header.
    ['media/CLIP.MP4', 200, 'video/mp4', null, 'not really a video'],
  ]);
});

test('without the navigation filter the start page loads over the app scheme', async () => {
  const app = makeApp({ preferences: { scheme: 'app' },
    body: `<script>document.addEventListener('deviceready', () => { report(location.href); done(); });</script>` });
  const { reports, lines } = await runApp(app);
  assert.deepEqual(reports, ['app://localhost/index.html', 'DONE'], lines.join('\n'));
  assert.ok(!lines.some((l) => l.includes('was refused by the navigation rules')), lines.join('\n'));
});
