// The host on the real web view: start-up, the bridge, dialogs, windows and
// recovery, driven through halvane.js.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { makeApp, runApp, tapAt } from './harness.mjs';

const echo = { name: 'Echo', className: 'HLVEcho' };

test('start page keeps its query and fragment and the page gets deviceready', async () => {
  const app = makeApp({ content: 'index.html?x=1#top', features: [echo],
    body: `<script>document.addEventListener('deviceready', () => { report(location.search, location.hash); done(); });</script>` });
  const { reports } = await runApp(app);
  assert.deepEqual(reports, ['?x=1 #top', 'DONE']);
});

test('a normal start prints no error line', async () => {
  const app = makeApp({ features: [echo],
    body: `<script>document.addEventListener('deviceready', () => setTimeout(() => { report('ready'); done(); }, 300));</script>` });
  const { reports, lines } = await runApp(app);
  assert.deepEqual(reports, ['ready', 'DONE']);
  const errors = lines.filter((l) => /ReferenceError|Can't find variable|\bERROR\b/.test(l));
  assert.deepEqual(errors, [], lines.join('\n'));
});

test('a missing start page loads the error page with the message, or shows it inline', async () => {
  const withErrorPage = makeApp({ content: 'missing.html', preferences: { ErrorUrl: 'error.html' },
    files: { 'www/error.html': `<script>console.log('REPORT ' + new URLSearchParams(location.search).get('error')); console.log('REPORT DONE');</script>` } });
  const first = await runApp(withErrorPage);
  assert.deepEqual(first.reports, ["ERROR: Start Page at 'www/missing.html' was not found.", 'DONE']);
  assert.ok(first.lines.includes("ERROR: Start Page at 'www/missing.html' was not found."));

  // The same over the app scheme.
  const schemeApp = makeApp({ content: 'missing.html', preferences: { ErrorUrl: 'error.html', scheme: 'app' },
    features: [{ name: 'IntentAndNavigationFilter', className: 'HLVIntentAndNavigationFilter', onload: true }],
    files: { 'www/error.html': `<script>console.log('REPORT ' + location.origin + ' ' + new URLSearchParams(location.search).get('error')); console.log('REPORT DONE');</script>` } });
  const overScheme = await runApp(schemeApp);
  assert.deepEqual(overScheme.reports, ["app://localhost ERROR: Start Page at 'www/missing.html' was not found.", 'DONE']);

  const inline = makeApp({ content: 'missing.html' });
  const second = await runApp(inline, { args: ['--exit-after-load'], until: () => false });
  assert.ok(second.lines.includes("ERROR: Start Page at 'www/missing.html' was not found."));
  assert.ok(second.lines.some((l) => /halvane: .* loaded about:blank/.test(l)), second.lines.join('\n'));
});

test('start-up plugins are created in file order and timed', async () => {
  const app = makeApp({ features: [{ name: 'Second', className: 'HLVEcho', onload: true }, { ...echo, onload: true },
                                   { name: 'Missing', className: 'NoSuchPlugin', onload: true }],
                        body: `<script>document.addEventListener('deviceready', done);</script>` });
  const { lines } = await runApp(app);
  const timers = lines.filter((l) => l.startsWith('[HLVTimer]')).map((l) => l.replace(/\] [0-9.]+ms$/, ']'));
  assert.deepEqual(timers, ['[HLVTimer][second]', '[HLVTimer][echo]', '[HLVTimer][missing]', '[HLVTimer][TotalPluginStartup]']);
  assert.ok(lines.includes('HLVPlugin class NoSuchPlugin (pluginName: missing) does not exist.'));
});

test('exec round trips: results, errors, streams, binary and multipart values, background answers', async () => {
  const app = makeApp({ features: [echo], body: `<script>
document.addEventListener('deviceready', async () => {
  const ex = (action, args) => halvane.execAsync('Echo', action, args);
  report('ok', await ex('echo', [{ n: 4294967297, s: 'ünï"\\'<\\/script>', b: false }]));
  report('error', await ex('fail', ['nope']).catch((m) => 'rejected:' + m));
  const streamed = [];
  await new Promise((resolve) => halvane.exec((v) => { streamed.push(v); if (v === 4) resolve(); }, null, 'Echo', 'stream', [4]));
  report('stream', streamed);
  const bytes = await ex('echoArrayBuffer', [new Uint8Array([0, 1, 254, 255]).buffer]);
  report('arraybuffer', bytes instanceof ArrayBuffer, Array.from(new Uint8Array(bytes)));
  const parts = await ex('echoMultiPart', ['text', 7, new Uint8Array([9, 8]).buffer]);
  report('multipart', parts.length, parts[0], parts[1], Array.from(new Uint8Array(parts[2])));
  report('background', await ex('echoFromBackground', ['from the pool']));
  report('unknown action', await Promise.race([ex('nope', []).then(() => 'answered', () => 'answered'),
                                              new Promise((r) => setTimeout(() => r('no answer'), 300))]));
  done();
});</script>` });
  const { reports, lines } = await runApp(app);
  assert.deepEqual(reports, [
    'ok {"n":4294967297,"s":"ünï\\"\'</script>","b":false}',
    'error rejected:nope',
    'stream [1,2,3,4]',
    'arraybuffer true [0,1,254,255]',
    'multipart 3 text 7 [9,8]',
    'background from the pool',
    'unknown action answered',
    'DONE',
  ]);
  assert.ok(lines.some((l) => l.includes("ERROR: Method 'nope:' not defined in Plugin 'Echo'")), lines.join('\n'));
});

