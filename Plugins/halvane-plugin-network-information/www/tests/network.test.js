'use strict';
// navigator.connection follows the kept callback; offline/online fire on the
// way into and out of "none" only.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createPage } = require('../../../../HalvaneLib/www/tests/harness');

const BASE = 'app://localhost/';
const MODULE = fs.readFileSync(path.join(__dirname, '..', 'network.js'), 'utf8');

async function networkPage() {
  const page = createPage({ readyState: 'complete', files: {
    [BASE + 'halvane_plugins.js']: `halvane.define('halvane/plugin_list', function () {
      return [{ id: 'halvane-plugin-network-information.network', file: 'network.js', clobbers: 'navigator.connection' }]; });`,
    [BASE + 'network.js']: MODULE,
  } });
  page.run(`window.seen = [];
    ['deviceready', 'online', 'offline'].forEach(function (type) {
      document.addEventListener(type, function () { seen.push(type + ':' + navigator.connection.type); });
    });`);
  await page.settle();
  const [id, service, action] = page.posted[0];
  assert.deepEqual([service, action], ['NetworkStatus', 'getConnectionInfo']);
  return { page, id };
}

describe('navigator.connection', () => {
  it('knows the type at deviceready and fires offline/online on changes to and from none', async () => {
    const { page, id } = await networkPage();
    assert.equal(page.window.seen.length, 0);
    page.deliver(id, 1, 'wifi', 1);
    for (const type of ['none', 'none', '4g', '3g', 'none', 'wifi']) page.deliver(id, 1, type, 1);
    assert.deepEqual([...page.window.seen],
      ['deviceready:wifi', 'offline:none', 'online:4g', 'offline:none', 'online:wifi']);
    assert.equal(page.run('Connection.CELL_4G'), '4g');
    assert.equal(page.run('Connection.NONE'), 'none');
  });

  it('starting without a network fires offline once', async () => {
    const { page, id } = await networkPage();
    page.deliver(id, 1, 'none', 1);
    assert.deepEqual([...page.window.seen], ['offline:none', 'deviceready:none']);
  });
});
