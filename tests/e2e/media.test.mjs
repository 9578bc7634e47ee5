// Media over the app scheme: the loopback relay that media elements play
// from, what it refuses, and byte ranges, fetch and XHR on the scheme itself.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { makeApp, runApp } from './harness.mjs';

// Lets the app's own pages load over the scheme.
const filter = { name: 'IntentAndNavigationFilter', className: 'HLVIntentAndNavigationFilter', onload: true };

let clip; // a 3 s, 160x120 VP8 WebM made by GStreamer's test source

before(() => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-clip-'));
  const file = path.join(dir, 'clip.webm');
  execFileSync('gst-launch-1.0', ['-q', 'videotestsrc', 'num-buffers=90', '!',
    'video/x-raw,width=160,height=120,framerate=30/1', '!', 'vp8enc', 'deadline=1', 'keyframe-max-dist=15', '!',
    'webmmux', '!', 'filesink', `location=${file}`], { stdio: 'inherit', timeout: 60000 });
  clip = fs.readFileSync(file);
  assert.ok(clip.length > 1000, 'the clip was made');
});

// One raw HTTP request to the relay: { status, headers, body }.
function get(base, rawPath, { method = 'GET', headers = {} } = {}) {
  const url = new URL(base);
  return new Promise((resolve, reject) => {
    const request = http.request({ host: url.hostname, port: url.port, path: rawPath, method, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    request.on('error', reject);
    request.setTimeout(10000, () => request.destroy(new Error(`no answer for ${rawPath}`)));
    request.end();
  });
}

test('a <video> with an app-scheme src plays and seeks through the relay, which refuses what the scheme would not serve', async () => {
  const app = makeApp({
    preferences: { scheme: 'app', MediaTypesRequiringUserActionForPlayback: 'none', AllowInlineMediaPlayback: 'true' },
    features: [filter],
    files: { 'www/media/clip.webm': clip, 'www/media/sub/.keep': '', 'secret.txt': 'outside the web folder' },
    body: `<video id="v" src="media/clip.webm" muted preload="auto"></video>
<script>
const v = document.getElementById('v');
v.addEventListener('error', () => { report('error', v.error && v.error.code); done(); });
v.addEventListener('playing', () => report('playing'), { once: true });
v.addEventListener('seeked', () => { report('seeked', v.currentTime.toFixed(1)); done(); }, { once: true });
const seekOnce = () => {
  if (v.currentTime <= 0) return;
  v.removeEventListener('timeupdate', seekOnce);
  report('timeupdate');
  v.pause();
  v.currentTime = 2;
};
v.addEventListener('timeupdate', seekOnce);
document.addEventListener('deviceready', () => {
  report('relay', v.src);
  // The same through the property and setAttribute.
  const a = document.createElement('audio');
  a.src = 'app://localhost/media/clip.webm?x=1';
  const b = document.createElement('video');
  b.setAttribute('src', '/media/clip.webm');
  const c = document.createElement('video');
  c.src = 'https://example.com/other.webm';
  report('property', a.src === v.src + '?x=1', b.getAttribute('src') === v.src, c.src);
  v.play().catch((e) => report('play rejected', String(e)));
});
</script>` });

  let probes = null;
  let sawDone = false;
  const finishWhenReady = (child) => {
    if (sawDone && probes) probes.finally(() => child.kill('SIGTERM'));
  };
  const { reports } = await runApp(app, {
    timeoutMs: 60000,
    until: () => false,
    onLine: (line, child) => {
      const relay = line.match(/REPORT relay (\S+)/);
      if (relay && !probes) {
        probes = probe(relay[1]);
        probes.catch(() => {});
        finishWhenReady(child);
      }
      if (line.endsWith('REPORT DONE')) {
        sawDone = true;
        finishWhenReady(child);
      }
    },
  });

  const relayLine = reports.find((r) => r.startsWith('relay '));
  assert.match(relayLine, /^relay http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{48}\/media\/clip\.webm$/);
  assert.deepEqual(reports.filter((r) => !r.startsWith('relay ')),
    ['property true true https://example.com/other.webm', 'playing', 'timeupdate', 'seeked 2.0', 'DONE']);

  const results = await probes;
  for (const [name, expected, actual] of results) assert.deepEqual(actual, expected, name);
});

// Requests against the running relay; answers [name, expected, actual] rows.
async function probe(videoURL) {
  const url = new URL(videoURL);
  const token = url.pathname.split('/')[1];
  const base = `${url.protocol}//${url.host}`;
  const wrongToken = token.slice(0, -1) + (token.endsWith('0') ? '1' : '0');
  const size = clip.length;
  const rows = [];
  const tricklers = trickle(url, 16);
  const check = async (name, rawPath, options, expected, pick) => {
    const res = await get(base, rawPath, options);
    rows.push([name, expected, pick(res)]);
  };
  const status = (res) => res.status;
  await check('whole file', `/${token}/media/clip.webm`, {}, { status: 200, type: 'video/webm', same: true },
    (r) => ({ status: r.status, type: r.headers['content-type'], same: r.body.equals(clip) }));
  await check('first 100 bytes', `/${token}/media/clip.webm`, { headers: { Range: 'bytes=0-99' } },
    { status: 206, range: `bytes 0-99/${size}`, length: '100', same: true },
    (r) => ({ status: r.status, range: r.headers['content-range'], length: r.headers['content-length'],
              same: r.body.equals(clip.subarray(0, 100)) }));
  await check('open-ended range', `/${token}/media/clip.webm`, { headers: { Range: `bytes=${size - 10}-` } },
    { status: 206, range: `bytes ${size - 10}-${size - 1}/${size}`, same: true },
    (r) => ({ status: r.status, range: r.headers['content-range'], same: r.body.equals(clip.subarray(size - 10)) }));
  await check('suffix range', `/${token}/media/clip.webm`, { headers: { Range: 'bytes=-5' } },
    { status: 206, same: true }, (r) => ({ status: r.status, same: r.body.equals(clip.subarray(size - 5)) }));
  await check('range past the end', `/${token}/media/clip.webm`, { headers: { Range: `bytes=${size}-` } },
    { status: 416, range: `bytes */${size}` }, (r) => ({ status: r.status, range: r.headers['content-range'] }));
  await check('HEAD', `/${token}/media/clip.webm`, { method: 'HEAD' }, { status: 200, length: String(size) },
    (r) => ({ status: r.status, length: r.headers['content-length'] }));
  await check('POST', `/${token}/media/clip.webm`, { method: 'POST' }, 405, status);
  await check('no token', '/media/clip.webm', {}, 403, status);
  await check('wrong token', `/${wrongToken}/media/clip.webm`, {}, 403, status);
  await check('token prefix only', `/${token.slice(0, 20)}/media/clip.webm`, {}, 403, status);
  await check('token without a path', `/${token}`, {}, 403, status);
  await check('missing file', `/${token}/media/none.webm`, {}, 404, status);
  await check('dot segments out of the web folder', `/${token}/../secret.txt`, {}, 404, status);
  await check('encoded dot segments', `/${token}/%2e%2e/secret.txt`, {}, 404, status);
  await check('encoded slashes', `/${token}/media%2f..%2f..%2fsecret.txt`, {}, 404, status);
  await check('the app folder\'s config', `/${token}/../config.xml`, {}, 404, status);
  // Media only: pages, folders (the scheme's start page) and other files are not relayed.
  await check('a page', `/${token}/index.html`, {}, 404, status);
  await check('a folder', `/${token}/media/sub/`, {}, 404, status);
  await check('the app file route outside', `/${token}/_app_file_/etc/passwd`, {}, 404, status);
  // Only requests that reached 127.0.0.1 by its own address (DNS rebinding).
  await check('foreign Host', `/${token}/media/clip.webm`, { headers: { Host: `evil.test:${url.port}` } }, 403, status);
  await check('Host without the port', `/${token}/media/clip.webm`, { headers: { Host: '127.0.0.1' } }, 403, status);
  rows.push(['a wrong token is refused before the headers', 403, await rawStatus(url, `GET /${wrongToken}/x HTTP/1.1\r\n`)]);
  // While 16 tricklers hold connections the whole file still comes.
  await check('whole file beside tricklers', `/${token}/media/clip.webm`, {}, 200, status);
  rows.push(['tricklers are dropped by the relay', Array(16).fill(true), await Promise.all(tricklers)]);
  // More silent connections than the relay has workers: they wait for their
  // request line without a worker, so a request with the token is served
  // meanwhile, and each silent one is closed by the relay.
  const silent = Array.from({ length: 100 }, () => new Promise((resolve) => {
    const socket = net.connect(Number(url.port), '127.0.0.1');
    socket.on('error', () => {});
    socket.on('close', () => resolve(true));
  }));
  await check('whole file beside 100 silent connections', `/${token}/media/clip.webm`, {}, 200, status);
  rows.push(['silent connections are closed by the relay', Array(100).fill(true), await Promise.all(silent)]);
  return rows;
}

// Sends `text` on a new connection and answers the status the relay sends back
// (0 when it closes without one).
function rawStatus(url, text) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(url.port), '127.0.0.1', () => socket.write(text));
    let answer = '';
    socket.on('data', (d) => { answer += d; });
    socket.on('close', () => resolve(Number((answer.match(/^HTTP\/1\.1 (\d+)/) || [0, 0])[1])));
    socket.on('error', reject);
    socket.setTimeout(20000, () => socket.destroy(new Error('no answer')));
  });
}