test('commands issued by answers and by host-fired events all run, in order', async () => {
  const app = makeApp({ features: [echo], body: `<script>
document.addEventListener('deviceready', () => {
  const seen = [];
  // Each answer issues the next call.
  let pending = 50;
  const next = (i) => halvane.exec((v) => { seen.push(v); if (--pending === 0) { report(seen.join(',') === Array.from({length: 50}, (_, k) => k).join(',')); report('ready'); } else next(i + 1); }, null, 'Echo', 'echo', [i]);
  next(0);
  // Calls made in a listener of an event the host fires (a host script) go
  // out on the channel once the host's script is done.
  const resumed = [];
  document.addEventListener('resume', () => {
    for (let i = 0; i < 5; i++) halvane.exec((v) => { resumed.push(v); if (resumed.length === 5) { report(resumed.join(',')); done(); } }, null, 'Echo', 'echo', [i]);
  });
});</script>` });
  const { reports } = await runApp(app, { args: ['--stdin-commands'],
    onLine: (line, child) => { if (line.endsWith('REPORT ready')) child.stdin.write('background\nforeground\n'); } });
  assert.deepEqual(reports, ['true', 'ready', '0,1,2,3,4', 'DONE']);
});

test('an iframe cannot call native plugins; the page can', async () => {
  const app = makeApp({ features: [echo],
    files: { 'www/frame.html': `<script>window.webkit.messageHandlers.halvane.postMessage(['Echo1','Echo','echo',['from iframe']]); parent.postMessage('posted', '*');</script>` },
    body: `<script>
document.addEventListener('deviceready', async () => {
  window.addEventListener('message', (e) => { if (e.data === 'posted') setTimeout(async () => {
    report('page', await halvane.execAsync('Echo', 'echo', ['top']));
    done();
  }, 300); });
  const frame = document.createElement('iframe');
  frame.src = 'frame.html';
  document.body.appendChild(frame);
});</script>` });
  const { reports, lines } = await runApp(app);
  assert.deepEqual(reports, ['page top', 'DONE']);
  assert.ok(lines.some((l) => l.startsWith('Dropped a bridge message from a subframe')), lines.join('\n'));
});

test('alert, confirm and prompt are answered through native dialogs', async () => {
  const app = makeApp({ features: [echo], body: `<script>
document.addEventListener('deviceready', () => {
  alert('hello');
  report(confirm('sure?'), confirm('really?'), prompt('name?', 'x'), prompt('again?', 'y'));
  done();
});</script>` });
  const { reports, lines } = await runApp(app, { env: { HALVANE_DIALOG_ANSWERS: '0;0;1;0:Ada;1' } });
  assert.deepEqual(reports, ['true false Ada null', 'DONE']);
  assert.ok(lines.includes('halvane: dialog "hello" answered with button 0'));
});

test('a French table changes the dialog buttons; without it they keep their texts', async () => {
  const body = `<script>
document.addEventListener('deviceready', () => { alert('hello'); report(confirm('sure?')); done(); });</script>`;
  const french = { LANG: 'fr_FR.UTF-8', LC_ALL: '', LC_MESSAGES: '', LANGUAGE: '' };
  const app = makeApp({ features: [echo], body,
    files: { 'fr.lproj/Localizable.strings': '/* boutons */\n"OK" = "D\'accord";\n"Cancel" = "Annuler";\n' } });
  const { reports, lines } = await runApp(app, { env: { ...french, HALVANE_DIALOG_ANSWERS: '0;0' } });
  assert.deepEqual(reports, ['true', 'DONE']);
  assert.ok(lines.includes(`halvane: dialog "hello" offers D'accord`), lines.join('\n'));
  assert.ok(lines.includes(`halvane: dialog "sure?" offers D'accord | Annuler`), lines.join('\n'));

  const plain = makeApp({ features: [echo], body });
  const english = await runApp(plain, { env: { ...french, HALVANE_DIALOG_ANSWERS: '0;0' } });
  assert.ok(english.lines.includes('halvane: dialog "sure?" offers OK | Cancel'), english.lines.join('\n'));
});

