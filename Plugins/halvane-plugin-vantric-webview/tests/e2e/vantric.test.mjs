// The toolkit engine in the real host: its origin, the server's rules, the
// deployed snapshot over several launches, media, stop-scroll and the
// reload after a lost web process.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { makeApp, runApp } from '../../../../tests/e2e/harness.mjs';

const toolkit = { HalvaneWebViewEngine: 'HLVWKWebViewEngine' };
// The navigation filter with no allow-navigation: the origin must pass it.
const filter = { name: 'IntentAndNavigationFilter', className: 'HLVIntentAndNavigationFilter', onload: true };
const service = { name: 'VantricWebView', className: 'HLVWKWebViewEngine' };
const module = '<script src="plugins/halvane-plugin-vantric-webview/www/vantric-webview.js"></script>';

const sandbox = (dataHome) => path.join(dataHome, 'org.example.e2e');
const snapshots = (dataHome) => path.join(sandbox(dataHome), 'Library', 'NoCloud', 'vantric_built_snapshots');
const newDataHome = () => fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-e2e-data-'));

test('the start page comes from vantric://localhost past the filter, and the server keeps to its rules', async () => {
  const dataHome = newDataHome();
  fs.mkdirSync(path.join(sandbox(dataHome), 'Documents'), { recursive: true });
  const note = path.join(sandbox(dataHome), 'Documents', 'note.txt');
  fs.writeFileSync(note, 'a note');
  const app = makeApp({
    preferences: toolkit,
    features: [filter, service],
    head: `<script>report('head', String(window.WEBVIEW_SERVER_URL), location.href);</script>`,
    body: `<script>
async function status(url) {
  const response = await fetch(url);
  return [response.status, response.headers.get('Content-Type'), response.headers.get('Cache-Control'),
          (await response.text()).slice(0, 20)];
}
document.addEventListener('deviceready', async () => {
  report('passwd', await status('/_app_file_/etc/passwd'));
  report('note', await status('/_app_file_${note}'));
  report('route', (await status('/some/route'))[0], (await fetch('/some/route').then((r) => r.text())).includes('deviceready'));
  report('missing', await status('/missing.js'));
  report('bridge', typeof halvane.exec);
  done();
});
</script>` });
  const { reports, lines } = await runApp(app, { dataHome });
  assert.ok(reports.includes('head vantric://localhost vantric://localhost/'), reports.join('\n'));
  assert.ok(reports.includes('passwd [404,"text/html","no-cache",""]'), reports.join('\n'));
  assert.ok(reports.includes('note [200,"text/plain","no-cache","a note"]'), reports.join('\n'));
  assert.ok(reports.includes('route 200 true'), reports.join('\n'));
  assert.ok(reports.includes('missing [404,"text/javascript","no-cache",""]'), reports.join('\n'));
  assert.ok(reports.includes('bridge function'));
  assert.ok(lines.some((l) => l.includes('Using Vantric WKWebView')));
  assert.ok(!lines.some((l) => l.includes('was refused') || l.includes('Internal navigation rejected')), lines.join('\n'));
});

test('a snapshot set and persisted is served on the next launch until a new binary resets it', async () => {
  const dataHome = newDataHome();
  const v2 = path.join(snapshots(dataHome), 'v2');
  fs.mkdirSync(v2, { recursive: true });
  fs.writeFileSync(path.join(v2, 'index.html'), `<!doctype html><script src="halvane.js"></script><script>
document.addEventListener('deviceready', () => { console.log('REPORT page snapshot ' + location.href); console.log('REPORT DONE'); });
</script>`);
  const app = makeApp({
    preferences: toolkit,
    features: [filter, service],
    info: { CFBundleVersion: '1', CFBundleShortVersionString: '1.0' },
    head: module,
    body: `<script>
document.addEventListener('deviceready', async () => {
  const base = await Vantric.WebView.getServerBasePath();
  report('page bundle', base.endsWith('/www'));
  if (location.search === '?stay') return done();
  Vantric.WebView.setServerBasePath(${JSON.stringify(v2)});
  Vantric.WebView.persistServerBasePath();
});
</script>` });
  const first = await runApp(app, { dataHome });
  assert.deepEqual(first.reports.filter((r) => r.startsWith('page')), ['page bundle true', 'page snapshot vantric://localhost/']);
  const second = await runApp(app, { dataHome });
  assert.deepEqual(second.reports.filter((r) => r.startsWith('page')), ['page snapshot vantric://localhost/']);

  // A new build number: the bundle's page again, and it stays so.
  const plist = path.join(app, 'Info.plist');
  fs.writeFileSync(plist, fs.readFileSync(plist, 'utf8').replace('<string>1</string>', '<string>2</string>'));
  fs.writeFileSync(path.join(app, 'config.xml'),
    fs.readFileSync(path.join(app, 'config.xml'), 'utf8').replace('<content src="index.html" />', '<content src="index.html?stay" />'));
  const third = await runApp(app, { dataHome });
  assert.deepEqual(third.reports.filter((r) => r.startsWith('page')), ['page bundle true']);
  const defaults = JSON.parse(fs.readFileSync(path.join(sandbox(dataHome), 'Library', 'Preferences', 'defaults.json'), 'utf8'));
  assert.equal(defaults.serverBasePath, '');
  assert.equal(defaults.lastBinaryVersionCode, '2');
});

