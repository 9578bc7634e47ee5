'use strict';
// increase/decrease end in "set"; configure stores; autoClear clears on resume.
const { it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createPage } = require('../../../../HalvaneLib/www/tests/harness');

const MODULE = fs.readFileSync(path.join(__dirname, '..', 'badge.js'), 'utf8');

function badgePage() {
  const page = createPage({ readyState: 'complete' });
  page.run(MODULE);
  page.run(`window.badge = halvane.require('halvane-plugin-badge.badge');`);
  return page;
}
const last = (page) => page.posted[page.posted.length - 1];

it('increase and decrease read the number and set the sum, never below 0', () => {
  const page = badgePage();
  const [loadId, , load] = last(page);
  assert.equal(load, 'load');
  page.deliver(loadId, 1, null);

  page.run(`window.got = []; badge.increase(2, function (n) { got.push(n); });`);
  assert.deepEqual(last(page).slice(1), ['Badge', 'get', []]);
  page.deliver(page.lastId(), 1, 5);
  assert.deepEqual(last(page).slice(1), ['Badge', 'set', [7]]);
  page.deliver(page.lastId(), 1, 7);

  page.run(`badge.decrease(10, function (n) { got.push(n); });`);
  page.deliver(page.lastId(), 1, 7);
  assert.deepEqual(last(page).slice(1), ['Badge', 'set', [0]]);
  page.deliver(page.lastId(), 1, 0);
  assert.deepEqual([...page.window.got], [7, 0]);

  page.run(`badge.set('many')`);
  assert.deepEqual(last(page).slice(1), ['Badge', 'set', [0]]);
});

it('configure stores the merged options and autoClear clears on resume', () => {
  const page = badgePage();
  page.deliver(last(page)[0], 1, { autoClear: false, theme: 'x' });
  page.run(`badge.configure({ autoClear: true })`);
  assert.deepEqual(last(page).slice(1), ['Badge', 'save', [{ autoClear: true, theme: 'x' }]]);
  page.run(`halvane.fireDocumentEvent('resume');`);
  assert.deepEqual(last(page).slice(1), ['Badge', 'clear', []]);
});
