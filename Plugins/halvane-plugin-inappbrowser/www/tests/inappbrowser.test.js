'use strict';
// halvane.InAppBrowser: the open command, events to listeners (loaderror
// arrives as a failure), and the injection commands.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createPage } = require('../../../../HalvaneLib/www/tests/harness');

const BASE = 'app://localhost/';
const MODULE = fs.readFileSync(path.join(__dirname, '..', 'inappbrowser.js'), 'utf8');

async function browserPage() {
  const page = createPage({ readyState: 'complete', files: {
    [BASE + 'halvane_plugins.js']: `halvane.define('halvane/plugin_list', function () {
      return [{ id: 'halvane-plugin-inappbrowser.inappbrowser', file: 'inappbrowser.js', clobbers: 'halvane.InAppBrowser' }]; });`,
    [BASE + 'inappbrowser.js']: MODULE,
  } });
  await page.settle();
  page.posted.length = 0;
  return page;
}

describe('halvane.InAppBrowser', () => {
  it('opens with the target and options and hands every event to its listeners', async () => {
    const page = await browserPage();
    page.run(`window.seen = [];
      window.ref = halvane.InAppBrowser.open('https://example.org/', '_blank', 'location=no');
      ['loadstart', 'loadstop', 'loaderror', 'message', 'exit'].forEach(function (type) {
        ref.addEventListener(type, function (e) { seen.push(type + ':' + JSON.stringify(e)); });
      });
      window.twice = function (e) { seen.push('twice'); };
      ref.addEventListener('loadstop', twice);
      ref.addEventListener('loadstop', twice);
      ref.addEventListener('loadstop', function () { throw new Error('listener fails'); });
      ref.addEventListener('nonsense', function () { seen.push('nonsense'); });`);
    const [id, service, action, args] = page.posted[0];
    assert.deepEqual([service, action, args], ['InAppBrowser', 'open', ['https://example.org/', '_blank', 'location=no']]);
    assert.match(id, /^InAppBrowser[0-9]{1,10}$/);
    page.deliver(id, 1, null, 1);
    page.deliver(id, 1, { type: 'loadstart', url: 'https://example.org/' }, 1);
    page.deliver(id, 1, { type: 'loadstop', url: 'https://example.org/' }, 1);
    page.deliver(id, 9, { type: 'loaderror', url: 'https://example.org/x', code: -1004, message: 'refused' }, 1);
    page.deliver(id, 1, { type: 'message', data: { a: [1] } }, 1);
    page.run(`ref.removeEventListener('loadstop', twice);`);
    page.deliver(id, 1, { type: 'loadstop', url: 'https://example.org/y' }, 1);
    page.deliver(id, 1, { type: 'exit' }, 0);
    page.deliver(id, 1, { type: 'loadstop', url: 'after-exit' }, 1);
    assert.deepEqual([...page.window.seen], [
      'loadstart:{"type":"loadstart","url":"https://example.org/"}',
      'loadstop:{"type":"loadstop","url":"https://example.org/"}',
      'twice',
      'loaderror:{"type":"loaderror","url":"https://example.org/x","code":-1004,"message":"refused"}',
      'message:{"type":"message","data":{"a":[1]}}',
      'loadstop:{"type":"loadstop","url":"https://example.org/y"}',
      'exit:{"type":"exit"}',
    ]);
    assert.ok(page.logs.some(([, text]) => text.includes('a loadstop listener failed: Error: listener fails')));
  });

  it('defaults the target to _self and the options to empty text', async () => {
    const page = await browserPage();
    page.run(`halvane.InAppBrowser.open('other.html');`);
    assert.deepEqual(page.posted[0].slice(1), ['InAppBrowser', 'open', ['other.html', '_self', '']]);
  });

  it('injects code or files, answers callbacks, and sends window commands without an answer', async () => {
    const page = await browserPage();
    page.run(`window.got = [];
      window.ref = halvane.InAppBrowser.open('https://example.org/', '_blank');
      ref.executeScript({ code: '1+1' }, function (r) { got.push(r); });
      ref.insertCSS({ file: 'x.css' }, function (r) { got.push(r); });
      ref.executeScript({ file: 'x.js' });
      ref.insertCSS({ code: 'body{}' });
      ref.loadAfterBeforeload('https://example.org/next');
      ref.hide(); ref.show(); ref.close();`);
    const sent = page.posted.slice(1).map(([id, , action, args]) => [id === 'INVALID' ? 'INVALID' : 'id', action, args]);
    assert.deepEqual(sent, [
      ['id', 'injectScriptCode', ['1+1']],
      ['id', 'injectStyleFile', ['x.css']],
      ['INVALID', 'injectScriptFile', ['x.js']],
      ['INVALID', 'injectStyleCode', ['body{}']],
      ['INVALID', 'loadAfterBeforeload', ['https://example.org/next']],
      ['INVALID', 'hide', []],
      ['INVALID', 'show', []],
      ['INVALID', 'close', []],
    ]);
    page.deliver(page.posted[1][0], 1, [2], 0);
    page.deliver(page.posted[2][0], 1, [], 0);
    assert.deepEqual(JSON.parse(page.run('JSON.stringify(got)')), [[2], []]);
    assert.throws(() => page.run(`ref.executeScript({})`), /code.*file/);
  });
});

