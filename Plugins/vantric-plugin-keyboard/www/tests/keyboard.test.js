'use strict';
// The module merges into halvane.plugins.Keyboard (keeping the host's
// isVisible) and keeps null as "leave it as it is".
const { it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createPage } = require('../../../../HalvaneLib/www/tests/harness');

const MODULE = fs.readFileSync(path.join(__dirname, '..', 'keyboard.js'), 'utf8');
const last = (page) => page.posted[page.posted.length - 1];

it('merges into halvane.plugins.Keyboard and sends each action with its flag', async () => {
  const page = createPage({ readyState: 'complete' });
  page.run(MODULE);
  page.run(`halvane.plugins.Keyboard.isVisible = true;`);
  page.run(`window.ready = false; document.addEventListener('deviceready', function () { ready = true; });`);
  for (let i = 0; i < 50 && !page.window.ready; i++) await new Promise((resolve) => setTimeout(resolve, 5));
  assert.equal(page.window.ready, true);
  page.run(`window.K = halvane.plugins.Keyboard;`);
  assert.equal(page.window.K.isVisible, true);
  const cases = [
    ['K.hideKeyboardAccessoryBar(false)', 'hideKeyboardAccessoryBar', [false]],
    ['K.hideKeyboardAccessoryBar()', 'hideKeyboardAccessoryBar', [null]],
    ['K.disableScroll(1)', 'disableScroll', [true]],
    ['K.disableScroll(null)', 'disableScroll', [null]],
    ['K.close()', 'close', []],
    ['K.show()', 'show', []],
  ];
  for (const [call, action, args] of cases) {
    page.run(call);
    assert.deepEqual(last(page).slice(1), ['Keyboard', action, args], call);
  }
});