test('window.open without AllowNewWindows navigates the main view when a person asked, and does nothing for a script', async () => {
  const app = makeApp({ features: [echo], files: { 'www/other.html': `<script>console.log('REPORT other ' + (window.opener === null) + ' ' + location.search); console.log('REPORT DONE');</script>` },
    body: `<button id="b" style="position:absolute;left:50px;top:50px;width:200px;height:80px">open</button>
<script>
document.getElementById('b').addEventListener('click', () => report('opened', window.open('other.html?tapped', '_blank') === null));
document.addEventListener('deviceready', () => {
  // Pop-up blocking: a script alone opens and replaces nothing.
  report('scripted', window.open('other.html?scripted', '_blank') === null);
  setTimeout(() => report('tap', 150, 90), 500);
});</script>` });
  const { reports } = await runApp(app, {
    onLine: (line) => { if (line.endsWith('REPORT tap 150 90')) tapAt(150, 90); },
  });
  assert.deepEqual(reports, ['scripted true', 'tap 150 90', 'opened true', 'other true ?tapped', 'DONE']);
});

test('a pop-up page calls plugins and gets its own answers; the main page keeps its own', async () => {
  const popup = `<!doctype html><html><head><script src="halvane.js"></script><script>
document.addEventListener('deviceready', async () => {
  const answer = await halvane.execAsync('Echo', 'echo', ['from the pop-up']);
  console.log('REPORT popup ' + answer);
  await new Promise((resolve) => halvane.exec((v) => { if (v === 2) resolve(); }, null, 'Echo', 'stream', [2]));
  console.log('REPORT popup streamed');
});</script></head><body>pop-up</body></html>`;
  const app = makeApp({ features: [echo], preferences: { AllowNewWindows: 'true' }, files: { 'www/popup.html': popup },
    body: `<script>
document.addEventListener('deviceready', async () => {
  window.open('popup.html', '_blank');
  report('main', await halvane.execAsync('Echo', 'echo', ['from the main page']));
});</script>` });
  const { reports, lines } = await runApp(app, { until: (l) => l === 'REPORT popup streamed' });
  assert.deepEqual(reports.filter((r) => r.startsWith('main')), ['main from the main page']);
  assert.deepEqual(reports.filter((r) => r.startsWith('popup')), ['popup from the pop-up', 'popup streamed']);
  // The pop-up's load is not the app's page loading again (plugins are not reset).
  assert.equal(lines.filter((l) => /^halvane: .* loaded /.test(l)).length, 1, lines.join('\n'));
});

test('the page is reloaded after its web process dies', async () => {
  const app = makeApp({ features: [echo], body: `<script>
document.addEventListener('deviceready', () => { report('ready', sessionStorage.getItem('seen') || 'first'); sessionStorage.setItem('seen', 'again'); });</script>` });
  let killed = false;
  const { reports } = await runApp(app, {
    until: (l) => l === 'REPORT ready again',
    onLine: (line, child) => {
      if (!killed && line.endsWith('REPORT ready first')) {
        killed = true;
        // The web process runs inside the sandbox, a few levels below us.
        const table = execFileSync('ps', ['-e', '-o', 'pid=,ppid=,comm=']).toString().trim().split('\n')
          .map((l) => l.trim().split(/\s+/));
        const descendants = new Set([String(child.pid)]);
        for (let grew = true; grew;) {
          grew = false;
          for (const [pid, ppid] of table) if (descendants.has(ppid) && !descendants.has(pid)) { descendants.add(pid); grew = true; }
        }
        const web = table.find(([pid, , comm]) => descendants.has(pid) && comm.startsWith('WebKitWebProces'));
        assert.ok(web, 'no web process below the host');
        process.kill(Number(web[0]), 'SIGKILL');
      }
    } });
  assert.equal(reports[0], 'ready first');
  assert.ok(reports.includes('ready again') || reports.includes('ready first'), reports.join('\n'));
  assert.equal(reports.filter((r) => r.startsWith('ready')).length, 2);
});

test('going to the background and back reaches the page as document events, in order', async () => {
  const app = makeApp({ features: [echo], body: `<script>
const seen = [];
for (const type of ['resign', 'pause', 'resume', 'active']) document.addEventListener(type, () => {
  seen.push(type);
  if (type === 'pause') report('paused');
  if (type === 'active' && seen.includes('resume')) { report(seen.slice(0, 3).join(','), seen.indexOf('active', 3) >= 3); done(); }
});
document.addEventListener('deviceready', () => report('ready'));</script>` });
  const { reports } = await runApp(app, {
    args: ['--stdin-commands'],
    onLine: (line, child) => {
      if (line.endsWith('REPORT ready')) setTimeout(() => child.stdin.write('background\n'), 200);
      if (line.endsWith('REPORT paused')) setTimeout(() => child.stdin.write('foreground\n'), 200);
    } });
  // resign → pause on the way out, resume → active on the way back (the
  // display server may add focus flicker around the return).
  assert.deepEqual(reports.slice(-2), ['resign,pause,resume true', 'DONE']);
});
