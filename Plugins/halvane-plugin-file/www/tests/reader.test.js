'use strict';
// FileReader over Files of file entries: reads in chunks through the host,
// events and state as an app sees them; real Blobs go to the browser's reader.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { fileHost, memoryFiles, recordEvents } = require('./filehost');

const URL = 'hlvfile://localhost/persistent/a.txt';
const TEXT = 'héllo wörld €!';  // multi-byte characters across 4-byte chunks
const EVENTS = ['loadstart', 'progress', 'load', 'error', 'abort', 'loadend'];

function setup(files = { [URL]: TEXT }, hold = () => false) {
  const mem = memoryFiles(files);
  const t = fileHost((action, args) => (hold(action, args) ? undefined : mem.answer(action, args)), { chunkSize: 4 });
  t.mem = mem;
  t.file = (size = mem.store.get(URL).length) => new t.api.File('a.txt', URL, 'text/plain', null, size);
  return t;
}

describe('FileReader on a File of an entry', () => {
  const bytes = Buffer.from(TEXT);
  const cases = [
    ['readAsText', [], TEXT],
    ['readAsArrayBuffer', [], [...bytes]],
    ['readAsBinaryString', [], bytes.toString('latin1')],
    ['readAsDataURL', [], 'data:text/plain;base64,' + bytes.toString('base64')],
  ];
  for (const [method, extra, expected] of cases) {
    it(`${method} reads chunk by chunk with progress, then load and loadend`, async () => {
      const t = setup();
      const reader = new t.window.FileReader();
      const seen = recordEvents(reader, EVENTS, ['readyState', 'result']);
      reader[method](t.file(), ...extra);
      assert.equal(reader.readyState, reader.LOADING);
      assert.deepEqual(seen, [], 'loadstart comes in a later task');
      await t.host.turn();
      const total = bytes.length;
      const ranges = [];
      for (let s = 0; s < total; s += 4) ranges.push([URL, s, Math.min(s + 4, total)]);
      assert.deepEqual(t.host.calls, ranges.map((r) => ['readAsArrayBuffer', r]));
      assert.deepEqual(seen.map((e) => [e.type, e.loaded, e.readyState]), [
        ['loadstart', 0, 1],
        ...ranges.map((r) => ['progress', r[2], 1]),
        ['load', total, 2],
        ['loadend', total, 2],
      ]);
      assert.ok(seen.every((e) => e.target && e.total === total));
      assert.ok(seen.slice(0, -2).every((e) => e.result === null), 'no result before load');
      const result = method === 'readAsArrayBuffer' ? [...new Uint8Array(reader.result)] : reader.result;
      assert.deepEqual(result, expected);
      assert.equal(reader.error, null);
    });
  }

  it('reads only the range of a slice, and decodes text in the encoding asked for', async () => {
    const latin1 = Buffer.from('çà et là, déjà', 'latin1');
    const t = setup({ [URL]: latin1 });
    const reader = new t.window.FileReader();
    const file = t.file();
    reader.readAsText(file.slice(3, -2), 'iso-8859-1');
    await t.host.turn();
    assert.equal(reader.result, 'et là, dé');
    assert.deepEqual(t.host.calls.map((c) => c[1].slice(1)), [[3, 7], [7, 11], [11, 12]]);
    reader.readAsText(file.slice(0, 0));
    await t.host.turn();
    assert.equal(reader.result, '');
    assert.equal(t.host.calls.length, 3, 'an empty range asks the host nothing');
  });

  it('reports a failed read as error then loadend, with a FileError', async () => {
    const t = setup({});
    const reader = new t.window.FileReader();
    const seen = recordEvents(reader, EVENTS, ['readyState']);
    reader.readAsText(new t.api.File('gone', 'hlvfile://localhost/persistent/gone', null, null, 10));
    await t.host.turn();
    assert.deepEqual(seen.map((e) => [e.type, e.readyState]), [['loadstart', 1], ['error', 2], ['loadend', 2]]);
    assert.ok(reader.error instanceof t.window.FileError);
    assert.equal(reader.error.code, 1);
    assert.equal(reader.result, null);
  });

  it('stops at abort: abort then loadend, no further chunk, late answers ignored', async () => {
    const t = setup(undefined, (action, args) => args[1] === 4);
    const reader = new t.window.FileReader();
    const seen = recordEvents(reader, EVENTS, ['readyState']);
    reader.readAsArrayBuffer(t.file());
    await t.host.turn();
    assert.equal(t.host.held.length, 1);
    reader.abort();
    assert.deepEqual(seen.map((e) => [e.type, e.readyState]), [
      ['loadstart', 1], ['progress', 1], ['abort', 2], ['loadend', 2]]);
    assert.equal(reader.result, null);
    assert.equal(reader.error.code, t.window.FileError.ABORT_ERR);
    const [held] = t.host.held;
    held.release(...t.mem.answer(held.action, held.rawArgs));
    await t.host.turn();
    assert.equal(seen.length, 4);
    assert.equal(t.host.calls.length, 2);
    reader.abort();  // not loading: nothing happens
    assert.equal(seen.length, 4);
  });

  it('throws INVALID_STATE_ERR when asked to read while loading; reads again once done', async () => {
    const t = setup();
    const reader = new t.window.FileReader();
    reader.readAsText(t.file());
    assert.throws(() => reader.readAsDataURL(t.file()), (e) => e.code === 7 && e.name === 'InvalidStateError');
    await t.host.turn();
    assert.equal(reader.result, TEXT);
    reader.readAsBinaryString(t.file(5));
    await t.host.turn();
    assert.equal(reader.result, Buffer.from(TEXT).subarray(0, 5).toString('latin1'));
  });

  it('finishes with what there is when the file is shorter than its File said', async () => {
    const t = setup({ [URL]: 'abcdef' });
    const reader = new t.window.FileReader();
    reader.readAsText(t.file(20));
    await t.host.turn();
    assert.equal(reader.result, 'abcdef');
    assert.equal(t.host.calls.length, 2);
  });
});

describe('FileReader on a real Blob', () => {
  it('leaves the work to the browser reader and passes its events and result on', async () => {
    const made = [];
    class BrowserReader {
      constructor() { this.readyState = 0; this.result = null; this.error = null; this.l = {}; made.push(this); }
      addEventListener(type, fn) { (this.l[type] = this.l[type] || []).push(fn); }
      emit(type, state, result) {
        this.readyState = state;
        this.result = result;
        for (const fn of this.l[type] || []) fn({ type, loaded: 3, total: 3, lengthComputable: true });
      }
      readAsText(blob, encoding) {
        this.args = ['readAsText', blob, encoding];
        setTimeout(() => { this.emit('loadstart', 1, null); this.emit('load', 2, 'abc'); this.emit('loadend', 2, 'abc'); });
      }
      abort() { this.emit('abort', 2, null); this.emit('loadend', 2, null); }
    }
    const t = fileHost(() => undefined, { nativeFileReader: BrowserReader });
    const reader = new t.window.FileReader();
    const seen = recordEvents(reader, EVENTS, ['readyState', 'result']);
    const blob = new Blob(['abc']);
    reader.readAsText(blob, 'utf-8');
    await new Promise((r) => setTimeout(r, 5));
    assert.deepEqual(made[0].args, ['readAsText', blob, 'utf-8']);
    assert.deepEqual(seen.map((e) => [e.type, e.readyState, e.result, e.target]),
      [['loadstart', 1, null, true], ['load', 2, 'abc', true], ['loadend', 2, 'abc', true]]);
    assert.deepEqual(t.host.calls, []);
  });
});
