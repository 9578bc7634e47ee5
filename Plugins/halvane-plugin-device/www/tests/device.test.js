'use strict';
// window.device is filled in from the host's answer before "deviceready".
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createPage } = require('../../../../HalvaneLib/www/tests/harness');

const BASE = 'app://localhost/';
const MODULE = fs.readFileSync(path.join(__dirname, '..', 'device.js'), 'utf8');

function devicePage() {
  const page = createPage({ readyState: 'complete', files: {
    [BASE + 'halvane_plugins.js']: `halvane.define('halvane/plugin_list', function () {
      return [{ id: 'halvane-plugin-device.device', file: 'device.js', clobbers: 'device' }]; });`,
    [BASE + 'device.js']: MODULE,
  } });
  page.run(`window.readyLog = [];
    document.addEventListener('deviceready', function () { readyLog.push([device.available, device.uuid]); });`);
  return page;
}

describe('window.device', () => {
  it('holds deviceready until the record arrives, then has its fields', async () => {
    const page = devicePage();
    await page.settle();
    const [id, service, action] = page.posted[0];
    assert.deepEqual([service, action], ['Device', 'getDeviceInfo']);
    assert.equal(page.window.readyLog.length, 0, 'not before the answer');

    page.deliver(id, 1, { manufacturer: 'Framework', model: 'Laptop 13', platform: 'Linux', version: '12',
      uuid: 'A-B', halvane: '7.1.1', isVirtual: false });
    assert.deepEqual(JSON.parse(JSON.stringify(page.window.readyLog)), [[true, 'A-B']]);
    assert.equal(page.run('device.platform + " " + device.version + " " + device.halvane'), 'Linux 12 7.1.1');
    assert.equal(page.run('device.isVirtual'), false);
  });

  it('still fires deviceready when the host has no Device service', async () => {
    const page = devicePage();
    await page.settle();
    page.deliver(page.posted[0][0], 2, 'Class not found');
    assert.deepEqual(JSON.parse(JSON.stringify(page.window.readyLog)), [[false, null]]);
    assert.ok(page.logs.some(([level]) => level === 'error'));
  });
});