test('a clip of a snapshot folder plays and seeks through the relay under the server rules', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-clip-'));
  const file = path.join(dir, 'clip.webm');
  execFileSync('gst-launch-1.0', ['-q', 'videotestsrc', 'num-buffers=90', '!',
    'video/x-raw,width=160,height=120,framerate=30/1', '!', 'vp8enc', 'deadline=1', 'keyframe-max-dist=15', '!',
    'webmmux', '!', 'filesink', `location=${file}`], { stdio: 'inherit', timeout: 60000 });
  const dataHome = newDataHome();
  const v3 = path.join(snapshots(dataHome), 'v3');
  fs.mkdirSync(path.join(v3, 'media'), { recursive: true });
  fs.copyFileSync(file, path.join(v3, 'media', 'clip.webm'));
  fs.writeFileSync(path.join(v3, 'index.html'), `<!doctype html><video id="v" src="media/clip.webm" muted preload="auto"></video>
<script>
const report = (...p) => console.log('REPORT ' + p.join(' '));
const v = document.getElementById('v');
v.addEventListener('error', () => { report('error', v.error && v.error.code); report('DONE'); });
v.addEventListener('playing', () => report('playing'), { once: true });
v.addEventListener('seeked', () => { report('seeked', v.currentTime.toFixed(1)); report('DONE'); }, { once: true });
const seekOnce = () => { if (v.currentTime <= 0) return; v.removeEventListener('timeupdate', seekOnce); v.pause(); v.currentTime = 2; };
v.addEventListener('timeupdate', seekOnce);
report('relay', v.src.startsWith('http://127.0.0.1:'));
v.play().catch((e) => report('play rejected', String(e)));
</script>`);
  // The bundle's page sends the app to the snapshot.
  const app = makeApp({
    preferences: toolkit,
    features: [filter, service],
    head: module,
    body: `<script>document.addEventListener('deviceready', () => Vantric.WebView.setServerBasePath(${JSON.stringify(v3)}));</script>` });
  const { reports, lines } = await runApp(app, { dataHome, timeoutMs: 60000 });
  assert.deepEqual(reports, ['relay true', 'playing', 'seeked 2.0', 'DONE'], lines.join('\n'));
});

test('stopScroll reaches the engine and the page hears fire()', async () => {
  const app = makeApp({
    preferences: toolkit,
    features: [filter],
    body: `<script>
document.addEventListener('deviceready', () => {
  VantricStopScroll.addListener(() => { report('fired'); done(); });
  Vantric.stopScroll();
});
</script>` });
  const { reports, lines } = await runApp(app);
  assert.ok(reports.includes('fired'), lines.join('\n'));
  assert.ok(lines.some((l) => l.includes('HLVWKWebViewEngine: handleStopScroll')));
});

// The descendants of a process, by name.
function descendants(pid, name) {
  const table = execFileSync('ps', ['-eo', 'pid=,ppid=,comm='], { encoding: 'utf8' }).trim().split('\n')
    .map((l) => l.trim().split(/\s+/)).map(([p, pp, comm]) => ({ pid: Number(p), ppid: Number(pp), comm }));
  const found = [];
  const walk = (parent) => table.filter((r) => r.ppid === parent).forEach((r) => {
    if (r.comm.startsWith(name)) found.push(r.pid);
    walk(r.pid);
  });
  walk(pid);
  return found;
}

test('a killed web process is replaced and the page reloads', async () => {
  const app = makeApp({
    preferences: toolkit,
    features: [filter],
    body: `<script>
document.addEventListener('deviceready', () => report('load', location.href));
</script>` });
  let killed = false;
  let loads = 0;
  const { reports, lines } = await runApp(app, {
    until: () => loads >= 2,
    onLine: (line, child) => {
      if (!line.includes('REPORT load')) return;
      if (++loads > 1 || killed) return;
      killed = true;
      for (const pid of descendants(child.pid, 'WebKitWebProces')) {
        try { process.kill(pid, 'SIGKILL'); } catch { /* gone already */ }
      }
    },
  });
  assert.ok(killed);
  assert.deepEqual(reports.filter((r) => r.startsWith('load')), ['load vantric://localhost/', 'load vantric://localhost/'],
    lines.join('\n'));
});

