'use strict';
// window.plugins.googleplus sends the page's calls to the "GooglePlus" service.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createPage } = require('../../../../HalvaneLib/www/tests/harness');

const BASE = 'app://localhost/';
const MODULE = fs.readFileSync(path.join(__dirname, '..', 'googleplus.js'), 'utf8');

async function googlePage() {
  const page = createPage({ readyState: 'complete', files: {
    [BASE + 'halvane_plugins.js']: `halvane.define('halvane/plugin_list', function () {
      return [{ id: 'halvane-plugin-googleplus.GooglePlus', file: 'googleplus.js', clobbers: 'window.plugins.googleplus' }]; });`,
    [BASE + 'googleplus.js']: MODULE,
  } });
  page.run('window.plugins = { other: 1 }; window.got = [];');
  await page.settle();
  return page;
}

describe('window.plugins.googleplus', () => {
  it('sends each action with its options record, {} when none is given', async () => {
    const page = await googlePage();
    page.run(`plugins.googleplus.login({ scopes: 'a b', loginHint: 'x' }, function (u) { got.push(u); });
      plugins.googleplus.trySilentLogin(null, function () {}, function (e) { got.push('error ' + e); });
      plugins.googleplus.logout(function (m) { got.push(m); });
      plugins.googleplus.disconnect();`);
    const calls = page.posted.map(([, service, action, args]) => [service, action, args]);
    assert.deepEqual(JSON.parse(JSON.stringify(calls.slice(-4))), [
      ['GooglePlus', 'login', [{ scopes: 'a b', loginHint: 'x' }]],
      ['GooglePlus', 'trySilentLogin', [{}]],
      ['GooglePlus', 'logout', []],
      ['GooglePlus', 'disconnect', []],
    ]);
    const ids = page.posted.slice(-4).map(([id]) => id);
    page.deliver(ids[0], 1, { email: 'a@b.c', serverAuthCode: '' });
    page.deliver(ids[1], 9, 'There is no previous sign-in.');
    page.deliver(ids[2], 1, 'logged out');
    assert.deepEqual(JSON.parse(JSON.stringify(page.window.got)),
      [{ email: 'a@b.c', serverAuthCode: '' }, 'error There is no previous sign-in.', 'logged out']);
    assert.equal(page.run('plugins.other'), 1, 'the other plugins stay');
  });

  it('isAvailable answers a boolean, false when the service is missing', async () => {
    const page = await googlePage();
    page.run(`plugins.googleplus.isAvailable(function (a) { got.push(a); });
      plugins.googleplus.isAvailable(function (a) { got.push(a); });`);
    const [first, second] = page.posted.slice(-2).map(([id]) => id);
    page.deliver(first, 1, true);
    page.deliver(second, 2, 'Class not found');
    assert.deepEqual(JSON.parse(JSON.stringify(page.window.got)), [true, false]);
  });
});
