'use strict';
// halvane.plugins.SignInWithApple sends "signin" to the service and keeps
// the other page-side plugin state.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createPage } = require('../../../../HalvaneLib/www/tests/harness');

const BASE = 'app://localhost/';
const MODULE = fs.readFileSync(path.join(__dirname, '..', 'sign-in-with-apple.js'), 'utf8');

describe('halvane.plugins.SignInWithApple', () => {
  it('sends the options record ({} when none) and hands back both records', async () => {
    const page = createPage({ readyState: 'complete', files: {
      [BASE + 'halvane_plugins.js']: `halvane.define('halvane/plugin_list', function () {
        return [{ id: 'halvane-plugin-sign-in-with-apple.SignInWithApple', file: 'apple.js',
                  clobbers: 'halvane.plugins.SignInWithApple' }]; });`,
      [BASE + 'apple.js']: MODULE,
    } });
    await page.settle();
    page.run(`window.got = [];
      halvane.plugins.SignInWithApple.signin({ requestedScopes: [0, 1] }, function (c) { got.push(c.user); });
      halvane.plugins.SignInWithApple.signin(undefined, null, function (e) { got.push(e.code); });`);
    const calls = page.posted.slice(-2);
    assert.deepEqual(JSON.parse(JSON.stringify(calls.map(([, s, a, args]) => [s, a, args]))), [
      ['SignInWithApple', 'signin', [{ requestedScopes: [0, 1] }]],
      ['SignInWithApple', 'signin', [{}]],
    ]);
    page.deliver(calls[0][0], 1, { user: '001.abc', fullName: {} });
    page.deliver(calls[1][0], 9, { error: 'ASAUTHORIZATION_ERROR', code: '1001' });
    assert.deepEqual(JSON.parse(JSON.stringify(page.window.got)), ['001.abc', '1001']);
    assert.equal(page.run('typeof halvane.plugins.Keyboard'), 'object', 'the host state stays');
  });
});
