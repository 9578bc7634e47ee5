'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { createPage, hostScripts } = require('./harness');

// The host's check on callback ids.
const HOST_ACCEPTS_ID = (id) => typeof id === 'string' && id.length <= 100 && !/[^A-Za-z0-9._-]/.test(id);

function bytes(arrayBuffer) {
  return [...new Uint8Array(arrayBuffer)];
}

// Issues one exec in the page with recording callbacks; answers the callback
// id and the list of [side, ...args] calls.
function call(page, service = 'Svc', action = 'act', argsSource = '[]') {
  const calls = [];
  page.window.record = (side) => (...args) => calls.push([side, ...args]);
  page.run(`halvane.require('halvane/exec')(record('ok'), record('fail'), ${JSON.stringify(service)}, ` +
    `${JSON.stringify(action)}, ${argsSource})`);
  return { id: page.lastId(), calls };
}

describe('commands on the channel', () => {
  it('posts one command array per call, with ids the host accepts', () => {
    const page = createPage();
    const services = ['Camera', 'File', 'my service/with "quotes"', 'Ünïcödé', 'S'.repeat(150)];
    for (const service of services) call(page, service, 'go', '[1, "two", {"three": [3]}]');

    assert.equal(page.posted.length, services.length);
    page.posted.forEach((command, i) => {
      assert.equal(command.length, 4);
      assert.ok(HOST_ACCEPTS_ID(command[0]), `id ${command[0]}`);
      assert.deepEqual(command.slice(1), [services[i], 'go', [1, 'two', { three: [3] }]]);
    });
    assert.equal(new Set(page.posted.map((c) => c[0])).size, services.length, 'ids are distinct');
  });

  it('sends "INVALID" when nobody waits for an answer, and plain JSON arguments', () => {
    const page = createPage();
    page.run(`const exec = halvane.require('halvane/exec');
      exec(null, undefined, 'Svc', 'noArgs');
      exec(undefined, undefined, 'Svc', 'values', [undefined, { a: undefined, d: new Date(0), n: NaN }, null]);`);
    assert.deepEqual(page.posted, [
      ['INVALID', 'Svc', 'noArgs', []],
      ['INVALID', 'Svc', 'values', [null, { d: '1970-01-01T00:00:00.000Z', n: null }, null]],
    ]);
  });

  it('snapshots the arguments when exec is called', () => {
    const page = createPage({ channel: false });
    page.run(`var arg = { v: 1 }; halvane.require('halvane/exec')(null, null, 'Svc', 'act', [arg]); arg.v = 2;`);
    assert.deepEqual(JSON.parse(page.run(hostScripts.fetch()))[0][3], [{ v: 1 }]);
  });

  it('rejects bad calls before anything is sent', () => {
    const page = createPage();
    const cases = [
      ['service not a string', `exec(null, null, 42, 'act', [])`],
      ['empty action', `exec(null, null, 'Svc', '', [])`],
      ['args not an array', `exec(null, null, 'Svc', 'act', 'x')`],
      ['success not a function', `exec({}, null, 'Svc', 'act', [])`],
      ['fail not a function', `exec(null, 'nope', 'Svc', 'act', [])`],
    ];
    for (const [name, source] of cases) {
      assert.throws(() => page.run(`(function (exec) { ${source} })(halvane.require('halvane/exec'))`),
        (e) => e.name === 'TypeError', name);
    }
    assert.deepEqual(page.posted, []);
  });

  it('forgets the callbacks of a command the channel refused', () => {
    const page = createPage();
    page.window.webkit.messageHandlers.halvane.postMessage = () => { throw new TypeError('channel gone'); };
    assert.throws(() => call(page));
    page.setChannel(true);
    const { id, calls } = call(page);
    // ids come from one counter: the refused command had the id just before this one
    const refusedId = id.replace(/\d+$/, (n) => String(Number(n) - 1));
    page.deliver(refusedId, 1, 'late');
    assert.deepEqual(calls, []);
  });
});

