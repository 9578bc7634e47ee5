'use strict';
// The document-start helpers: file paths to server URLs, the stop-scroll
// request and the listeners the host's fire() reaches.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SOURCE = fs.readFileSync(path.join(__dirname, '..', 'wk-plugin.js'), 'utf8');

// A window as the engine leaves it: the helpers, then the server URL line.
function page(serverURL = 'vantric://localhost') {
  const posted = [];
  const events = [];
  const errors = [];
  const window = {
    webkit: { messageHandlers: { stopScroll: { postMessage: (body) => posted.push(body) } } },
    Event: class { constructor(type) { this.type = type; } },
    dispatchEvent: (event) => events.push(event.type),
    setTimeout: (fn) => { try { fn(); } catch (e) { errors.push(e.message); } },
  };
  window.window = window;
  vm.runInNewContext(SOURCE + `window.WEBVIEW_SERVER_URL = '${serverURL}';`, window);
  return { window, posted, events, errors };
}

describe('wk-plugin', () => {
  it('turns device paths into server URLs and leaves other URLs alone', () => {
    const { window } = page('vantric://app.test');
    const cases = [
      ['/data/Documents/a b.png', 'vantric://app.test/_app_file_/data/Documents/a b.png'],
      ['file:///data/x.mp4', 'vantric://app.test/_app_file_/data/x.mp4'],
      ['https://example.org/a.png', 'https://example.org/a.png'],
      ['img/a.png', 'img/a.png'],
      ['', ''],
    ];
    for (const [input, expected] of cases) assert.equal(window.Vantric.convertFileSrc(input), expected, input);
  });

  it('posts one stop request and fire() reaches every listener, a throwing one included', () => {
    const { window, posted, events, errors } = page();
    const calls = [];
    const first = () => calls.push('first');
    window.VantricStopScroll.addListener(first);
    window.VantricStopScroll.addListener(first);
    window.VantricStopScroll.addListener(() => { throw new Error('boom'); });
    window.VantricStopScroll.addListener(() => calls.push('last'));
    window.Vantric.stopScroll();
    assert.equal(posted.length, 1);
    window.VantricStopScroll.fire();
    assert.deepEqual(calls, ['first', 'last']);
    assert.deepEqual(errors, ['boom']);
    assert.deepEqual(events, ['vantricstopscroll']);
    window.VantricStopScroll.removeListener(first);
    window.VantricStopScroll.fire();
    assert.deepEqual(calls, ['first', 'last', 'last']);
  });

  it('keeps an existing Vantric object', () => {
    const window = { Vantric: { WebView: 'kept' } };
    window.window = window;
    vm.runInNewContext(SOURCE, window);
    assert.equal(window.Vantric.WebView, 'kept');
    assert.equal(typeof window.Vantric.convertFileSrc, 'function');
  });
});
