'use strict';
// The object model over a scripted File service: file systems, entries,
// readers of directories, errors and the order callbacks come in.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { fileHost, OK, IO } = require('./filehost');

const ROOT = { isFile: false, isDirectory: true, fullPath: '/', name: '/', filesystemName: 'persistent',
               nativeURL: 'file:///data/Documents/' };
const record = (fullPath, isDirectory = false, fs = 'persistent') => ({
  isFile: !isDirectory, isDirectory, fullPath, name: fullPath.replace(/\/$/, '').split('/').pop(),
  filesystemName: fs, nativeURL: 'file:///data/Documents' + fullPath,
});

// Runs `script` (page text using done(...) / fail(...)) and answers what the
// callbacks got, in order, once the scripted host has answered everything.
async function run(t, script) {
  const got = [];
  t.window.done = (...a) => got.push(['ok', ...a]);
  t.window.fail = (...a) => got.push(['error', ...a]);
  t.page.run(script);
  await t.host.turn();
  return got;
}

describe('file systems and URLs', () => {
  it('opens a file system whose root keeps the host record, with reachable constructors', async () => {
    const t = fileHost((action) => (action === 'requestFileSystem' ? [OK, { name: 'persistent', root: ROOT }] : undefined));
    const [[side, fs]] = await run(t, `requestFileSystem(LocalFileSystem.PERSISTENT, 1024, done, fail)`);
    assert.equal(side, 'ok');
    assert.deepEqual(t.host.calls, [['requestFileSystem', [1, 1024]]]);
    assert.equal(fs.name, 'persistent');
    const w = t.window;
    assert.ok(fs instanceof w.FileSystem && fs.root instanceof w.DirectoryEntry && fs.root instanceof w.Entry);
    assert.ok(!(fs.root instanceof w.FileEntry));
    for (const [key, value] of Object.entries(ROOT)) assert.equal(fs.root[key], value, key);
    assert.equal(fs.root.filesystem, fs);
    assert.equal(fs.root.toURL(), 'hlvfile://localhost/persistent/');
    assert.deepEqual(JSON.parse(t.page.run('JSON').stringify(fs)), { name: 'persistent', root: ROOT }, 'JSON: the records');
    assert.equal([w.TEMPORARY, w.PERSISTENT].join(), '0,1');
  });

  // resolveLocalFileSystemURI is the older name of the same call.
  for (const name of ['resolveLocalFileSystemURL', 'resolveLocalFileSystemURI']) {
    it(`${name} resolves URLs and root names; failures reach the error callback as FileErrors`, async () => {
      const t = fileHost((action, [url]) => {
        if (url === 'hlvfile://localhost/cache/') return [OK, record('/', true, 'cache')];
        if (url.startsWith('file:///data/Documents/a.txt')) return [OK, record('/a.txt')];
        if (url.startsWith('assets-library:')) return [9, 'the photo library refused access'];
        return [9, 5];
      });
      const got = await run(t, `
        ${name}('cache', done, fail);
        ${name}('file:///data/Documents/a.txt', done, fail);
        ${name}('hlvfile://localhost/', done, fail);
        ${name}('assets-library://asset/asset.JPG?id=1&ext=JPG', done, fail);
        ${name}(42, done, fail);`);
      assert.deepEqual(t.host.calls.map((c) => c[1][0]), [
        'hlvfile://localhost/cache/', 'file:///data/Documents/a.txt', 'hlvfile://localhost/',
        'assets-library://asset/asset.JPG?id=1&ext=JPG',
      ], 'a non-string URL is refused in the page');
      const w = t.window;
      const entries = got.filter(([side]) => side === 'ok').map(([, e]) => e);
      assert.equal(entries.length, 2);
      assert.ok(entries.some((e) => e instanceof w.DirectoryEntry && e.filesystem.name === 'cache' && e.fullPath === '/'));
      assert.ok(entries.some((e) => e instanceof w.FileEntry && e.fullPath === '/a.txt'));
      const errors = got.filter(([side]) => side === 'error').map(([side, e]) => [side, e instanceof w.FileError, e instanceof t.page.run('Error'), e.code, e.name]);
      assert.deepEqual(errors.sort((a, b) => a[3] - b[3]), [
        ['error', true, true, 5, 'EncodingError'],
        ['error', true, true, 5, 'EncodingError'],
        ['error', true, true, 9, 'InvalidModificationError'],
      ]);
      assert.equal(got.find(([, e]) => e.code === 9)[1].message, 'the photo library refused access');
    });
  }

  it('has resolveLocalFileSystemURI beside resolveLocalFileSystemURL on window, the entry API and halvane.file', async () => {
    const t = fileHost((action, [url]) => (url === 'hlvfile://localhost/cache/x' ? [OK, record('/x', false, 'cache')] : [IO, 1]));
    t.page.run(fs.readFileSync(path.join(__dirname, '..', 'file.js'), 'utf8'));
    const promises = t.page.run(`halvane.require('halvane-plugin-file.File')`);
    for (const [where, holder] of [['window', t.window], ['the entry API', t.api], ['halvane.file', promises]]) {
      assert.equal(typeof holder.resolveLocalFileSystemURI, 'function', where);
      assert.equal(holder.resolveLocalFileSystemURI, holder.resolveLocalFileSystemURL, `${where}: the same function`);
    }
    const answers = [];
    for (const name of ['resolveLocalFileSystemURL', 'resolveLocalFileSystemURI']) {
      for (const url of ['hlvfile://localhost/cache/x', 'hlvfile://localhost/cache/gone']) {
        answers.push(await promises[name](url).then((e) => ['ok', e.fullPath, e.filesystemName], (e) => ['error', e.code]));
      }
    }
    assert.deepEqual(answers, [['ok', '/x', 'cache'], ['error', 1], ['ok', '/x', 'cache'], ['error', 1]]);
    assert.deepEqual(t.host.calls.map((c) => c[0]), Array(4).fill('resolveLocalFileSystemURI'));
  });

  it('gives hlvfile: URLs that keep every name intact, and the photo library its query', async () => {
    const t = fileHost(() => undefined);
    const { FileEntry, FileSystem, DirectoryEntry } = t.api;
    const cases = [
      [new FileEntry('a b#1?.txt', '/dir %/a b#1?.txt', new FileSystem('persistent')),
        'hlvfile://localhost/persistent/dir%20%25/a%20b%231%3F.txt'],
      [new DirectoryEntry('Ünï', '/Ünï/', new FileSystem('temporary')), 'hlvfile://localhost/temporary/%C3%9Cn%C3%AF/'],
      [new FileEntry('asset.JPG?id=A%2FB&ext=JPG', '/asset/asset.JPG?id=A%2FB&ext=JPG', new FileSystem('assets-library')),
        'hlvfile://localhost/assets-library/asset/asset.JPG?id=A%2FB&ext=JPG'],
    ];
    for (const [entry, url] of cases) {
      assert.equal(entry.toURL(), url);
      assert.equal(entry.toInternalURL(), url);
    }
  });
});