describe('beforeload listeners', () => {
  const HELD = 'https://example.org/held';
  // [case, listeners (page script on `ref`), the URLs sent to loadAfterBeforeload for two events]
  const cases = [
    ['resume(event.url) loads the held URL', [`function (e, resume) { resume(e.url); }`], [HELD, HELD + '2']],
    ['resume(url) loads another URL', [`function (e, resume) { resume('https://example.org/other'); }`],
      ['https://example.org/other', 'https://example.org/other']],
    ['resume() loads the event\'s URL', [`function (e, resume) { resume(); }`], [HELD, HELD + '2']],
    ['two listeners resuming load once per event',
      [`function (e, resume) { resume(e.url); }`, `function (e, resume) { resume(e.url); resume('x'); }`], [HELD, HELD + '2']],
    ['a listener that does not resume holds the navigation', [`function (e, resume) {}`], []],
    ['a resume kept for later still loads', [`function (e, resume) { setTimeout(function () { resume(e.url); }, 0); }`],
      [HELD, HELD + '2']],
    ['_loadAfterBeforeload is loadAfterBeforeload', [`function (e) { this._loadAfterBeforeload(e.url); }`], [HELD, HELD + '2']],
  ];
  for (const [name, listeners, loaded] of cases) {
    it(name, async () => {
      const page = await browserPage();
      page.window.listeners = listeners.map((l) => page.run(`(${l})`));
      page.run(`window.ref = halvane.InAppBrowser.open('https://example.org/', '_blank', 'beforeload=yes');
        listeners.forEach(function (l) { ref.addEventListener('beforeload', l); });`);
      const id = page.posted[0][0];
      page.deliver(id, 1, { type: 'beforeload', url: HELD }, 1);
      page.deliver(id, 1, { type: 'beforeload', url: HELD + '2' }, 1);
      await new Promise((resolve) => setTimeout(resolve, 5));
      assert.deepEqual(page.posted.slice(1).map(([, , action, args]) => [action, ...args]),
        loaded.map((url) => ['loadAfterBeforeload', url]));
      assert.deepEqual(page.logs, [], 'no listener failed');
    });
  }

  it('gives the resume function to beforeload listeners only', async () => {
    const page = await browserPage();
    page.run(`window.seen = [];
      window.ref = halvane.InAppBrowser.open('https://example.org/', '_blank', 'beforeload=get');
      ['loadstart', 'loadstop', 'beforeload', 'exit'].forEach(function (type) {
        ref.addEventListener(type, function () { seen.push(type + ' ' + arguments.length + ' ' + typeof arguments[1]); });
      });`);
    const id = page.posted[0][0];
    for (const type of ['loadstart', 'beforeload', 'loadstop', 'exit']) page.deliver(id, 1, { type, url: HELD }, 1);
    assert.deepEqual([...page.window.seen],
      ['loadstart 1 undefined', 'beforeload 2 function', 'loadstop 1 undefined', 'exit 1 undefined']);
    assert.equal(page.posted.length, 1, 'nothing resumed by itself');
  });
});
