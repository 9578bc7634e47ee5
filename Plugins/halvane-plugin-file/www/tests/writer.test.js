'use strict';
// FileWriter: one operation at a time, chunked writes of strings, buffers and
// Blobs (read in the page), seek/truncate, errors and abort.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { fileHost, memoryFiles, recordEvents } = require('./filehost');

const URL = 'hlvfile://localhost/persistent/w.bin';
const EVENTS = ['writestart', 'progress', 'write', 'writeend', 'error', 'abort'];

function setup(initial = '', hold = () => false) {
  const mem = memoryFiles({ [URL]: initial });
  const t = fileHost((action, args) => (hold(action, args) ? undefined : mem.answer(action, args)), { chunkSize: 4 });
  t.mem = mem;
  t.writer = () => new t.window.FileWriter(new t.api.File('w.bin', URL, null, null, Buffer.from(initial).length));
  t.content = () => mem.store.get(URL).toString();
  t.release = async () => {
    const held = t.host.held.shift();
    held.release(...mem.answer(held.action, held.rawArgs));
    await t.host.turn();
  };
  return t;
}
const writes = (t) => t.host.calls.filter((c) => c[0] === 'write').map(([, [, data, position]]) => [data.toString(), position]);

describe('FileWriter.write', () => {
  const data = [
    ['a string (as UTF-8)', `'abcdéfghij'`, 'abcdéfghij'],
    ['an ArrayBuffer', `new TextEncoder().encode('0123456789').buffer`, '0123456789'],
    ['a view of part of a buffer', `new Uint8Array(new TextEncoder().encode('xx0123456789yy').buffer, 2, 10)`, '0123456789'],
    ['a Blob', `new Blob(['01234', '56789'])`, '0123456789'],
    ['a File of an entry', `new (halvane.require('halvane-plugin-file.FileApi').File)('s', 'hlvfile://localhost/persistent/src', null, null, 10)`, 'sourcebyte'],
  ];
  for (const [name, source, expected] of data) {
    it(`writes ${name} in chunks, with writestart, progress, write, writeend`, async () => {
      const t = setup();
      t.mem.store.set('hlvfile://localhost/persistent/src', Buffer.from('sourcebytes'));
      const writer = t.writer();
      const seen = recordEvents(writer, EVENTS, ['readyState', 'position', 'length']);
      t.page.window.w = writer;
      t.page.run(`w.write(${source})`);
      assert.equal(writer.readyState, writer.WRITING);
      await t.host.turn();
      const size = Buffer.from(expected).length;
      assert.equal(t.content(), expected);
      const positions = writes(t).map((w) => w[1]);
      assert.deepEqual(positions, [0, 4, 8, 12].filter((p) => p < size));
      assert.deepEqual(seen.map((e) => [e.type, e.loaded, e.readyState]), [
        ['writestart', 0, 1],
        ...positions.map((p) => ['progress', Math.min(p + 4, size), 1]),
        ['write', size, 2],
        ['writeend', size, 2],
      ]);
      assert.deepEqual([writer.position, writer.length, writer.error], [size, size, null]);
    });
  }

  // [case, old content, seek to, data, content after, host writes [data, position]]
  const cuts = [
    ['a shorter save at 0 leaves no old tail (JSON.stringify over a longer state)',
      '{"items":[1,2,3],"name":"long"}', 0, '{"items":[]}', '{"items":[]}',
      [['{"it', 0], ['ems"', 4], [':[]}', 8]]],
    ['a write in the middle cuts the file after the data', '0123456789ABCDEFGHIJ', -18, 'abcdef', '01abcdef',
      [['abcd', 2], ['ef', 6]]],
    ['a write at the end appends (seek stops at the end)', '0123', 100, '+', '0123+', [['+', 4]]],
    ['a longer write extends the file', 'ab', 0, '0123456', '0123456', [['0123', 0], ['456', 4]]],
    ['an empty write cuts the file at the position', '0123456789', 3, '', '012', [['', 3]]],
  ];
  for (const [name, initial, offset, data, after, sent] of cuts) {
    it(`cuts the file at the position: ${name}`, async () => {
      const t = setup(initial);
      const writer = t.writer();
      const seen = recordEvents(writer, EVENTS);
      writer.seek(offset);
      const at = writer.position;
      writer.write(data);
      await t.host.turn();
      assert.equal(t.content(), after);
      assert.deepEqual(writes(t), sent);
      assert.deepEqual(t.host.calls.map((c) => c[0]).filter((a) => a !== 'write'), [], 'only writes reach the host');
      const end = at + Buffer.from(data).length;
      assert.deepEqual([writer.position, writer.length, writer.error], [end, end, null]);
      assert.deepEqual(seen.map((e) => e.type), ['writestart', ...sent.map(() => 'progress'), 'write', 'writeend']);
    });
  }

  it('saves over a longer file so that the next read parses (createWriter, write(JSON))', async () => {
    const t = setup(JSON.stringify({ notes: ['a long first note', 'and another'], v: 1 }));
    const writer = t.writer();
    writer.write(JSON.stringify({ notes: [], v: 2 }));
    await t.host.turn();
    assert.deepEqual(JSON.parse(t.content()), { notes: [], v: 2 });
  });

  it('ends the write where a File of an entry ended early', async () => {
    const t = setup('old content');
    t.mem.store.set('hlvfile://localhost/persistent/src', Buffer.from('source'));
    const writer = t.writer();
    const seen = recordEvents(writer, EVENTS);
    t.page.window.w = writer;
    t.page.run(`w.write(new (halvane.require('halvane-plugin-file.FileApi').File)('s', 'hlvfile://localhost/persistent/src', null, null, 10))`);
    await t.host.turn();
    assert.equal(t.content(), 'source');
    assert.deepEqual([writer.position, writer.length], [6, 6]);
    assert.deepEqual(seen.map((e) => [e.type, e.loaded]),
      [['writestart', 0], ['progress', 4], ['progress', 6], ['write', 6], ['writeend', 6]]);
  });

  it('allows one operation at a time: INVALID_STATE_ERR while writing', async () => {
    const t = setup();
    const writer = t.writer();
    writer.write('first');
    for (const op of [() => writer.write('second'), () => writer.truncate(1), () => writer.seek(0)]) {
      assert.throws(op, (e) => e instanceof t.window.FileError && e.code === 7 && e.name === 'InvalidStateError');
    }
    await t.host.turn();
    writer.write(' then');
    await t.host.turn();
    assert.equal(t.content(), 'first then');
    assert.throws(() => writer.write({}), t.page.run('TypeError'));
    assert.equal(writer.readyState, writer.DONE);
  });

  it('reports a failed chunk as error then writeend and sends no more', async () => {
    const mem = memoryFiles({});
    const t = fileHost((action, args) => (args[2] >= 4 ? [9, 9] : mem.answer(action, args)), { chunkSize: 4 });
    const writer = new t.window.FileWriter(new t.api.File('w', URL, null, null, 0));
    const seen = recordEvents(writer, EVENTS, ['readyState']);
    writer.write('0123456789');
    await t.host.turn();
    assert.deepEqual(seen.map((e) => [e.type, e.readyState]),
      [['writestart', 1], ['progress', 1], ['error', 2], ['writeend', 2]]);
    assert.equal(writer.error.code, t.window.FileError.INVALID_MODIFICATION_ERR);
    assert.deepEqual([writer.position, t.host.calls.length, mem.store.get(URL).toString()], [4, 2, '0123']);
  });
});

