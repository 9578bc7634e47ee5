'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { createPage, SOURCE } = require('./harness');

const BASE = 'app://localhost/';

// A plugin list module as an app's halvane_plugins.js carries it.
function manifest(entries) {
  return `halvane.define('halvane/plugin_list', function () { return ${JSON.stringify(entries)}; });`;
}

// A plugin file that logs its loading and exports { name }.
function pluginFile(id, name, declaration) {
  const extra = declaration ? `, ${JSON.stringify(declaration)}` : '';
  return `(window.loadLog = window.loadLog || []).push('file ${id}');
    halvane.define('${id}', function (require, exports) { exports.name = '${name}'; }${extra});`;
}

function recordDeviceReady(page, label) {
  page.run(`(window.readyLog = window.readyLog || []);
    document.addEventListener('deviceready', function (event) {
      readyLog.push(['${label}', event.type, this === document,
        navigator.camera ? navigator.camera.name : null]);
    });`);
}

describe('document and window events', () => {
  it('dispatches the host lifecycle events on the document', () => {
    const page = createPage();
    page.run(`window.seen = [];
      ['pause', 'resume', 'resign', 'active'].forEach((type) =>
        document.addEventListener(type, (e) => seen.push(e.type)));`);
    for (const script of [
      `halvane.fireDocumentEvent('resign');`,
      `halvane.fireDocumentEvent('pause', null, true);`,
      `halvane.fireDocumentEvent('resume');`,
      `halvane.fireDocumentEvent('active');`,
    ]) page.hostEval(script);
    assert.deepEqual([...page.window.seen], ['resign', 'pause', 'resume', 'active']);
  });

  it('keyboard scripts set the visible flag before the window events carry the height', () => {
    const page = createPage();
    page.run(`window.seen = [];
      ['native.keyboardshow', 'native.showkeyboard', 'native.keyboardhide', 'native.hidekeyboard']
        .forEach((type) => window.addEventListener(type, (e) =>
          seen.push([e.type, e.keyboardHeight, halvane.plugins.Keyboard.isVisible])));`);
    assert.equal(page.run('halvane.plugins.Keyboard.isVisible'), false);
    page.hostEval("halvane.plugins.Keyboard.isVisible = true; halvane.fireWindowEvent('native.keyboardshow', { 'keyboardHeight': 291 }); ");
    page.hostEval("halvane.fireWindowEvent('native.showkeyboard', { 'keyboardHeight': 291 }); ");
    page.hostEval("halvane.plugins.Keyboard.isVisible = false; halvane.fireWindowEvent('native.keyboardhide'); ");
    page.hostEval("halvane.fireWindowEvent('native.hidekeyboard'); ");
    assert.deepEqual(JSON.parse(JSON.stringify(page.window.seen)), [
      ['native.keyboardshow', 291, true],
      ['native.showkeyboard', 291, true],
      ['native.keyboardhide', null, false],
      ['native.hidekeyboard', null, false],
    ]);
  });

  it('copies the data fields onto the event without replacing its own properties', () => {
    const page = createPage();
    page.run(`window.seen = null;
      window.addEventListener('custom', (e) => { seen = [e.type, e.detail, e.count]; });
      halvane.fireWindowEvent('custom', { type: 'forged', detail: 'x', count: 2 });`);
    assert.deepEqual([...page.window.seen], ['custom', 'x', 2]);
  });
});

