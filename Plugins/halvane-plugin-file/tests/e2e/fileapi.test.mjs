// The file API in the real web view: the snippets of docs/files.md as they
// are written, a 50 MB Blob written and read back, an aborted write, and a
// photo of the library shown by its entry's URL.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { makeApp, runApp, sourceDir } from '../../../../tests/e2e/harness.mjs';

const www = (name) => fs.readFileSync(path.join(sourceDir, 'Plugins/halvane-plugin-file/www', name), 'utf8');
const BUNDLE = 'org.example.fileapi';
// A 2x3 PNG.
const png = 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAIAAAA2iEnWAAAAEElEQVR4nGP4z8AARAwoFABE0AX7pM/egAAAAABJRU5ErkJggg==';

// Every js block of the docs' page-API section, in order.
function docSnippets() {
  const doc = fs.readFileSync(path.join(sourceDir, 'docs/files.md'), 'utf8');
  const section = doc.slice(doc.indexOf('## The file API in the page'));
  const blocks = [...section.matchAll(/```js\n([\s\S]*?)```/g)].map((m) => m[1]);
  assert.ok(blocks.length >= 6, 'the docs have the snippets');
  return blocks.join('\n');
}

function appWith(script, extra = {}) {
  return makeApp({
    features: [{ name: 'File', className: 'HLVFile' }],
    body: `<img id="picture"><script src="fileapi.js"></script><script>
${docSnippets()}
</script><script>
document.addEventListener('deviceready', function () {
  try {
${script}
  } catch (error) {
    report('threw', String(error && error.stack || error));
    done();
  }
});
</script>`,
    files: { 'www/fileapi.js': www('fileapi.js') },
    info: { CFBundleIdentifier: BUNDLE },
    ...extra,
  });
}

const documents = (dataHome) => path.join(dataHome, BUNDLE, 'Documents');
const cleanUp = (...folders) => folders.forEach((f) => fs.rmSync(f, { recursive: true, force: true }));

test('the snippets of docs/files.md run as written', async () => {
  const app = appWith(`
    writeNote('Hello, notes ✓', function (entry) {
      report('wrote', entry.fullPath, entry instanceof FileEntry, entry.filesystem.name);
      readNote(entry, function (text) {
        report('read', text);
        entry.getParent(function (dir) {
          listFolder(dir, function (names) {
            report('list', names.join(','));
            renameEntry(entry, 'renamed.txt', function (moved) {
              report('moved', moved.fullPath, moved.name);
              var bytes = Uint8Array.from(atob('${png}'), function (c) { return c.charCodeAt(0); });
              dir.getFile('pic.png', { create: true }, function (picture) {
                picture.createWriter(function (writer) {
                  writer.onwriteend = function () {
                    var img = document.getElementById('picture');
                    img.onload = function () {
                      report('picture', img.naturalWidth + 'x' + img.naturalHeight, picture.toURL());
                      fetch(picture.toURL()).then(function (r) { return r.arrayBuffer(); }).then(function (b) {
                        report('fetched', b.byteLength);
                        listFolder(dir, function (names) {
                          report('list', names.sort().join(','));
                          removeFolder('hlvfile://localhost/persistent/notes/', function () {
                            resolveLocalFileSystemURL('hlvfile://localhost/persistent/notes/', function () {
                              report('still there'); done();
                            }, function (error) {
                              report('removed', error.code, error.name, error instanceof FileError); done();
                            });
                          });
                        });
                      });
                    };
                    img.onerror = function () { report('picture', 'error'); done(); };
                    showPicture(picture, img);
                  };
                  writer.write(bytes.buffer);
                }, onError);
              }, onError);
            });
          });
        }, onError);
      });
    });`);
  const { reports, lines, dataHome } = await runApp(app);
  assert.deepEqual(reports, [
    'wrote /notes/today.txt true persistent',
    'read Hello, notes ✓',
    'list today.txt',
    'moved /notes/renamed.txt renamed.txt',
    'picture 2x3 hlvfile://localhost/persistent/notes/pic.png',
    'fetched 73',
    'list pic.png,renamed.txt',
    'removed 1 NotFoundError true',
    'DONE',
  ]);
  assert.ok(!lines.some((l) => l.includes('file error')), 'no snippet reported an error');
  assert.ok(!fs.existsSync(path.join(documents(dataHome), 'notes')));
  cleanUp(dataHome, app);
});

