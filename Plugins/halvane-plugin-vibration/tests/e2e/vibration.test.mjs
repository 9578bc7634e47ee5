// navigator.vibrate reaches feedbackd (a fake on a private session bus) as
// one quiet (haptic, silent) event per call; without feedbackd nothing fails.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { makeApp, runApp, startBuses, startFakes } from '../../../../tests/e2e/harness.mjs';

// The web process's caches outside the buses' folder, which is removed while it may still write.
const cacheHome = () => ({ XDG_CACHE_HOME: fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-e2e-cache-')) });

const app = () => makeApp({
  preferences: { scheme: 'app' },
  features: [{ name: 'Vibration', className: 'HLVVibration' }, { name: 'IntentAndNavigationFilter', className: 'HLVIntentAndNavigationFilter', onload: true }],
  files: {
    'www/halvane_plugins.js': `halvane.define('halvane/plugin_list', function () { return [{ id: 'halvane-plugin-vibration.vibration',
      file: 'plugins/halvane-plugin-vibration/www/vibration.js' }]; });`,
  },
  body: `<script>
document.addEventListener('deviceready', () => {
  report('vibrate', navigator.vibrate(200), navigator.vibrate(0), navigator.vibrate([100, 50]));
  setTimeout(done, 1000);
});</script>` });

test('each non-empty vibrate is one quiet feedbackd event', async () => {
  const buses = await startBuses();
  const fakes = await startFakes(buses, { args: ['--feedback'] });
  try {
    const { reports, lines } = await runApp(app(), { env: { ...buses.env, ...cacheHome() } });
    assert.deepEqual(reports, ['vibrate true true true', 'DONE'], lines.join('\n'));
    const triggers = fakes.log().filter((e) => e.member === 'TriggerFeedback').map((e) => e.args);
    assert.equal(triggers.length, 2, JSON.stringify(triggers));
    for (const [appId, event, hints, timeout] of triggers) {
      assert.ok(typeof appId === 'string' && appId.length > 0);
      assert.equal(event, 'button-pressed');
      assert.deepEqual(hints, { profile: 'quiet' });
      assert.equal(timeout, -1);
    }
  } finally {
    await fakes.stop();
    await buses.stop();
  }
});

test('without feedbackd vibrate still answers and the app carries on', async () => {
  const buses = await startBuses();
  try {
    const { reports } = await runApp(app(), { env: { ...buses.env, ...cacheHome() } });
    assert.deepEqual(reports, ['vibrate true true true', 'DONE']);
  } finally {
    await buses.stop();
  }
});
