'use strict';
// window.plugins.toast: every shortcut is showWithOptions with its duration
// and position; options pass through with "data" only when given.
const { it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createPage } = require('../../../../HalvaneLib/www/tests/harness');

const MODULE = fs.readFileSync(path.join(__dirname, '..', 'toast.js'), 'utf8');
const last = (page) => page.posted[page.posted.length - 1];

it('sends each call as one show with its duration and position', () => {
  const page = createPage({ readyState: 'complete' });
  page.run(MODULE);
  page.run(`window.toast = halvane.require('halvane-plugin-x-toast.toast');`);
  const cases = [
    ['toast.showShortTop("a")', { message: 'a', duration: 'short', position: 'top', addPixelsY: 0 }],
    ['toast.showLongBottom("b")', { message: 'b', duration: 'long', position: 'bottom', addPixelsY: 0 }],
    ['toast.showShortCenter("c")', { message: 'c', duration: 'short', position: 'center', addPixelsY: 0 }],
    ['toast.show("d", 1500, "top")', { message: 'd', duration: 1500, position: 'top', addPixelsY: 0 }],
    ['toast.showWithOptions({ message: "e", position: "bottom", addPixelsY: -40, data: { id: 7 }, styling: { opacity: 1 } })',
      { message: 'e', duration: 'short', position: 'bottom', addPixelsY: -40, data: { id: 7 }, styling: { opacity: 1 } }],
  ];
  for (const [call, options] of cases) {
    page.run(call);
    assert.deepEqual(last(page).slice(1), ['Toast', 'show', [options]], call);
  }
  page.run('toast.hide()');
  assert.deepEqual(last(page).slice(1), ['Toast', 'hide', []]);
});

it('hands the success callback the shown answer, then the event record', () => {
  const page = createPage({ readyState: 'complete' });
  page.run(MODULE);
  page.run(`window.got = []; halvane.require('halvane-plugin-x-toast.toast')
    .showShortTop('x', function (e) { got.push(e == null ? 'shown' : e.event); });`);
  const id = last(page)[0];
  page.deliver(id, 1, null, 1);
  page.deliver(id, 1, { message: 'x', event: 'touch' }, 0);
  assert.deepEqual([...page.window.got], ['shown', 'touch']);
});
