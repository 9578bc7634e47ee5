'use strict';
// navigator.vibrate is installed only where missing; 0 and [] stay silent.
const { it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createPage } = require('../../../../HalvaneLib/www/tests/harness');

const MODULE = fs.readFileSync(path.join(__dirname, '..', 'vibration.js'), 'utf8');

it('sends one pulse per non-empty pattern and keeps a web view vibrate', () => {
  const page = createPage({ readyState: 'complete' });
  page.run(MODULE);
  page.run(`halvane.require('halvane-plugin-vibration.vibration')`);
  for (const pattern of ['200', '[100, 50, 100]', '0', '[]', '[0, 100]']) {
    assert.equal(page.run(`navigator.vibrate(${pattern})`), true);
  }
  assert.deepEqual(page.posted.map((m) => m.slice(1)), [['Vibration', 'vibrate', []], ['Vibration', 'vibrate', []]]);

  const own = createPage({ readyState: 'complete' });
  own.run(`navigator.vibrate = function () { return 'web view'; };`);
  own.run(MODULE);
  own.run(`halvane.require('halvane-plugin-vibration.vibration')`);
  assert.equal(own.run('navigator.vibrate(100)'), 'web view');
});
