// window.device is filled in before deviceready; the uuid stays with the
// data home and changes with a new one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { makeApp, runApp } from '../../../../tests/e2e/harness.mjs';

const app = () => makeApp({
  preferences: { scheme: 'app' },
  features: [{ name: 'Device', className: 'HLVDevice' }, { name: 'IntentAndNavigationFilter', className: 'HLVIntentAndNavigationFilter', onload: true }],
  files: {
    'www/halvane_plugins.js': `halvane.define('halvane/plugin_list', function () { return [{ id: 'halvane-plugin-device.device',
      file: 'plugins/halvane-plugin-device/www/device.js', clobbers: 'device' }]; });`,
  },
  body: `<script>
document.addEventListener('deviceready', () => {
  report('device', { available: device.available, platform: device.platform, halvane: device.halvane,
    isVirtual: device.isVirtual, uuid: device.uuid, version: typeof device.version, model: typeof device.model });
  done();
});</script>` });

test('the record is there at deviceready; the uuid is kept by the data home', async () => {
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-device-data-'));
  const record = async (home) => {
    const { reports, lines } = await runApp(app(), { dataHome: home });
    assert.equal(reports.length, 2, lines.join('\n'));
    return JSON.parse(reports[0].slice('device '.length));
  };
  const first = await record(dataHome);
  assert.deepEqual({ ...first, uuid: 'x' },
    { available: true, platform: 'Linux', halvane: '7.1.1', isVirtual: false, uuid: 'x', version: 'string', model: 'string' });
  assert.match(first.uuid, /^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$/);
  assert.equal((await record(dataHome)).uuid, first.uuid, 'a restart keeps it');
  assert.notEqual((await record(null)).uuid, first.uuid, 'a new data home (reinstall) gets a new one');
});