describe('entries', () => {
  const DIR = 'hlvfile://localhost/persistent/docs/';
  function entryHost() {
    return fileHost((action, args) => {
      switch (action) {
        case 'getFile': return args[1] === 'missing' ? [IO, 1] : [OK, record('/docs/' + args[1])];
        case 'getDirectory': return [OK, record('/docs/' + args[1] + '/', true)];
        case 'moveTo': case 'copyTo': return [OK, record('/other/' + (args[2] || 'a.txt'))];
        case 'remove': case 'removeRecursively': case 'setMetadata': return [OK, null];
        case 'getParent': return [OK, record('/docs/', true)];
        case 'getFileMetadata': return [OK, { size: 12, lastModifiedDate: 86400000, type: 'text/plain', name: 'a.txt' }];
        case 'readEntries': return [OK, [record('/docs/a.txt'), record('/docs/sub/', true)]];
        default: return [9, 'unexpected'];
      }
    });
  }
  const prelude = `var dir = new DirectoryEntry('docs', '/docs/', new FileSystem('persistent'));
    var file = new FileEntry('a.txt', '/docs/a.txt', dir.filesystem);
    var other = new DirectoryEntry('other', '/other/', dir.filesystem);`;

  it('sends each operation with the entry URL and turns answers into entries', async () => {
    const t = entryHost();
    const got = await run(t, `${prelude}
      dir.getFile('a.txt', { create: true, exclusive: 1, extra: 2 }, done, fail);
      dir.getDirectory('sub', null, done, fail);
      file.moveTo(other, null, done, fail);
      file.copyTo(other, 'b.txt', done, fail);
      file.getParent(done, fail);
      file.getMetadata(done, fail);
      file.setMetadata(done, fail, { 'com.apple.MobileBackup': 1 });
      file.remove(done, fail);
      dir.removeRecursively(done, fail);`);
    const F = 'hlvfile://localhost/persistent/docs/a.txt';
    const O = 'hlvfile://localhost/persistent/other/';
    assert.deepEqual(t.host.calls, [
      ['getFile', [DIR, 'a.txt', { create: true, exclusive: true }]],
      ['getDirectory', [DIR, 'sub', {}]],
      ['moveTo', [F, O]],
      ['copyTo', [F, O, 'b.txt']],
      ['getParent', [F]],
      ['getFileMetadata', [F]],
      ['setMetadata', [F, { 'com.apple.MobileBackup': 1 }]],
      ['remove', [F]],
      ['removeRecursively', [DIR]],
    ]);
    const w = t.window;
    assert.ok(got.every(([side]) => side === 'ok'));
    assert.deepEqual(got.slice(0, 5).map(([, e]) => [e.constructor.name, e.fullPath, e.filesystem.name]), [
      ['FileEntry', '/docs/a.txt', 'persistent'], ['DirectoryEntry', '/docs/sub/', 'persistent'],
      ['FileEntry', '/other/a.txt', 'persistent'], ['FileEntry', '/other/b.txt', 'persistent'],
      ['DirectoryEntry', '/docs/', 'persistent'],
    ]);
    const metadata = got[5][1];
    assert.ok(metadata instanceof w.Metadata);
    assert.equal(metadata.size, 12);
    assert.equal(metadata.modificationTime.getTime(), 86400000);
    assert.deepEqual(got.slice(6), [['ok'], ['ok'], ['ok']], 'plain successes get no argument');
  });

  it('answers after the host, tolerates missing callbacks, and refuses a move without a target', async () => {
    const t = entryHost();
    t.page.run(`var order = []; ${prelude}
      dir.getFile('missing', {}, null, function (e) { order.push('error ' + e.code + ' ' + e.name); });
      dir.getFile('missing');
      dir.getFile('a.txt', {}, function (e) { order.push('got ' + e.name); });
      file.moveTo(undefined, 'x', null, function (e) { order.push('move ' + e.code); });
      order.push('returned');`);
    await t.host.turn();
    const order = t.page.run('order');
    assert.equal(order[0], 'returned');
    assert.deepEqual([...order].sort(), ['error 1 NotFoundError', 'got a.txt', 'move 1', 'returned']);
    assert.equal(t.host.calls.filter((c) => c[0] === 'moveTo').length, 0);
    assert.deepEqual(t.page.errors, []);
  });

  it('reads a directory once, then answers an empty list; a failed read can be retried', async () => {
    let fails = 1;
    const t = fileHost((action) => {
      if (action !== 'readEntries') return [9, 'unexpected'];
      return fails-- > 0 ? [IO, 1] : [OK, [record('/docs/a.txt'), record('/docs/sub/', true, 'persistent')]];
    });
    const got = await run(t, `${prelude}
      var reader = dir.createReader();
      reader.readEntries(done, fail);
      reader.readEntries(function (list) {
        done(list.map(function (e) { return e.name + (e instanceof DirectoryEntry ? '/' : ''); }));
        reader.readEntries(done, fail);
      }, fail);`);
    assert.equal(got[0][0], 'error');
    assert.equal(got[0][1].code, 1);
    assert.deepEqual(got.slice(1).map((g) => [g[0], [...g[1]]]), [['ok', ['a.txt', 'sub/']], ['ok', []]]);
    assert.deepEqual(t.host.calls, [['readEntries', [DIR]], ['readEntries', [DIR]]]);
  });

  it('describes a file with a File: name, type, date, size, and slices of it', async () => {
    const t = entryHost();
    const got = await run(t, `${prelude}
      file.file(function (f) {
        var s = f.slice(2, -3);
        var tail = s.slice(-4, 100, 'application/x-tail');
        done([f.name, f.type, f.size, f.start, f.end, f.localURL, f.lastModifiedDate.getTime(), f instanceof halvane.require('halvane-plugin-file.FileApi').File],
             [s.start, s.end, s.size], [tail.start, tail.end, tail.size, tail.type]);
      }, fail);`);
    assert.deepEqual(JSON.parse(JSON.stringify(got)), [['ok',
      ['a.txt', 'text/plain', 12, 0, 12, 'hlvfile://localhost/persistent/docs/a.txt', 86400000, true],
      [2, 9, 7], [5, 9, 4, 'application/x-tail']]]);
  });
});

describe('FileError', () => {
  it('has the numbered codes, on the constructor and on instances', () => {
    const t = fileHost(() => undefined);
    const { FileError } = t.api;
    const names = ['NOT_FOUND_ERR', 'SECURITY_ERR', 'ABORT_ERR', 'NOT_READABLE_ERR', 'ENCODING_ERR',
      'NO_MODIFICATION_ALLOWED_ERR', 'INVALID_STATE_ERR', 'SYNTAX_ERR', 'INVALID_MODIFICATION_ERR',
      'QUOTA_EXCEEDED_ERR', 'TYPE_MISMATCH_ERR', 'PATH_EXISTS_ERR'];
    names.forEach((name, i) => {
      assert.equal(FileError[name], i + 1, name);
      assert.equal(new FileError(i + 1)[name], i + 1);
    });
    assert.equal(new FileError(12).name, 'PathExistsError');
  });
});