describe('deviceready', () => {
  it('fires once, after the document and every listed plugin file, with plugins in place', async () => {
    const page = createPage({ files: {
      [BASE + 'halvane_plugins.js']: manifest([
        { id: 'cam.Camera', file: 'plugins/cam/camera.js', clobbers: 'navigator.camera' },
        { id: 'dev.Device', file: 'plugins/dev/device.js', clobbers: ['device', 'halvane.plugins.device'] },
      ]),
      [BASE + 'plugins/cam/camera.js']: pluginFile('cam.Camera', 'camera'),
      [BASE + 'plugins/dev/device.js']: pluginFile('dev.Device', 'device'),
    } });
    recordDeviceReady(page, 'early');

    await page.settle(); // plugin files loaded, document still loading
    assert.deepEqual([...page.window.loadLog], ['file cam.Camera', 'file dev.Device']);
    assert.equal(page.window.readyLog.length, 0);

    page.domReady();
    page.hostEval(`halvane.fireDocumentEvent('deviceready-not-this-one');`);
    assert.deepEqual(JSON.parse(JSON.stringify(page.window.readyLog)), [['early', 'deviceready', true, 'camera']]);
    assert.equal(page.run('device.name'), 'device');
    assert.equal(page.run('halvane.plugins.device === device'), true);
    assert.equal(page.run('halvane.plugins.Keyboard.isVisible'), false, 'Keyboard is still there');
    await page.settle();
    assert.equal(page.window.readyLog.length, 1, 'fired once');
  });

  it('waits for the plugin files even when the document is ready first', async () => {
    const page = createPage({ readyState: 'complete', files: {
      [BASE + 'halvane_plugins.js']: manifest([{ id: 'cam.Camera', file: 'camera.js', clobbers: 'navigator.camera' }]),
      [BASE + 'camera.js']: pluginFile('cam.Camera', 'camera'),
    } });
    recordDeviceReady(page, 'early');
    assert.equal(page.window.readyLog.length, 0);
    await page.settle();
    assert.deepEqual(JSON.parse(JSON.stringify(page.window.readyLog)), [['early', 'deviceready', true, 'camera']]);
  });

  it('reaches listeners added after it fired, once each, after the adding script', async () => {
    const page = createPage();
    page.domReady();
    await page.settle(); // no manifest: ready once the document is
    page.run(`window.readyLog = []; window.order = [];
      document.addEventListener('deviceready', function (e) { order.push('late listener'); readyLog.push(e.type); });
      document.addEventListener('deviceready', { handleEvent: function (e) { readyLog.push('object ' + e.type); } });
      order.push('end of script');`);
    await page.settle();
    assert.deepEqual([...page.window.order], ['end of script', 'late listener']);
    assert.deepEqual([...page.window.readyLog], ['deviceready', 'object deviceready']);
    page.hostEval(`halvane.fireDocumentEvent('resume');`);
    assert.equal(page.window.readyLog.length, 2);
  });

  it('the host open-URL script reaches handleOpenURL whether it runs before or after deviceready', async () => {
    const openUrlScript = (url) =>
      `document.addEventListener('deviceready',function(){if (typeof handleOpenURL === 'function') { handleOpenURL("${url}");}});`;
    const page = createPage();
    page.run(`window.opened = []; function handleOpenURL(url) { opened.push(url); }`);
    page.hostEval(openUrlScript('myapp://before'));
    assert.deepEqual([...page.window.opened], []);
    page.domReady();
    await page.settle();
    page.hostEval(openUrlScript('myapp://after'));
    await page.settle();
    assert.deepEqual([...page.window.opened], ['myapp://before', 'myapp://after']);
  });

  it('plugin modules from script tags, merges, and failures that do not hold it back', async () => {
    const page = createPage({ files: {
      [BASE + 'halvane_plugins.js']: manifest([
        { id: 'broken.Plugin', file: 'broken.js', clobbers: 'broken' },
        { id: 'missing.File', file: 'missing.js', clobbers: 'missing' },
        { id: 'cam.Camera', file: 'camera.js', clobbers: 'navigator.camera' },
      ]),
      [BASE + 'broken.js']: `halvane.define('broken.Plugin', function () { throw new Error('factory failed'); });`,
      [BASE + 'camera.js']: pluginFile('cam.Camera', 'camera'),
    } });
    // As a script tag after halvane.js would do it:
    page.run(`halvane.define('kb.Keyboard', function () {
        return { hideFormAccessoryBar: function () {}, settings: { bar: true } };
      }, { merges: 'halvane.plugins.Keyboard' });
      halvane.define('deep.Thing', function () { return 'thing'; }, { clobbers: 'a.b.c' });
      halvane.define('runs.Only', function () { window.ranOnly = true; }, {});
      halvane.define('lazy.Helper', function () { window.ranLazy = true; });`);
    page.run('halvane.plugins.Keyboard.isVisible = true; halvane.plugins.Keyboard.settings = { own: 1 };');
    recordDeviceReady(page, 'ready');
    page.domReady();
    await page.settle();

    assert.deepEqual(JSON.parse(JSON.stringify(page.window.readyLog)), [['ready', 'deviceready', true, 'camera']]);
    assert.deepEqual(page.errors.map((e) => e.message), ['factory failed']);
    assert.ok(page.logs.some(([level, text]) => level === 'error' && text.includes('missing.js')));
    assert.equal(page.run('typeof broken'), 'undefined');
    assert.equal(page.run('a.b.c'), 'thing');
    assert.equal(page.run('window.ranOnly'), true);
    assert.equal(page.run('window.ranLazy'), undefined, 'modules without a declaration stay lazy');
    assert.equal(page.run('typeof halvane.plugins.Keyboard.hideFormAccessoryBar'), 'function');
    assert.deepEqual(JSON.parse(page.run('JSON.stringify(halvane.plugins.Keyboard)')),
      { isVisible: true, settings: { own: 1, bar: true } });
  });

  it('finds plugin files next to halvane.js, or where the host says it was injected from', async () => {
    const cases = [
      ['script tag with a query', { scriptSrc: 'app://localhost/lib/halvane.js?v=3' }, 'app://localhost/lib/'],
      ['injected, path rewritten by the host', {
        scriptSrc: null,
        source: SOURCE.replace('var pathPrefix = findHalvanePath();', "var pathPrefix = 'vantric://localhost/opt/app/www/';"),
      }, 'vantric://localhost/opt/app/www/'],
      ['injected, no tag', { scriptSrc: null }, ''],
    ];
    for (const [name, options, prefix] of cases) {
      const page = createPage({ ...options, files: {
        [prefix + 'halvane_plugins.js']: manifest([
          { file: 'p/one.js' }, { file: 'https://cdn.example/two.js' }, { file: '/abs/three.js' },
        ]),
      } });
      await page.settle();
      assert.deepEqual(page.requested, [
        prefix + 'halvane_plugins.js', prefix + 'p/one.js', 'https://cdn.example/two.js', '/abs/three.js',
      ], name);
    }
  });
});

