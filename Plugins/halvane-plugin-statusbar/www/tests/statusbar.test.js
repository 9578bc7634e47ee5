'use strict';
// window.StatusBar: the actions, isVisible from the host's events, and the
// "statusTap" window event.
const { it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createPage } = require('../../../../HalvaneLib/www/tests/harness');

const MODULE = fs.readFileSync(path.join(__dirname, '..', 'statusbar.js'), 'utf8');
const last = (page) => page.posted[page.posted.length - 1];

async function readyPage() {
  const page = createPage({ readyState: 'complete' });
  page.run(MODULE);
  page.run(`window.ready = false; document.addEventListener('deviceready', function () { ready = true; });`);
  for (let i = 0; i < 50 && !page.window.ready; i++) await new Promise((resolve) => setTimeout(resolve, 5));
  assert.equal(page.window.ready, true);
  return page;
}

it('listens from the start: visibility sets isVisible, a tap fires statusTap', async () => {
  const page = await readyPage();
  const ready = page.posted.find((message) => message[2] === '_ready');
  assert.ok(ready, 'the module asks for events');
  page.run(`window.taps = 0; window.addEventListener('statusTap', function () { taps++; });`);
  page.deliver(ready[0], 1, false, true);
  assert.equal(page.run('StatusBar.isVisible'), false);
  page.deliver(ready[0], 1, { type: 'tap' }, true);
  assert.equal(page.run('taps'), 1);
  assert.equal(page.run('StatusBar.isVisible'), false);
  page.deliver(ready[0], 1, true, true);
  assert.equal(page.run('StatusBar.isVisible'), true);
});

it('sends each action with its argument', async () => {
  const page = await readyPage();
  const cases = [
    ['StatusBar.overlaysWebView(false)', 'overlaysWebView', [false]],
    ['StatusBar.styleDefault()', 'styleDefault', []],
    ['StatusBar.styleLightContent()', 'styleLightContent', []],
    ['StatusBar.styleBlackTranslucent()', 'styleBlackTranslucent', []],
    ['StatusBar.styleBlackOpaque()', 'styleBlackOpaque', []],
    ['StatusBar.backgroundColorByName("red")', 'backgroundColorByName', ['red']],
    ['StatusBar.backgroundColorByHexString("#FF0000")', 'backgroundColorByHexString', ['#FF0000']],
    ['StatusBar.hide()', 'hide', []],
    ['StatusBar.show()', 'show', []],
  ];
  for (const [call, action, args] of cases) {
    page.run(call);
    assert.deepEqual(last(page).slice(1), ['StatusBar', action, args], call);
  }
});