// The same bytes in the page and here: xorshift32 from a fixed seed.
const patternSource = `function pattern(size) {
  var out = new Uint8Array(size), x = 2463534242;
  for (var i = 0; i < size; i++) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; out[i] = x & 255; }
  return out;
}`;
const pattern = new Function(`${patternSource}; return pattern;`)();

test('a 50 MB Blob written with FileWriter reads back equal with FileReader', { timeout: 300000 }, async () => {
  const SIZE = 50 * 1024 * 1024;
  const app = appWith(`${patternSource}
    var bytes = pattern(${SIZE});
    var started = Date.now();
    requestFileSystem(PERSISTENT, 0, function (fs) {
      fs.root.getFile('big.bin', { create: true }, function (entry) {
        entry.createWriter(function (writer) {
          var progress = 0;
          writer.onprogress = function () { progress++; };
          writer.onerror = function () { report('write error', writer.error.code); done(); };
          writer.onwrite = function () {
            report('written', writer.length, writer.position, progress);
            var wrote = Date.now() - started;
            entry.file(function (file) {
              var reader = new FileReader();
              var reads = 0;
              reader.onprogress = function (e) { reads++; };
              reader.onerror = function () { report('read error', reader.error.code); done(); };
              reader.onload = function () {
                var back = new Uint8Array(reader.result);
                var same = back.length === bytes.length;
                for (var i = 0; same && i < back.length; i++) same = back[i] === bytes[i];
                report('read', file.size, back.length, reads, same);
                console.log('timing write ' + wrote + ' ms, read ' + (Date.now() - started - wrote) + ' ms');
                done();
              };
              reader.readAsArrayBuffer(file);
            }, onError);
          };
          writer.write(new Blob([bytes]));
        }, onError);
      }, onError);
    }, onError);`);
  const { reports, lines, dataHome } = await runApp(app, { timeoutMs: 280000 });
  console.log(lines.filter((l) => l.includes('timing')).join('\n'));
  assert.deepEqual(reports, [`written ${SIZE} ${SIZE} 50`, `read ${SIZE} ${SIZE} 50 true`, 'DONE']);
  const onDisk = fs.readFileSync(path.join(documents(dataHome), 'big.bin'));
  assert.ok(onDisk.equals(Buffer.from(pattern(SIZE))), 'the file holds the Blob');
  cleanUp(dataHome, app);
});

test('an aborted write leaves the file at a chunk boundary, with abort then writeend', async () => {
  const SIZE = 8 * 1024 * 1024;
  const app = appWith(`
    requestFileSystem(PERSISTENT, 0, function (fs) {
      fs.root.getFile('cut.bin', { create: true }, function (entry) {
        entry.createWriter(function (writer) {
          var events = [];
          ['writestart', 'progress', 'write', 'error', 'abort', 'writeend'].forEach(function (type) {
            writer.addEventListener(type, function () { events.push(type); });
          });
          writer.onprogress = function () {
            if (writer.readyState !== writer.WRITING) return;
            writer.abort();
            events.push('aborted:' + writer.readyState);
            try { writer.seek(0); events.push('seek ok'); } catch (e) { events.push('seek ' + e.code); }
          };
          writer.onwriteend = function () { setTimeout(finish); };
          function finish() {
            report('events', events.join(','));
            report('state', writer.readyState, writer.error.code, writer.error.name, writer.length, writer.position);
            entry.getMetadata(function (m) { report('size', m.size); done(); }, onError);
          }
          writer.write(new Blob([new Uint8Array(${SIZE})]));
        }, onError);
      }, onError);
    }, onError);`);
  const { reports, dataHome } = await runApp(app);
  const chunk = 1024 * 1024;
  const [events, state, size] = reports;
  // The first progress (after the first chunk) aborts: nothing more is sent.
  assert.match(events, /^events writestart,aborted:2,seek ok,progress,abort,writeend$/);
  const [, readyState, code, name, length, position] = state.split(' ');
  assert.deepEqual([readyState, code, name], ['2', '3', 'AbortError']);
  const onDisk = fs.statSync(path.join(documents(dataHome), 'cut.bin')).size;
  assert.equal(onDisk % chunk, 0, `${onDisk} is at a chunk boundary`);
  assert.ok(onDisk >= chunk && onDisk < SIZE, `${onDisk} bytes: stopped early`);
  assert.deepEqual([Number(length), size], [onDisk, `size ${onDisk}`]);
  assert.equal(Number(position), 0, 'the seek after abort took effect');
  cleanUp(dataHome, app);
});

