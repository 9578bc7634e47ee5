// Runs the halvane command on small generated apps and collects what the
// page and the host print, for end-to-end tests under a (virtual) display.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// Private D-Bus buses and the fake desktop services (docs/test-services.md):
// pass `buses.env` as runApp's `env` so that the app talks to them only.
export { startBuses } from '../services/buses.mjs';
export { startFakes } from '../services/fakes.mjs';

// A person's tap at a point of the app's window (the window sits at the
// screen's top left on the tests' virtual display): a real pointer click
// through the X server, so the page sees a user gesture.
export function tapAt(x, y) {
  execFileSync('xdotool', ['mousemove', String(x), String(y), 'click', '1']);
}

// Clicks at (x, y) of the app's window (found by its process), focusing it first.
export function clickInWindow(pid, x, y) {
  const search = spawnSync('xdotool', ['search', '--sync', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8' });
  const window = search.stdout.trim().split('\n').filter(Boolean).pop();
  assert.ok(window, `no window for process ${pid}: ${search.stderr}`);
  spawnSync('xdotool', ['windowfocus', window]);
  const click = spawnSync('xdotool', ['mousemove', '--window', window, String(x), String(y), 'click', '1'],
    { encoding: 'utf8' });
  assert.equal(click.status, 0, click.stderr);
}

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, '../..');
export const halvaneBin = process.env.HALVANE_BIN || path.join(sourceDir, 'build/bin/halvane');
// Test runs reach their apps with `halvane send`, `push` and `permission`:
// every app the tests start offers the outside-event verbs on the bus.
process.env.HALVANE_OUTSIDE_EVENTS ??= '1';
// The tests read the host's own log lines (settings, plugins), which a plain
// run leaves out; a test of the quiet default unsets this for its run.
process.env.HALVANE_VERBOSE ??= '1';

// Writes an app folder: config.xml from `features`/`preferences`/`extra`,
// www/index.html from `body` (a script that runs after deviceready has the
// helpers `report(...)` and `done()`), plus any `files`.
export function makeApp({ features = [], preferences = {}, extra = '', content = 'index.html', body = '',
                          head = '', files = {}, withBridge = true, info = {} } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-e2e-'));
  fs.mkdirSync(path.join(dir, 'www'));
  const featureXml = features.map((f) => {
    const onload = f.onload ? '<param name="onload" value="true" />' : '';
    return `<feature name="${f.name}"><param name="ios-package" value="${f.className}" />${onload}</feature>`;
  }).join('\n');
  const prefXml = Object.entries(preferences).map(([k, v]) => `<preference name="${k}" value="${v}" />`).join('\n');
  fs.writeFileSync(path.join(dir, 'config.xml'), `<?xml version='1.0' encoding='utf-8'?>
<widget id="org.example.e2e" version="1.0.0">
<content src="${content}" />
${prefXml}
${featureXml}
${extra}
</widget>`);
  const plistEntries = Object.entries({ CFBundleIdentifier: 'org.example.e2e', CFBundleDisplayName: 'E2E', ...info })
    .map(([k, v]) => `<key>${k}</key><string>${v}</string>`).join('');
  fs.writeFileSync(path.join(dir, 'Info.plist'), `<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>${plistEntries}</dict></plist>`);
  if (withBridge) fs.copyFileSync(path.join(sourceDir, 'HalvaneLib/www/halvane.js'), path.join(dir, 'www/halvane.js'));
  const page = `<!doctype html><html><head><meta charset="utf-8"><title>e2e</title>
${withBridge ? '<script src="halvane.js"></script>' : ''}
<script>
function report(...parts) { console.log('REPORT ' + parts.map((p) => typeof p === 'string' ? p : JSON.stringify(p)).join(' ')); }
function done() { console.log('REPORT DONE'); }
</script>${head}</head><body>${body}</body></html>`;
  fs.writeFileSync(path.join(dir, 'www', 'index.html'), page);
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text);
  }
  return dir;
}

// Runs the app until the page reports DONE (or `until` matches a line), the
// process exits, or the time-out passes. Answers { reports, lines, code }.
// How much longer than its own budget a test waits before it gives up:
// HALVANE_TEST_TIME_SCALE (1 by default) for a busy machine. A budget only
// ends a run that would otherwise hang; a passing run ends at its own event.
export const timeScale = Math.max(1, Math.floor(Number(process.env.HALVANE_TEST_TIME_SCALE)) || 1);

export function runApp(appDir, { args = [], env = {}, timeoutMs = 30000, until = (l) => l === 'REPORT DONE',
                                 onLine = null, dataHome = null } = {}) {
  timeoutMs *= timeScale;
  return new Promise((resolve, reject) => {
    dataHome = dataHome || fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-e2e-data-'));
    // Each test app stands alone unless a test asks for the hand-over.
    const instance = args.includes('--single-instance') ? [] : ['--new-instance'];
    const runArgs = args.filter((a) => a !== '--single-instance');
    const child = spawn(halvaneBin, ['run', appDir, ...runArgs, '--data-home', dataHome, ...instance], {
      env: { ...process.env, GTK_A11Y: 'none', NO_AT_BRIDGE: '1', ...env },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    const lines = [];
    let finished = false;
    const finish = (code) => {
      if (finished) return;
      finished = true;
      clearTimeout(timer);
      const reports = lines.filter((l) => l.includes('REPORT ')).map((l) => l.slice(l.indexOf('REPORT ') + 7));
      resolve({ reports, lines, code, dataHome, pid: child.pid });
    };
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`timed out after ${timeoutMs} ms; output:\n${lines.join('\n')}`));
    }, timeoutMs);
    let buffered = { stdout: '', stderr: '' };
    for (const stream of ['stdout', 'stderr']) {
      child[stream].on('data', (chunk) => {
        buffered[stream] += chunk.toString();
        let cut;
        while ((cut = buffered[stream].indexOf('\n')) >= 0) {
          const line = buffered[stream].slice(0, cut);
          buffered[stream] = buffered[stream].slice(cut + 1);
          lines.push(line);
          if (onLine) onLine(line, child);
          const tail = line.includes('REPORT ') ? line.slice(line.indexOf('REPORT ')) : line;
          if (until(tail) || until(line)) {
            child.kill('SIGTERM');
          }
        }
      });
    }
    child.on('exit', (code) => finish(code));
    child.on('error', reject);
  });
}
