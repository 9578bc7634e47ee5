'use strict';
// Console forwarding to the host's logger service.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { createPage, SOURCE } = require('./harness');

// The page as the host prepares it when the app maps "Console" to the logger.
function pageWithConsoleService(service = 'console') {
  return createPage({ source: `window.HLV_CONSOLE_SERVICE = ${JSON.stringify(service)};\n${SOURCE}` });
}

describe('console forwarding', () => {
  it('sends each console level to logLevel with the joined text, and keeps the console output', () => {
    const page = pageWithConsoleService();
    page.run(`console.log('plain', 1, {a: [2]}, null, undefined);
console.info('info line');
console.warn('careful');
console.error(new TypeError('broken'));
console.debug('x', true);`);
    assert.deepEqual(page.posted.map((c) => [c[0], c[1], c[2], c[3]]), [
      ['INVALID', 'console', 'logLevel', ['LOG', 'plain 1 {"a":[2]} null undefined']],
      ['INVALID', 'console', 'logLevel', ['INFO', 'info line']],
      ['INVALID', 'console', 'logLevel', ['WARN', 'careful']],
      ['INVALID', 'console', 'logLevel', ['ERROR', 'TypeError: broken']],
      ['INVALID', 'console', 'logLevel', ['DEBUG', 'x true']],
    ]);
    // The browser's console still has the lines.
    assert.ok(page.logs.some(([, text]) => String(text).includes('careful')), JSON.stringify(page.logs));
  });

  it('handles values JSON cannot take and does not loop when the bridge logs', () => {
    const page = pageWithConsoleService('Logger');
    page.run(`const cyclic = {}; cyclic.self = cyclic; console.log('c', cyclic, 10n);`);
    assert.deepEqual(page.posted.map((c) => c[3]), [['LOG', 'c [object Object] 10']]);
    assert.equal(page.posted[0][1], 'Logger');

    // Without a channel the bridge warns once on the console; that warning is
    // not forwarded again from inside the forwarding.
    const offline = createPage({ channel: false,
                                 source: `window.HLV_CONSOLE_SERVICE = "console";\n${SOURCE}` });
    offline.run(`console.log('queued');`);
    assert.equal(offline.posted.length, 0);
    assert.ok(offline.logs.some(([, text]) => String(text).includes('no message channel')), JSON.stringify(offline.logs));
  });

  it('forwards nothing without a console service, or with one that is not a name', () => {
    for (const source of [SOURCE, `window.HLV_CONSOLE_SERVICE = "";\n${SOURCE}`,
                          `window.HLV_CONSOLE_SERVICE = {name: "console"};\n${SOURCE}`]) {
      const page = createPage({ source });
      page.run(`console.log('hello'); console.error('bad');`);
      assert.deepEqual(page.posted, []);
    }
  });
});
