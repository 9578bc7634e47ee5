// The badge reaches the launcher as com.canonical.Unity.LauncherEntry.Update
// on the session bus, at start and on each change, and survives a restart;
// the permission is asked once in a dialog.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { halvaneBin, makeApp, runApp, startBuses, startFakes } from '../../../../tests/e2e/harness.mjs';

// The web process's caches outside the buses' folder, which is removed while it may still write.
const cacheHome = () => ({ XDG_CACHE_HOME: fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-e2e-cache-')) });

const APP_URI = 'application://org.example.e2e.desktop';

test('launcher updates at start and on each change, the number kept across a restart, the permission asked once and changed from outside', async () => {
  const buses = await startBuses();
  const fakes = await startFakes(buses, { args: ['--launcher-recorder'] });
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-badge-data-'));
  try {
    const run = `const run = (action, args) => halvane.execAsync('Badge', action, args || []).then((v) => v, (e) => 'ERROR ' + e);`;
    const first = makeApp({ features: [{ name: 'Badge', className: 'APPBadge', onload: true }], body: `<script>${run}
document.addEventListener('deviceready', async () => {
  report('set', await run('set', [3]), await run('set', ['many']), await run('get'), await run('set', [12]));
  report('check', await run('check'), await run('request'), await run('request'), await run('check'));
  done();
});</script>` });
    // The first request is answered "Allow" (button 1); a second dialog would take "Don't Allow".
    const one = await runApp(first, { env: { ...buses.env, ...cacheHome(), HALVANE_DIALOG_ANSWERS: '1;0' }, dataHome });
    assert.deepEqual(one.reports, ['set 3 0 0 12', 'check false true true true', 'DONE'], one.lines.join('\n'));

    const updates = () => fakes.log().filter((e) => e.member === 'Update').map((e) => e.args);
    const counts = (list) => list.map(([uri, props]) => [uri, props.count, props['count-visible']]);
    await fakes.waitFor((e) => e.member === 'Update' && e.args[1].count === 12);
    assert.deepEqual(counts(updates()), [[APP_URI, 0, false], [APP_URI, 3, true], [APP_URI, 0, false], [APP_URI, 12, true]]);

    // The user switches badges off in the settings (halvane permission) while the app is closed.
    const changed = spawnSync(halvaneBin, ['permission', first, 'notifications', 'allow', '--badges', 'off', '--data-home', dataHome],
      { encoding: 'utf8' });
    assert.equal(changed.status, 0, changed.stderr);

    const second = makeApp({ features: [{ name: 'Badge', className: 'APPBadge', onload: true }], body: `<script>${run}
document.addEventListener('deviceready', async () => { report('after restart', await run('get'), await run('check')); done(); });</script>` });
    const two = await runApp(second, { env: { ...buses.env, ...cacheHome() }, dataHome });
    assert.deepEqual(two.reports, ['after restart 12 false', 'DONE'], two.lines.join('\n'));
    assert.deepEqual(counts(updates()).slice(4), [[APP_URI, 12, true]]);
  } finally {
    await fakes.stop();
    await buses.stop();
  }
});

test('a permission changed from outside while the app runs reaches it at once', async () => {
  const buses = await startBuses();
  try {
    const app = makeApp({ features: [{ name: 'Badge', className: 'APPBadge' }],
      info: { CFBundleIdentifier: 'org.example.e2e.permission' }, body: `<script>
document.addEventListener('deviceready', async () => {
  report('before', await halvane.execAsync('Badge', 'check', []));
  // One check at a time: an interval would start a second check while the
  // first still waits on a busy machine, and both would report.
  while (!(await halvane.execAsync('Badge', 'check', []))) await new Promise((r) => setTimeout(r, 100));
  report('after', true);
  done();
});</script>` });
    let changed = null;
    const { reports } = await runApp(app, {
      args: ['--single-instance'], env: { ...buses.env, ...cacheHome() },
      onLine: (line) => {
        if (line.endsWith('REPORT before false') && !changed) {
          changed = spawnSync(halvaneBin, ['permission', 'org.example.e2e.permission', 'notifications', 'allow'],
            { encoding: 'utf8', env: { ...process.env, ...buses.env } });
        }
      } });
    assert.deepEqual(reports, ['before false', 'after true', 'DONE']);
    assert.equal(changed.status, 0, changed.stderr);
    assert.match(changed.stdout, /notifications allow, badges on/);
  } finally {
    await buses.stop();
  }
});
