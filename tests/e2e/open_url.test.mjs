// URLs opened from outside reach the page's handleOpenURL, also through a
// second launch of the same app, which hands them to the running one.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { halvaneBin, makeApp, runApp, startBuses } from './harness.mjs';

let bus;
let busEnv;

before(async () => {
  // A private session bus for the single-instance hand-over.
  bus = await startBuses();
  busEnv = { DBUS_SESSION_BUS_ADDRESS: bus.env.DBUS_SESSION_BUS_ADDRESS };
});
after(() => bus && bus.stop());

const page = `<script>
function handleOpenURL(url) { report('open', url); }
document.addEventListener('deviceready', () => report('ready'));
</script>`;
const features = [{ name: 'HandleOpenUrl', className: 'HLVHandleOpenURL', onload: true }];

test('a URL given at launch reaches the page after its first load; of two, only the second', async () => {
  const app = makeApp({ features, body: page, info: { CFBundleIdentifier: 'org.example.openurl.one' } });
  const first = await runApp(app, { args: ['myapp://launch?x=1'], env: busEnv, until: (l) => l.startsWith('REPORT open') });
  assert.deepEqual(first.reports, ['ready', 'open myapp://launch?x=1']);

  const two = await runApp(app, { args: ['myapp://early-1', 'myapp://early-2'], env: busEnv,
                                  until: (l) => l.startsWith('REPORT open') });
  assert.deepEqual(two.reports.filter((r) => r.startsWith('open')), ['open myapp://early-2']);
});

test('a second launch hands its URL to the running app instead of opening a window', async () => {
  const app = makeApp({ features, body: page, info: { CFBundleIdentifier: 'org.example.openurl.two' } });
  let second = null;
  const { reports } = await runApp(app, {
    args: ['--single-instance'], env: busEnv,
    until: (l) => l === 'REPORT open myapp://later/path?q=a%20b',
    onLine: (line) => {
      if (line.endsWith('REPORT ready') && !second) {
        second = spawnSync(halvaneBin, ['run', app, 'myapp://later/path?q=a%20b'], {
          encoding: 'utf8', env: { ...process.env, ...busEnv, GTK_A11Y: 'none' }, timeout: 30000 });
      }
    } });
  assert.deepEqual(reports, ['ready', 'open myapp://later/path?q=a%20b']);
  assert.equal(second.status, 0, second.stderr);
  assert.match(second.stderr, /org\.example\.openurl\.two is already running; handed myapp:\/\/later\/path\?q=a%20b to it/);
  assert.doesNotMatch(second.stderr, /did not unregister|CRITICAL/, 'the hand-over leaves the bus cleanly');
});