describe('binary arguments', () => {
  const cases = [
    ['ArrayBuffer', `new TextEncoder().encode('abc').buffer`, 'YWJj'],
    ['Uint8Array', `new Uint8Array([0, 255, 128])`, 'AP+A'],
    ['view on part of a buffer', `new Uint8Array([9, 1, 2, 3, 9]).subarray(1, 4)`, 'AQID'],
    ['DataView with offset', `new DataView(new Uint8Array([9, 104, 105, 9]).buffer, 1, 2)`, 'aGk='],
    ['Uint16Array (bytes as stored)', `new Uint16Array([0x0201])`, 'AQI='],
    ['empty ArrayBuffer', `new ArrayBuffer(0)`, ''],
  ];

  it('sends top-level binary arguments as Base64 ArrayBuffer objects', () => {
    const page = createPage();
    page.window.TextEncoder = TextEncoder;
    for (const [name, source, base64] of cases) {
      page.run(`halvane.require('halvane/exec')(null, null, 'Svc', 'bin', ['x', ${source}])`);
      assert.deepEqual(page.posted.pop()[3], ['x', { HLVType: 'ArrayBuffer', data: base64 }], name);
    }
  });

  it('encodes large buffers exactly', () => {
    const page = createPage();
    const data = Buffer.alloc(200003);
    for (let i = 0; i < data.length; i++) data[i] = (i * 7919) % 256;
    page.window.input = new Uint8Array(data);
    page.run(`halvane.require('halvane/exec')(null, null, 'Svc', 'big', [input])`);
    assert.equal(page.posted[0][3][0].data, data.toString('base64'));
  });

  it('leaves nested binary values alone, as the host decodes only top-level ones', () => {
    const page = createPage();
    page.run(`halvane.require('halvane/exec')(null, null, 'Svc', 'nested',
      [[new Uint8Array([1])], { b: new Uint8Array([2]) }])`);
    assert.deepEqual(page.posted[0][3], [[{ 0: 1 }], { b: { 0: 2 } }]);
  });
});

describe('results', () => {
  it('routes by status: 1 to success, 2-9 to failure, 0 to neither; the delivery answers no string', () => {
    const page = createPage();
    const messages = [null, 'text', 42, true, { code: 3 }, [1, 'a'], 12345678901234];
    for (let status = 0; status <= 9; status++) {
      const message = messages[status % messages.length];
      const { id, calls } = call(page);
      const answer = page.deliver(id, status, message);
      assert.notEqual(typeof answer, 'string', 'a string would be run as a command batch');
      const expected = status === 0 ? [] : [[status === 1 ? 'ok' : 'fail', message]];
      assert.deepEqual(JSON.parse(JSON.stringify(calls)), expected, `status ${status}`);
    }
  });

  it('keeps callbacks only while keep-callback is 1', () => {
    const page = createPage();
    const { id, calls } = call(page);
    page.deliver(id, 0, null, 1); // no result yet, kept
    page.deliver(id, 1, 'progress 1', 1);
    page.deliver(id, 9, 'warning', 1);
    page.deliver(id, 1, 'done', 0);
    page.deliver(id, 1, 'after the end', 0);
    assert.deepEqual(calls, [['ok', 'progress 1'], ['fail', 'warning'], ['ok', 'done']]);
  });

  it('drops a callback after its failure, and ignores unknown ids', () => {
    const page = createPage();
    const { id, calls } = call(page);
    page.deliver(id, 6, 'io');
    for (const unknown of [id, 'NeverIssued1']) {
      assert.notEqual(typeof page.deliver(unknown, 1, 'x'), 'string', unknown);
    }
    assert.deepEqual(calls, [['fail', 'io']]);
    assert.deepEqual(page.errors, []);
  });

  it('decodes ArrayBuffer and MultiPart results into binary values of the page', () => {
    const page = createPage();
    const isPageArrayBuffer = page.run('(v) => v instanceof ArrayBuffer');

    const single = call(page);
    page.deliver(single.id, 1, { HLVType: 'ArrayBuffer', data: 'YWJj' });
    assert.equal(single.calls.length, 1);
    assert.ok(isPageArrayBuffer(single.calls[0][1]));
    assert.deepEqual(bytes(single.calls[0][1]), [97, 98, 99]);

    const multi = call(page);
    const noData = { HLVType: 'ArrayBuffer' };
    page.deliver(multi.id, 9, { HLVType: 'MultiPart', messages: [
      { HLVType: 'ArrayBuffer', data: 'AP8=' }, 'name.bin', { size: 2 }, noData,
    ] });
    const [side, buffer, ...rest] = multi.calls[0];
    assert.equal(side, 'fail');
    assert.ok(isPageArrayBuffer(buffer));
    assert.deepEqual(bytes(buffer), [0, 255]);
    assert.deepEqual(JSON.parse(JSON.stringify(rest)), ['name.bin', { size: 2 }, noData]);
  });

  it('a throwing callback is reported and the next results still arrive', () => {
    const page = createPage();
    page.run(`halvane.require('halvane/exec')(function () { throw new Error('app bug'); }, null, 'Svc', 'a', []);`);
    const throwingId = page.lastId();
    const kept = call(page);
    const next = call(page);

    page.deliver(throwingId, 1, 'first');
    page.deliver(kept.id, 1, 'stream', 1);
    page.deliver(next.id, 1, 'second');
    page.deliver(kept.id, 1, 'stream again', 1);

    assert.deepEqual(page.errors.map((e) => e.message), ['app bug']);
    assert.deepEqual(next.calls, [['ok', 'second']]);
    assert.deepEqual(kept.calls, [['ok', 'stream'], ['ok', 'stream again']]);
  });
});

