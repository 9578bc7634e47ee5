'use strict';
// FileReader over Files of file entries: reads in chunks through the host,
// with the events and state the browser's reader shows for a Blob; Blobs go
// to the browser's reader (here the stand-in of filehost.js) untouched.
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

  it('stops at abort as the browser reader does: abort then loadend at once, with loaded 0, no further chunk', async () => {
    const t = setup(undefined, (action, args) => args[1] === 4);
    const reader = new t.window.FileReader();
    const seen = recordEvents(reader, EVENTS, ['readyState']);
    reader.readAsArrayBuffer(t.file());
    await t.host.turn();
    assert.equal(t.host.held.length, 1);
    reader.abort();
    const total = Buffer.byteLength(TEXT);
    assert.deepEqual(seen.map((e) => [e.type, e.readyState, e.loaded, e.total]), [
      ['loadstart', 1, 0, total], ['progress', 1, 4, total], ['abort', 2, 0, 0], ['loadend', 2, 0, 0]]);
    assert.equal(reader.result, null);
    assert.ok(reader.error instanceof t.window.DOMException);
    assert.deepEqual([reader.error.name, reader.error.message], ['AbortError', 'The operation was aborted.']);
    const [held] = t.host.held;
    held.release(...t.mem.answer(held.action, held.rawArgs));
    await t.host.turn();
    assert.equal(seen.length, 4);
    assert.equal(t.host.calls.length, 2);
    reader.abort();  // done: nothing happens, the state stays
    assert.equal(seen.length, 4);
    assert.equal(reader.error.name, 'AbortError');
  });

  it('ignores abort once all data is in, as during the last progress', async () => {
    const t = setup({ [URL]: 'abcdefgh' });
    const reader = new t.window.FileReader();
    const seen = recordEvents(reader, EVENTS, ['readyState']);
    reader.onprogress = (e) => {
      seen.push({ type: 'progress', loaded: e.loaded });
      if (e.loaded === e.total) reader.abort();
    };
    reader.readAsText(t.file());
    await t.host.turn();
    assert.deepEqual(seen.map((e) => [e.type, e.loaded]), [
      ['loadstart', 0], ['progress', 4], ['progress', 8], ['load', 8], ['loadend', 8]]);
    assert.equal(reader.result, 'abcdefgh');
  });

  it('fires loadend with loaded 0 after a load whose handler started the next read', async () => {
    const t = setup({ [URL]: 'abcdef' });
    const reader = new t.window.FileReader();
    const seen = [];
    for (const type of EVENTS) {
      reader.addEventListener(type, (e) => seen.push([e.type, e.loaded, e.total, reader.readyState]));
    }
    let again = true;
    reader.addEventListener('load', () => {
      if (again) reader.readAsBinaryString(t.file(3));
      again = false;
    });
    reader.readAsText(t.file());
    await t.host.turn();
    assert.deepEqual(seen, [
      ['loadstart', 0, 6, 1], ['progress', 4, 6, 1], ['progress', 6, 6, 1], ['load', 6, 6, 2],
      ['loadend', 0, 0, 1],  // the next read is loading
      ['loadstart', 0, 3, 1], ['progress', 3, 3, 1], ['load', 3, 3, 2], ['loadend', 3, 3, 2]]);
    assert.equal(reader.result, 'abc');
  });

  it('throws the InvalidStateError DOMException of the browser when asked to read while loading', async () => {
    const t = setup();
    const blob = new Blob(['other']);
    const busy = (fn) => assert.throws(fn, (e) => e instanceof t.window.DOMException && e.name === 'InvalidStateError'
      && e.message === 'The object is in an invalid state.');
    const reader = new t.window.FileReader();
    reader.readAsText(t.file());
    busy(() => reader.readAsDataURL(t.file()));
    busy(() => reader.readAsText(blob));
    assert.throws(() => reader.readAsText('not a blob'), TypeError, 'a bad argument is a TypeError first');
    await t.host.turn();
    assert.equal(reader.result, TEXT);
    reader.readAsArrayBuffer(blob);
    busy(() => reader.readAsText(t.file()));
    await t.host.turn();
    assert.deepEqual([...new Uint8Array(reader.result)], [...Buffer.from('other')]);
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

describe('FileReader stays the browser reader', () => {
  const READS = ['readAsArrayBuffer', 'readAsBinaryString', 'readAsText', 'readAsDataURL'];

  it('keeps the constructor and the shape of its prototype', () => {
    let before;
    let shape;
    const describe = (proto) => Object.getOwnPropertyNames(proto).sort().map((name) => {
      const d = Object.getOwnPropertyDescriptor(proto, name);
      const f = d.value || d.get;
      return [name, typeof f === 'function' ? [f.name, f.length] : f, 'value' in d, d.enumerable, d.configurable];
    });
    const t = fileHost(() => undefined, { beforeModule: (w) => { before = w.FileReader; shape = describe(before.prototype); } });
    assert.equal(t.window.FileReader, before);
    assert.equal(t.api.FileReader, before);
    assert.deepEqual(describe(t.window.FileReader.prototype), shape);
    const reader = new t.window.FileReader();
    assert.deepEqual(Object.getOwnPropertyNames(reader), [], 'no state on the reader itself');
    for (const name of [...READS, 'abort']) {
      assert.throws(() => new reader[name](), TypeError, `${name} is no constructor`);
    }
  });

  it('hands Blobs, wrong arguments and wrong receivers to the browser methods as they are', async () => {
    const calls = [];
    const t = fileHost(() => undefined, {
      beforeModule: (w) => {
        for (const name of [...READS, 'abort']) {
          const browser = w.FileReader.prototype[name];
          w.FileReader.prototype[name] = function (...args) { calls.push([name, this, ...args]); return browser.apply(this, args); };
        }
      },
    });
    const reader = new t.window.FileReader();
    const seen = recordEvents(reader, EVENTS, ['readyState', 'result']);
    const blob = new Blob(['abc'], { type: 'text/plain' });
    reader.readAsText(blob, 'utf-8');
    reader.abort();
    reader.readAsDataURL(blob);
    await new Promise((r) => setTimeout(r, 5));
    assert.deepEqual(calls, [['readAsText', reader, blob, 'utf-8'], ['abort', reader], ['readAsDataURL', reader, blob]]);
    assert.deepEqual(seen.map((e) => [e.type, e.readyState]),
      [['abort', 2], ['loadend', 2], ['loadstart', 1], ['progress', 1], ['load', 2], ['loadend', 2]]);
    assert.equal(reader.result, 'data:text/plain;base64,YWJj');
    const file = new t.api.File('a.txt', URL, 'text/plain', null, 3);
    assert.throws(() => reader.readAsText.call({}, file), /can only be used on instances of FileReader/);
    assert.throws(() => reader.readAsText(), /Not enough arguments/);
    assert.throws(() => reader.readAsText('abc'), /must be an instance of Blob/);
    assert.throws(() => Object.getOwnPropertyDescriptor(t.window.FileReader.prototype, 'result').get.call({}),
      /result getter can only be used on instances of FileReader/);
    assert.deepEqual(t.host.calls, []);
  });
});