test('a photo of the library shows by its entry URL and reads with FileReader', async () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-e2e-home-'));
  const pictures = path.join(home, 'Pictures');
  fs.mkdirSync(path.join(pictures, 'trip 2026'), { recursive: true });
  fs.writeFileSync(path.join(pictures, 'trip 2026', 'red dot.png'), Buffer.from(png, 'base64'));
  fs.writeFileSync(path.join(home, 'user-dirs.dirs'), `XDG_PICTURES_DIR="${pictures}"\n`);
  const asset = 'assets-library://asset/asset.PNG?id=trip%202026/red%20dot.png&ext=PNG';
  const app = appWith(`
    resolveLocalFileSystemURL('${asset}', function (entry) {
      report('entry', entry.isFile, entry.filesystem.name, entry.toURL());
      var img = document.getElementById('picture');
      img.onload = function () {
        report('picture', img.naturalWidth + 'x' + img.naturalHeight);
        entry.file(function (file) {
          var reader = new FileReader();
          reader.onloadend = function () { report('data', file.size, file.type, reader.result); done(); };
          reader.readAsDataURL(file);
        }, function (e) { report('file error', e.code); done(); });
      };
      img.onerror = function () { report('picture', 'error'); done(); };
      img.src = entry.toURL();
    }, function (e) { report('resolve error', e.code); done(); });`);
  const { reports, dataHome } = await runApp(app, { env: { XDG_CONFIG_HOME: home } });
  assert.deepEqual(reports, [
    `entry true assets-library hlvfile://localhost/assets-library/asset/asset.PNG?id=trip%202026/red%20dot.png&ext=PNG`,
    'picture 2x3',
    `data 73 image/png data:image/png;base64,${png}`,
    'DONE',
  ]);
  cleanUp(home, dataHome, app);
});

test('the kitchen sink passes its file API checks', async () => {
  const { lines, dataHome } = await runApp(path.join(sourceDir, 'examples/kitchen-sink'), {
    until: (l) => l.includes('file API checks passed') });
  const summary = lines.find((l) => l.includes('file API checks passed'));
  assert.match(summary, /kitchen sink: (\d+) of \1 file API checks passed/, lines.join('\n'));
  assert.ok(Number(/(\d+) of/.exec(summary)[1]) >= 10, summary);
  cleanUp(dataHome);
});

test('real Blobs still read with FileReader; file: URLs and root names resolve; a write cuts the file where it starts', async () => {
  const app = appWith(`
    var reader = new FileReader();
    reader.onload = function () {
      report('blob', reader.result, reader.readyState);
      var bytes = new FileReader();
      bytes.onloadend = function () {
        report('file', new Uint8Array(bytes.result).join(','));
        requestFileSystem(PERSISTENT, 0, function (fs) {
          fs.root.getFile('native.txt', { create: true }, function (entry) {
            resolveLocalFileSystemURL(entry.nativeURL, function (again) {
              report('file: URL', again.fullPath, again.filesystem === fs, again instanceof FileEntry);
              resolveLocalFileSystemURL('documents', function (root) {
                report('root name', root.filesystem.name, root.fullPath, root.isDirectory);
                resolveLocalFileSystemURL('nowhere', null, function (e) { report('unknown', e.code, e.name); overwrite(entry); });
              }, onError);
            }, onError);
          }, onError);
        }, onError);
      };
      bytes.readAsArrayBuffer(new File([new Uint8Array([1, 2, 255])], 'three.bin'));
    };
    function overwrite(entry) {
      entry.createWriter(function (writer) {
        writer.onwriteend = function () {
          writer.onwriteend = function () {
            entry.file(function (file) {
              var text = new FileReader();
              text.onload = function () {
                entry.getParent(function (dir) {
                  dir.createReader().readEntries(function (list) {
                    report('overwrite', text.result, writer.position, writer.length,
                      list.map(function (e) { return e.name; }).sort().join(','));
                    done();
                  }, onError);
                }, onError);
              };
              text.readAsText(file);
            }, onError);
          };
          writer.seek(2);
          writer.write(new Blob(['ab']));
        };
        writer.write('0123456789');
      }, onError);
    };
    reader.readAsText(new Blob(['déjà vu']));`);
  const { reports, dataHome } = await runApp(app);
  assert.deepEqual(reports, [
    'blob déjà vu 2',
    'file 1,2,255',
    'file: URL /native.txt true true',
    'root name documents / true',
    'unknown 5 EncodingError',
    // A write replaces everything from its position: a save never leaves an old tail.
    'overwrite 01ab 4 4 NoCloud,native.txt',
    'DONE',
  ]);
  cleanUp(dataHome, app);
});