describe('execAsync', () => {
  it('resolves on OK, rejects with the message otherwise, and rejects bad calls', async () => {
    const page = createPage();
    page.run(`var outcomes = {};
      function track(name, p) {
        p.then((v) => { outcomes[name] = ['resolved', v]; }, (e) => { outcomes[name] = ['rejected', e]; });
      }`);
    const ids = {};
    for (const name of ['ok', 'bad', 'parts', 'pending']) {
      page.run(`track('${name}', halvane.execAsync('Svc', '${name}', []))`);
      ids[name] = page.lastId();
    }
    page.run(`track('misuse', halvane.execAsync('Svc', 'misuse', 'not an array'))`);
    assert.equal(page.posted.length, 4, 'the bad call sent nothing');

    page.deliver(ids.ok, 1, { value: 1 });
    page.deliver(ids.bad, 9, { code: 3 });
    page.deliver(ids.parts, 1, { HLVType: 'MultiPart', messages: ['a', { HLVType: 'ArrayBuffer', data: 'YQ==' }] });
    page.deliver(ids.pending, 0, null, 1);
    await new Promise((resolve) => setImmediate(resolve));

    const { ok, bad, parts, pending, misuse } = page.window.outcomes;
    assert.deepEqual(JSON.parse(JSON.stringify([ok, bad])), [['resolved', { value: 1 }], ['rejected', { code: 3 }]]);
    assert.equal(parts[0], 'resolved');
    assert.equal(parts[1][0], 'a');
    assert.deepEqual(bytes(parts[1][1]), [97]);
    assert.equal(pending, undefined, 'status 0 settles nothing');
    assert.equal(misuse[0], 'rejected');
    assert.equal(misuse[1].name, 'TypeError');
  });
});

describe('commands issued by host-evaluated scripts', () => {
  it('go out on the channel once the host script is done, in order, and the script answers ""', () => {
    const page = createPage();
    page.run(`var exec = halvane.require('halvane/exec');
      document.addEventListener('pause', () => {
        exec(null, null, 'A', 'one', [1]);
        exec(function (v) { window.batchedResult = v; }, null, 'B', 'two', [new Uint8Array([1, 2])]);
      });`);
    page.posted.length = 0;
    const answer = page.hostEval(`halvane.fireDocumentEvent('pause');`);
    assert.equal(answer, '', 'the host never gets commands as a script value');
    assert.deepEqual(page.posted.map((c) => c.slice(1)), [
      ['A', 'one', [1]],
      ['B', 'two', [{ HLVType: 'ArrayBuffer', data: 'AQI=' }]],
    ]);
    assert.ok(HOST_ACCEPTS_ID(page.posted[1][0]));
    assert.equal(page.run(hostScripts.fetch()), '', 'nothing is left queued');

    page.deliver(page.posted[1][0], 1, 'answer');
    assert.equal(page.window.batchedResult, 'answer');
  });

  it('answers the empty string when nothing was issued', () => {
    const page = createPage();
    assert.equal(page.hostEval(`halvane.fireDocumentEvent('resume');`), '');
    assert.deepEqual(page.posted, []);
  });

  it('a host script that throws still sends its commands', () => {
    const page = createPage();
    const answer = page.hostEval(`halvane.require('halvane/exec')(null, null, 'Svc', 'before', []);
      throw new Error('broken host script');`);
    assert.equal(answer, '');
    assert.deepEqual(page.posted, [['INVALID', 'Svc', 'before', []]]);
    assert.deepEqual(page.errors.map((e) => e.message), ['broken host script']);
  });

  it('a nested nativeEvalAndFetch leaves the sending to the outer one', () => {
    const page = createPage();
    page.hostEval(`var exec = halvane.require('halvane/exec');
      exec.nativeEvalAndFetch(() => exec(null, null, 'Svc', 'inner', []));
      exec(null, null, 'Svc', 'outer', []);`);
    assert.deepEqual(page.posted.map((c) => c[2]), ['inner', 'outer']);
  });

  it('without a channel, commands wait for the host and later go out first, in order', () => {
    const page = createPage({ channel: false });
    page.run(`var exec = halvane.require('halvane/exec');
      exec(null, null, 'Svc', 'first', []); exec(null, null, 'Svc', 'second', []);`);
    assert.equal(page.logs.filter(([level]) => level === 'warn').length, 1, 'warned once');
    assert.deepEqual(JSON.parse(page.run(hostScripts.fetch())).map((c) => c[2]), ['first', 'second']);

    page.run(`exec(null, null, 'Svc', 'third', [])`);
    page.setChannel(true);
    page.run(`exec(null, null, 'Svc', 'fourth', [])`);
    assert.deepEqual(page.posted.map((c) => c[2]), ['third', 'fourth']);
    assert.equal(page.run(hostScripts.fetch()), '');
  });
});
