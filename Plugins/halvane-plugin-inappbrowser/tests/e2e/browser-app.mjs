// The app page the browser tests run: `script` runs after deviceready with
// `open(url, options, target)` (answers the reference; every event is
// reported as "event <json>"), `next(type, pred)`, `execute(ref, details)`
// and `wait`.
import { makeApp, runApp } from '../../../../tests/e2e/harness.mjs';

// A page of the app: `script` runs after deviceready with `open(url, options)`
// (answers the reference; every event is reported as "event <json>") and `wait`.
export function browserApp(script, { preferences = {}, extra = '' } = {}) {
  return makeApp({
    preferences: { scheme: 'app', ...preferences },
    features: [{ name: 'InAppBrowser', className: 'HLVWKInAppBrowser' },
               { name: 'IntentAndNavigationFilter', className: 'HLVIntentAndNavigationFilter', onload: true }],
    extra,
    head: '<script src="plugins/halvane-plugin-inappbrowser/www/inappbrowser.js"></script>',
    body: `<script>
const wait = (ms) => new Promise((r) => setTimeout(r, ms));
const events = [];
function open(url, options, target) {
  const ref = halvane.InAppBrowser.open(url, target || '_blank', options || '');
  for (const type of ['loadstart', 'loadstop', 'loaderror', 'beforeload', 'message', 'exit']) {
    ref.addEventListener(type, (e) => { events.push(e); report('event', e); });
  }
  return ref;
}
const next = (type, pred = () => true) => new Promise((resolve) => {
  const seen = events.length;
  const timer = setInterval(() => {
    const hit = events.slice(seen).find((e) => e.type === type && pred(e));
    if (hit) { clearInterval(timer); resolve(hit); }
  }, 20);
});
const execute = (ref, details) => new Promise((resolve) => ref.executeScript(details, resolve));
document.addEventListener('deviceready', async () => {
${script}
});
</script>`,
  });
}

export const eventsOf = (reports) => reports.filter((r) => r.startsWith('event ')).map((r) => JSON.parse(r.slice(6)));

// Runs the app with stdin verbs; `steps(ask, child, reported)` runs once the
// page reports "ready": `ask()` answers the next ui-state record,
// `reported(text)` settles when the page has reported `text`.
export function runWithState(app, args, steps) {
  let stateResolve;
  const states = [];
  const seen = [];
  const waiting = [];
  const reported = (text) => new Promise((resolve) => {
    if (seen.includes(text)) resolve();
    else waiting.push({ text, resolve });
  });
  return runApp(app, {
    timeoutMs: 60000,
    args: ['--stdin-commands', ...args],
    onLine: (line, child) => {
      if (line.trim().startsWith('{"')) {
        states.push(JSON.parse(line));
        if (stateResolve) stateResolve(states[states.length - 1]);
      }
      const at = line.indexOf('REPORT ');
      if (at >= 0) {
        const text = line.slice(at + 7);
        seen.push(text);
        for (const w of waiting.filter((w) => w.text === text)) w.resolve();
      }
      if (line.endsWith('REPORT ready')) {
        const ask = () => new Promise((resolve) => { stateResolve = resolve; child.stdin.write('ui-state\n'); });
        steps(ask, child, reported).catch((e) => { console.error(e); child.kill('SIGTERM'); });
      }
    },
  });
}