// The wheel over the page (x, y in the window) with X events, as a user would.
function wheel(pid, x, y, clicks) {
  const ids = execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8' })
    .trim().split('\n');
  const id = ids[ids.length - 1];
  execFileSync('xdotool', ['mousemove', '--window', id, String(x), String(y)]);
  execFileSync('xdotool', ['click', '--repeat', String(clicks), '--delay', '30', '5']);
}

for (const scrollEnabled of [false, true]) {
  test(`the wheel ${scrollEnabled ? 'scrolls' : 'does not scroll'} the document with ScrollEnabled ${scrollEnabled}; an inner box scrolls either way`, async () => {
    const app = makeApp({
      preferences: { ...toolkit, ...(scrollEnabled ? { ScrollEnabled: 'true' } : {}) },
      features: [filter],
      body: `<div id="box" style="position:absolute;left:0;top:0;width:200px;height:200px;overflow:auto">
<div style="height:3000px">inner</div></div>
<div style="height:6000px"></div>
<script>
document.addEventListener('deviceready', () => {
  window.scrollTo(0, 40);
  report('script', window.scrollY);
  window.scrollTo(0, 0);
  setTimeout(() => report('ready'), 300);
  setTimeout(() => { report('after', window.scrollY > 0, document.getElementById('box').scrollTop > 0); done(); }, 3500);
});
</script>` });
    const { reports, lines } = await runApp(app, {
      onLine: (line, child) => {
        if (!line.includes('REPORT ready')) return;
        wheel(child.pid, 100, 100, 5);  // over the inner box
        wheel(child.pid, 300, 350, 5);  // over the document
      },
    });
    assert.ok(reports.includes('script 40'), lines.join('\n'));
    assert.ok(reports.includes(`after ${scrollEnabled} true`), lines.join('\n'));
  });
}

// WebKit throttles a hidden page's timers to about one a second; with
// "WKSuspendInBackground" false they keep their rate.
test('timers of a hidden window keep their rate only with WKSuspendInBackground false', async () => {
  const ticksWhenHidden = async (suspend) => {
    const app = makeApp({
      preferences: { ...toolkit, ...(suspend ? {} : { WKSuspendInBackground: 'false' }) },
      body: `<script>
let ticks = 0;
setInterval(() => ticks++, 20);
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState !== 'hidden') return;
  const start = ticks;
  setTimeout(() => { report('hidden', ticks - start); done(); }, 2000);
});
setTimeout(() => report('visible'), 500);
</script>` });
    const { reports, lines } = await runApp(app, {
      onLine: (line, child) => {
        if (!line.includes('REPORT visible')) return;
        const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(child.pid)], { encoding: 'utf8' })
          .trim().split('\n');
        for (const id of ids) execFileSync('xdotool', ['windowunmap', id]);
      },
    });
    const hidden = reports.find((r) => r.startsWith('hidden '));
    assert.ok(hidden, lines.join('\n'));
    return Number(hidden.split(' ')[1]);
  };
  const throttled = await ticksWhenHidden(true);
  const awake = await ticksWhenHidden(false);
  assert.ok(throttled <= 10, `throttled: ${throttled} ticks in 2 s`);
  assert.ok(awake >= 40, `awake: ${awake} ticks in 2 s`);
});

// The phone's simulated keyboard: on this engine an input focused by page
// script opens the panel, dark with "KeyboardAppearanceDark"; on the default
// engine the same focus opens nothing.
test('phone: script focus opens the dark keyboard panel on this engine, not on the default one', async () => {
  const body = `<input id="field" style="position:absolute; left:40px; top:200px; width:200px">
<script>
document.addEventListener('deviceready', () => setTimeout(() => {
  document.getElementById('field').focus();
  setTimeout(() => report('focused', document.activeElement.id), 400);
}, 800));  // after the launch view has gone
</script>`;
  const states = {};
  for (const engine of ['toolkit', 'default']) {
    const preferences = { KeyboardAppearanceDark: 'true', ...(engine === 'toolkit' ? toolkit : {}) };
    const app = makeApp({ preferences, body });
    const run = await runApp(app, {
      args: ['--profile', 'phone', '--stdin-commands'],
      onLine: (line, child) => { if (line.endsWith('REPORT focused field')) child.stdin.write('ui-state\n'); },
      until: (line) => line.startsWith('{"window"'),
    });
    const state = run.lines.find((l) => l.startsWith('{"window"'));
    assert.ok(state, run.lines.join('\n'));
    states[engine] = JSON.parse(state).chrome.keyboard;
  }
  assert.equal(states.toolkit.visible, true, JSON.stringify(states));
  assert.equal(states.toolkit.dark, true);
  assert.equal(states.default.visible, false, JSON.stringify(states));
  assert.equal(states.default.dark, false);
});
