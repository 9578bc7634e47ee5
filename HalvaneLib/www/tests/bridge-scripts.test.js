'use strict';
// The GTK backend's bridge scripts (HalvaneLib/Platform/gtk/scripts/) in a
// small model of WebKit's script worlds: each frame has one document and two
// worlds with globals of their own, the page's (where the shim runs) and the
// isolated one (where the relay and the real channels live). A world's
// `window.top` is the top frame's global of the same world.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SCRIPTS = path.join(__dirname, '..', '..', 'Platform', 'gtk', 'scripts');
const SHIM = fs.readFileSync(path.join(SCRIPTS, 'bridge-shim.js'), 'utf8');
const RELAY = fs.readFileSync(path.join(SCRIPTS, 'bridge-relay.js'), 'utf8');
const EVENT = 'halvane-bridge-message';

// As GtkBridgeScripts.cpp injects them: the file's function expression called
// with JSON-encoded values.
function inject(world, source, ...values) {
  vm.runInContext(`(${source}\n)(${values.map((v) => JSON.stringify(v)).join(',')});`, world);
}

// GtkBridgeScripts.cpp's bridgeViewTokenScript.
function tokenScript(token) {
  return `(window.__halvaneSetViewToken || function (t) { window.__halvaneEarlyViewToken = t; })(${JSON.stringify(token)});`;
}

// What GtkBridgeScripts.cpp reads from a relayed text.
function decode(text) {
  const first = text.indexOf('\n');
  const second = text.indexOf('\n', first + 1);
  return {
    topFrame: text[0] === '1',
    origin: text.slice(1, first),
    channel: text.slice(first + 1, second),
    body: JSON.parse(text.slice(second + 1)),
  };
}

// A web view: frames share `received`, what reached the real channels.
// `opened`: the top document has an opener (a page made it with window.open);
// `earlyToken`: the host's token script ran before the relay.
function webView(channels = ['halvane'], { opened = false, earlyToken = null } = {}) {
  const received = [];
  function frame(origin, parent) {
    const document = new EventTarget();
    const makeWorld = (top) => {
      const global = { document, location: { origin }, EventTarget, CustomEvent };
      global.window = global;
      global.top = top || global;
      global.opener = opened && !top ? {} : null;
      return vm.createContext(global);
    };
    const page = makeWorld(parent && parent.page);
    const isolated = makeWorld(parent && parent.isolated);
    // The real channels: registered in the isolated world only.
    const handlers = {};
    for (const name of channels) handlers[name] = { postMessage: (text) => received.push({ name, text }) };
    isolated.webkit = { messageHandlers: handlers };
    if (earlyToken && !parent) vm.runInContext(tokenScript(earlyToken), isolated);
    // Both at document start, before any page script.
    inject(isolated, RELAY, EVENT);
    inject(page, SHIM, channels, EVENT);
    return {
      page,
      isolated,
      run: (script) => vm.runInContext(script, page),
      child: (childOrigin) => frame(childOrigin, { page, isolated }),
    };
  }
  const top = frame('app://localhost');
  return { top, received, messages: () => received.map(({ name, text }) => ({ name, ...decode(text) })) };
}