describe('module system', () => {
  it('builds a module once, on first require, from exports or the factory value', () => {
    const page = createPage();
    page.run(`window.builds = 0;
      halvane.define('a', function (require, exports, module) { builds++; exports.b = require('b'); });
      halvane.define('b', function () { builds++; return 'B'; });
      halvane.define('c', function (require, exports, module) { module.exports = function c() {}; });`);
    assert.equal(page.window.builds, 0);
    assert.equal(page.run(`halvane.require('a') === halvane.require('a') && halvane.require('a').b`), 'B');
    assert.equal(page.window.builds, 2);
    assert.equal(page.run(`typeof halvane.require('c')`), 'function');
    assert.equal(page.run(`typeof halvane.require('halvane/exec').nativeCallback`), 'function');
  });

  it('refuses misuse with errors that name the module', () => {
    const page = createPage();
    page.run(`halvane.define('x', function (require) { return require('y'); });
      halvane.define('y', function (require) { return require('x'); });`);
    const cases = [
      [`halvane.define('halvane/exec', function () {})`, /already defined/],
      [`halvane.define('', function () {})`, /non-empty string/],
      [`halvane.define('z', {})`, /"z" must be a function/],
      [`halvane.define('z', function () {}, { clobbers: 'bad..path' })`, /dotted paths/],
      [`halvane.require('nowhere')`, /"nowhere" is not defined/],
      [`halvane.require('x')`, /cycle x -> y -> x/],
    ];
    for (const [source, message] of cases) assert.throws(() => page.run(source), message, source);
    assert.equal(page.run(`halvane.define('z', function () { return 1; }); halvane.require('z')`), 1,
      'a refused definition leaves the id free');
  });

  it('a second copy of halvane.js leaves the first in charge', () => {
    const page = createPage();
    page.run(`window.first = halvane; halvane.require('halvane/exec')(function (v) { window.got = v; }, null, 'Svc', 'a', []);`);
    const id = page.lastId();
    page.run(SOURCE);
    assert.equal(page.run('halvane === first'), true);
    page.deliver(id, 1, 'still routed');
    assert.equal(page.window.got, 'still routed');
  });
});

describe('holdDeviceReady', () => {
  it('delays deviceready until every hold is released, a second release of one hold counting nothing', async () => {
    const page = createPage({ readyState: 'complete', files: {
      [BASE + 'halvane_plugins.js']: manifest([{ id: 'h.Held', file: 'held.js', clobbers: 'held' }]),
      // The module takes two holds when it is applied, as a plugin module does.
      [BASE + 'held.js']: `halvane.define('h.Held', function (require, exports) {
          exports.releases = [halvane.holdDeviceReady(), halvane.holdDeviceReady()]; });`,
    } });
    page.run(`window.fired = 0; document.addEventListener('deviceready', function () { fired++; });`);
    await page.settle();
    assert.equal(page.window.fired, 0, 'held by the module');
    page.run('held.releases[0](); held.releases[0]();');
    assert.equal(page.window.fired, 0, 'the second hold still counts');
    page.run('held.releases[1]();');
    assert.equal(page.window.fired, 1);
    page.run('held.releases[1]();');
    await page.settle();
    assert.equal(page.window.fired, 1, 'fired once');
  });
});