describe('FileWriter.truncate and abort', () => {
  it('truncates the file and keeps the position inside it', async () => {
    const t = setup('0123456789');
    const writer = t.writer();
    const seen = recordEvents(writer, EVENTS);
    writer.seek(8);
    writer.truncate(5);
    await t.host.turn();
    assert.equal(t.content(), '01234');
    assert.deepEqual([writer.length, writer.position], [5, 5]);
    assert.deepEqual(seen.map((e) => e.type), ['writestart', 'write', 'writeend']);
    assert.deepEqual(t.host.calls, [['truncate', [URL, 5]]]);
  });

  it('stops after the chunk in flight: the file ends at a chunk boundary, abort then writeend', async () => {
    const t = setup('', (action, args) => action === 'write' && args[2] === 4);
    const writer = t.writer();
    const seen = recordEvents(writer, EVENTS, ['readyState', 'position']);
    writer.write('0123456789');
    await t.host.turn();
    assert.equal(t.host.held.length, 1, 'second chunk in flight');
    writer.abort();
    assert.equal(writer.readyState, writer.DONE);
    assert.equal(writer.error.code, t.window.FileError.ABORT_ERR);
    writer.write('next');  // waits until the call in flight has settled
    await t.host.turn();
    assert.deepEqual(seen.map((e) => e.type), ['writestart', 'progress'], 'nothing until the host answers');
    assert.equal(writes(t).length, 2);
    await t.release();
    assert.deepEqual(seen.map((e) => [e.type, e.position]).slice(2), [
      ['abort', 8], ['writeend', 8],
      ['writestart', 8], ['progress', 12], ['write', 12], ['writeend', 12]]);
    assert.deepEqual(writes(t), [['0123', 0], ['4567', 4], ['next', 8]]);
    assert.equal(t.content(), '01234567next');
  });

  it('keeps a seek made after abort when the chunk in flight lands', async () => {
    const t = setup('', (action, args) => action === 'write' && args[2] === 4);
    const writer = t.writer();
    writer.write('0123456789');
    await t.host.turn();
    writer.abort();
    writer.seek(2);
    await t.release();
    assert.deepEqual([writer.position, writer.length, t.content()], [2, 8, '01234567']);
  });

  it('leaves an overwritten file ending after the chunk that landed when aborted', async () => {
    const t = setup('0123456789ABCDEF', (action, args) => action === 'write' && args[2] === 4);
    const writer = t.writer();
    const seen = recordEvents(writer, EVENTS);
    writer.write('abcdefghij');
    await t.host.turn();
    assert.equal(t.host.held.length, 1, 'the second chunk is in flight');
    writer.abort();
    await t.release();
    assert.deepEqual(seen.map((e) => e.type), ['writestart', 'progress', 'abort', 'writeend']);
    assert.equal(t.content(), 'abcdefgh');
    assert.deepEqual([writer.position, writer.length], [8, 8]);
    assert.deepEqual([...t.mem.store.keys()], [URL], 'no other file was made');
  });

  it('aborts before anything was sent with abort then writeend in a later task', async () => {
    const t = setup('keep');
    const writer = t.writer();
    const seen = recordEvents(writer, EVENTS);
    writer.write(new Blob(['0123456789']));
    writer.abort();
    writer.abort();  // no longer writing: ignored
    assert.deepEqual(seen, []);
    await t.host.turn();
    assert.deepEqual(seen.map((e) => e.type), ['abort', 'writeend']);
    assert.equal(t.content(), 'keep');
    assert.deepEqual(t.host.calls, []);
  });
});