// Connections that trickle a request head, a byte a second: the relay drops
// each once its head deadline passes, and plays for others meanwhile.
function trickle(url, count) {
  return Array.from({ length: count }, () => new Promise((resolve) => {
    const socket = net.connect(Number(url.port), '127.0.0.1');
    const text = 'GET / HTTP/1.1\r\nX-Slow: ' + 'x'.repeat(60);
    let sent = 0;
    const timer = setInterval(() => { if (sent < text.length) socket.write(text[sent++]); }, 1000);
    socket.on('error', () => {});
    // Closed by the relay long before the head could be complete.
    socket.on('close', () => { clearInterval(timer); resolve(sent < text.length); });
  }));
}

test('the app scheme answers fetch and XHR same-origin, and byte ranges with 206', async () => {
  const app = makeApp({
    preferences: { scheme: 'app' },
    features: [filter],
    files: { 'www/data/x.json': '{"hello":"world"}', 'www/data/bytes.bin': '0123456789' },
    body: `<script>
document.addEventListener('deviceready', async () => {
  const json = await fetch('app://localhost/data/x.json');
  report('fetch', json.status, json.headers.get('content-type'), await json.json());
  const xhr = new XMLHttpRequest();
  xhr.open('GET', 'data/x.json');
  xhr.onload = async () => {
    report('xhr', xhr.status, xhr.responseText);
    const rows = [];
    for (const range of ['bytes=2-5', 'bytes=7-', 'bytes=-3', 'bytes=20-', 'bytes=0-1,4-5']) {
      const r = await fetch('data/bytes.bin', { headers: { Range: range } });
      rows.push([range, r.status, r.headers.get('content-range'), await r.text()]);
    }
    report('ranges', rows);
    const missing = await fetch('data/none.json');
    report('missing', missing.status);
    done();
  };
  xhr.send();
});
</script>` });
  const { reports } = await runApp(app);
  assert.deepEqual(reports, [
    'fetch 200 application/json {"hello":"world"}',
    'xhr 200 {"hello":"world"}',
    'ranges ' + JSON.stringify([
      ['bytes=2-5', 206, 'bytes 2-5/10', '2345'],
      ['bytes=7-', 206, 'bytes 7-9/10', '789'],
      ['bytes=-3', 206, 'bytes 7-9/10', '789'],
      ['bytes=20-', 416, 'bytes */10', ''],
      ['bytes=0-1,4-5', 200, null, '0123456789'],
    ]),
    'missing 404',
    'DONE',
  ]);
});
