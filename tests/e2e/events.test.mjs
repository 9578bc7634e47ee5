// Outside events: verbs run in a running app from standard input and, over
// the session bus, with `halvane send`; each app hears only its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { halvaneBin, makeApp, runApp, startBuses } from './harness.mjs';

const run = promisify(execFile);
let bus;
let busEnv;

before(async () => {
  bus = await startBuses();
  busEnv = { ...process.env, ...bus.env, GTK_A11Y: 'none' };
});
after(() => bus && bus.stop());

const ready = `<script>document.addEventListener('deviceready', () => report('ready'));</script>`;

// `halvane send ...`: { code, stdout, stderr }.
async function send(...args) {
  try {
    const { stdout, stderr } = await run(halvaneBin, ['send', ...args], { env: busEnv, timeout: 30000 });
    return { code: 0, stdout, stderr };
  } catch (error) {
    return { code: error.code, stdout: error.stdout, stderr: error.stderr };
  }
}

test('halvane send reaches the running instance named by its bundle identifier, and no other', async () => {
  const phone = makeApp({ body: ready, info: { CFBundleIdentifier: 'org.example.events.phone' } });
  const desktop = makeApp({ body: ready, info: { CFBundleIdentifier: 'org.example.events.desktop' } });
  let readyCount = 0;
  let resolveBoth;
  const bothReady = new Promise((resolve) => { resolveBoth = resolve; });
  const onLine = (line) => { if (line.endsWith('REPORT ready') && ++readyCount === 2) resolveBoth(); };
  const never = () => false;
  const phoneRun = runApp(phone, { args: ['--single-instance', '--profile', 'phone'], env: busEnv, until: never, onLine });
  const desktopRun = runApp(desktop, { args: ['--single-instance'], env: busEnv, until: never, onLine });
  await bothReady;

  const phoneState = await send('org.example.events.phone', 'ui-state');
  assert.equal(phoneState.code, 0, phoneState.stderr);
  const state = JSON.parse(phoneState.stdout);
  assert.equal(state.window.profile, 'phone');
  assert.equal(state.window.statusStrip, 20);
  assert.equal(state.window.visible, true);
  const desktopState = await send(desktop, 'ui-state');  // an app folder names its app too
  assert.equal(JSON.parse(desktopState.stdout).window.profile, 'desktop');

  const wrong = await send('org.example.events.phone', 'netwrok', 'wifi');
  assert.equal(wrong.code, 1);
  assert.match(wrong.stderr, /unknown command "netwrok" \(background, foreground, memory-warning, quit, help, ui-state/);

  const absent = await send('org.example.events.nobody', 'ui-state');
  assert.equal(absent.code, 1);
  assert.match(absent.stderr, /org\.example\.events\.nobody is not running on this session bus/);

  // quit ends only the app it was sent to.
  assert.equal((await send('org.example.events.phone', 'quit')).code, 0);
  assert.equal((await phoneRun).code, 0);
  const stillThere = await send('org.example.events.desktop', 'ui-state');
  assert.equal(stillThere.code, 0, stillThere.stderr);
  assert.equal((await send('org.example.events.desktop', 'quit')).code, 0);
  await desktopRun;
});

test('a normal launch offers no outside events on the bus', async () => {
  const app = makeApp({ body: ready, info: { CFBundleIdentifier: 'org.example.events.closed' } });
  let readyNow;
  const started = new Promise((resolve) => { readyNow = resolve; });
  const running = runApp(app, { args: ['--single-instance'], env: { ...busEnv, HALVANE_OUTSIDE_EVENTS: '0' },
    until: () => false, onLine: (line, child) => { if (line.endsWith('REPORT ready')) readyNow(child); } });
  const child = await started;
  const target = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-closed-')), 'x.png');
  const refused = await send('org.example.events.closed', 'screenshot', target);
  assert.equal(refused.code, 1);
  assert.match(refused.stderr, /running without outside events; start it with --allow-outside-events/);
  assert.equal(fs.existsSync(target), false);
  child.kill('SIGTERM');
  await running;
});

test('standard-input verbs print their answers; a failing one is logged; screenshot takes the whole window', async () => {
  const app = makeApp({ body: ready });
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-shot-'));
  const shot = path.join(folder, 'window.png');
  // Never over a file that exists, nor through a link put in the file's place.
  const existing = path.join(folder, 'keep.txt');
  fs.writeFileSync(existing, 'kept');
  const link = path.join(folder, 'link.png');
  fs.symlinkSync(path.join(folder, 'elsewhere.png'), link);
  const { lines } = await runApp(app, {
    args: ['--stdin-commands', '--profile', 'phone'],
    until: (line) => line.startsWith('saved a screenshot of the window') || line.includes('could not save a screenshot'),
    onLine: (line, child) => {
      if (line.endsWith('REPORT ready')) {
        child.stdin.write(`no-such-verb\nhelp\nui-state\nscreenshot ${existing}\nscreenshot ${link}\nscreenshot ${shot}\n`);
      }
    },
  });
  assert.ok(lines.some((l) => l.includes(`cannot create ${existing}: it exists already`)), lines.join('\n'));
  assert.equal(fs.readFileSync(existing, 'utf8'), 'kept');
  assert.ok(lines.some((l) => l.includes(`cannot create ${link}`)), lines.join('\n'));
  assert.equal(fs.existsSync(path.join(folder, 'elsewhere.png')), false);
  assert.ok(lines.some((l) => l.includes('halvane: unknown command "no-such-verb"')), lines.join('\n'));
  assert.ok(lines.some((l) => /^ {2}ui-state — print one JSON line describing the window$/.test(l)), lines.join('\n'));
  const state = JSON.parse(lines.find((l) => l.startsWith('{"window"')));
  assert.equal(state.window.width, 390);
  assert.ok(lines.includes(`saved a screenshot of the window to ${shot}`), lines.join('\n'));
  // The PNG has the window's size: the status strip and the page, not the page alone.
  const png = fs.readFileSync(shot);
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [state.window.width, state.window.height]);
});