describe('bridge shim and relay', () => {
  it('a post from the page reaches its channel with the top-frame flag and origin', () => {
    const view = webView(['halvane', 'second']);
    view.top.run(`webkit.messageHandlers.halvane.postMessage(['id1', 'Svc', 'act', [1, 'two\\nlines', {a: null}]]);
                  webkit.messageHandlers.second.postMessage('plain')`);
    assert.deepEqual(view.messages(), [
      { name: 'halvane', topFrame: true, origin: 'app://localhost', channel: 'halvane',
        body: ['id1', 'Svc', 'act', [1, 'two\nlines', { a: null }]] },
      { name: 'second', topFrame: true, origin: 'app://localhost', channel: 'second', body: 'plain' },
    ]);
  });

  it('a post from a subframe says subframe and carries the subframe origin', () => {
    const view = webView();
    const frame = view.top.child('https://ads.example');
    frame.child('https://deeper.example').run(`webkit.messageHandlers.halvane.postMessage({deep: true})`);
    frame.run(`webkit.messageHandlers.halvane.postMessage(['x'])`);
    assert.deepEqual(view.messages().map(({ topFrame, origin, body }) => ({ topFrame, origin, body })), [
      { topFrame: false, origin: 'https://deeper.example', body: { deep: true } },
      { topFrame: false, origin: 'https://ads.example', body: ['x'] },
    ]);
  });

  it('the page can neither reach the real channel nor forge the flag', () => {
    const view = webView();
    const frame = view.top.child('https://evil.example');
    // The page's handler is the shim's: frozen, and nothing in the page's world
    // leads to the isolated world's channel.
    assert.equal(frame.run(`Object.isFrozen(webkit.messageHandlers.halvane)`), true);
    assert.notEqual(frame.run('webkit.messageHandlers.halvane'), frame.isolated.webkit.messageHandlers.halvane);
    frame.run(`
      window.top = window;                               // claims to be the top frame, in its own world
      document.dispatchEvent(new CustomEvent('${EVENT}', {detail: 'halvane\\n["forged"]'}));
      document.dispatchEvent(new CustomEvent('${EVENT}', {detail: '1app://localhost\\nhalvane\\n["prefixed"]'}));
      document.dispatchEvent(new CustomEvent('${EVENT}', {detail: {toString() { return 'halvane\\n["object"]'; }}}));
      document.dispatchEvent(new CustomEvent('${EVENT}', {detail: 'unknown\\n["other channel"]'}));
      webkit.messageHandlers.halvane.postMessage('1app://localhost\\nhalvane\\n["in the body"]');
    `);
    assert.deepEqual(view.messages().map(({ topFrame, origin, channel, body }) => ({ topFrame, origin, channel, body })), [
      { topFrame: false, origin: 'https://evil.example', channel: 'halvane', body: ['forged'] },
      { topFrame: false, origin: 'https://evil.example', channel: 'halvane', body: '1app://localhost\nhalvane\n["in the body"]' },
    ]);
  });

  it('postJSON sends text as it is, and only text', () => {
    const view = webView();
    view.top.run(`webkit.messageHandlers.halvane.postJSON('["id2","Svc","act",[{"a":"b c"}]]')`);
    for (const body of ['{}', '["x"]', 'null', '1']) {
      assert.throws(() => view.top.run(`webkit.messageHandlers.halvane.postJSON(${body})`),
        (error) => error.name === 'TypeError', body);
    }
    assert.equal(view.top.run(`Object.keys(webkit.messageHandlers.halvane).join()`), 'postMessage');
    assert.deepEqual(view.messages().map(({ topFrame, origin, body }) => ({ topFrame, origin, body })), [
      { topFrame: true, origin: 'app://localhost', body: ['id2', 'Svc', 'act', [{ a: 'b c' }]] },
    ]);
  });

  it('later changes to the page\'s globals do not change what is sent', () => {
    const view = webView();
    view.top.run(`
      JSON.stringify = () => '"tampered"';
      window.CustomEvent = function () { throw new Error('replaced'); };
      webkit.messageHandlers.halvane.postMessage({kept: 1});
    `);
    assert.deepEqual(view.messages().map((m) => m.body), [{ kept: 1 }]);
  });

  it('refuses bodies that are not JSON-encodable and sends nothing for them', () => {
    const view = webView();
    const bodies = ['undefined', 'function () {}', '(() => { const o = {}; o.self = o; return o; })()', '10n', 'Symbol("s")'];
    for (const body of bodies) {
      assert.throws(() => view.top.run(`webkit.messageHandlers.halvane.postMessage(${body})`),
        (error) => error.name === 'TypeError', body);
    }
    assert.deepEqual(view.received, []);
  });

  it('channel names are data: any text works as a name and reaches its own channel', () => {
    const names = ['it\'s "quoted"', '</script><script>', 'line\u2028sep', '\\'];
    const view = webView(names);
    for (const name of names) view.top.run(`webkit.messageHandlers[${JSON.stringify(name)}].postMessage(${JSON.stringify(name)})`);
    assert.deepEqual(view.messages().map(({ name, channel, body }) => [name, channel, body]), names.map((n) => [n, n, n]));
  });

  it('a page another page opened waits for its view token, then every message carries it', () => {
    const view = webView(['halvane'], { opened: true });
    view.top.run(`webkit.messageHandlers.halvane.postMessage(['early', 'S', 'a', []])`);
    const child = view.top.child('https://ads.example');
    child.run(`webkit.messageHandlers.halvane.postMessage('from the frame')`);
    // The subframe is not held (the host drops it anyway); the top page is.
    assert.deepEqual(view.received.map(({ text }) => text[0]), ['0']);
    // The page's world cannot give the token: only the host's script in the isolated world can.
    view.top.run(`window.__halvaneSetViewToken && window.__halvaneSetViewToken('forged')`);
    assert.equal(view.received.length, 1);
    vm.runInContext(tokenScript('v7'), view.top.isolated);
    view.top.run(`webkit.messageHandlers.halvane.postMessage(['late', 'S', 'a', []])`);
    const top = view.received.slice(1).map(({ text }) => text);
    assert.equal(top.length, 2);
    for (const text of top) assert.ok(text.startsWith('#v7\n1app://localhost\n'), text);
    assert.deepEqual(top.map((text) => decode(text.slice(text.indexOf('\n') + 1)).body[0]), ['early', 'late']);
  });

  it('a token given before the relay ran is used; a page with no opener sends at once, untagged', () => {
    const early = webView(['halvane'], { opened: true, earlyToken: 'v2' });
    early.top.run(`webkit.messageHandlers.halvane.postMessage(1)`);
    assert.deepEqual(early.received.map(({ text }) => text.split('\n')[0]), ['#v2']);
    const main = webView();
    main.top.run(`webkit.messageHandlers.halvane.postMessage(1)`);
    assert.deepEqual(main.messages().map(({ topFrame, body }) => [topFrame, body]), [[true, 1]]);
  });
});
