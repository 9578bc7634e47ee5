// The app's folder URLs under the real host: a deviceready listener reads
// halvane.file.dataDirectory & co. synchronously and finds the sandbox's
// folders; without the File service deviceready still fires, with nulls.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { makeApp, runApp, sourceDir } from '../../../../tests/e2e/harness.mjs';

const www = (name) => fs.readFileSync(path.join(sourceDir, 'Plugins/halvane-plugin-file/www', name), 'utf8');
const BUNDLE = 'org.example.paths';
const FOLDERS = [
  'applicationDirectory', 'applicationStorageDirectory', 'dataDirectory', 'cacheDirectory',
  'externalApplicationStorageDirectory', 'externalDataDirectory', 'externalCacheDirectory',
  'externalRootDirectory', 'tempDirectory', 'syncedDataDirectory', 'documentsDirectory', 'sharedDirectory',
];
const folderURL = (folder) => pathToFileURL(folder).href.replace(/\/?$/, '/');

// The page reports the folders of halvane.file (and halvane.fileapi) as its
// deviceready listener finds them, then opens dataDirectory by its URL and
// creates a file there.
function appWith(modules, features) {
  return makeApp({
    features,
    body: `${modules.map((m) => `<script src="${m}"></script>`).join('')}<script>
document.addEventListener('deviceready', function () {
  var seen = {};
  ['file', 'fileapi'].forEach(function (name) {
    if (!halvane[name]) return;
    seen[name] = {};
    ${JSON.stringify(FOLDERS)}.forEach(function (key) { seen[name][key] = halvane[name][key]; });
  });
  report('folders', JSON.stringify(seen));
  var data = halvane.file.dataDirectory;
  if (data === null) return done();
  if (window.resolveLocalFileSystemURL) {
    resolveLocalFileSystemURL(data, function (dir) {
      dir.getFile('note.txt', { create: true }, function (entry) { report('created', entry.nativeURL); done(); },
        function (error) { report('error', error.code); done(); });
    }, function (error) { report('error', error.code); done(); });
  } else {
    halvane.file.resolveLocalFileSystemURL(data).then(function (dir) {
      return halvane.file.getFile(dir.nativeURL, 'note.txt', { create: true });
    }).then(function (entry) { report('created', entry.nativeURL); done(); },
      function (error) { report('error', JSON.stringify(error)); done(); });
  }
});
</script>`,
    files: Object.fromEntries(modules.map((m) => [`www/${m}`, www(m)])),
    info: { CFBundleIdentifier: BUNDLE },
  });
}

const FILE_SERVICE = [{ name: 'File', className: 'HLVFile' }];

for (const modules of [['file.js'], ['fileapi.js']]) {
  test(`${modules.join(' + ')}: the folders are the sandbox's when deviceready fires`, async () => {
    const app = appWith(modules, FILE_SERVICE);
    const { reports, lines, dataHome } = await runApp(app);
    const home = path.join(fs.realpathSync(dataHome), BUNDLE);
    const expected = Object.fromEntries(FOLDERS.map((key) => [key, null]));
    Object.assign(expected, {
      applicationDirectory: folderURL(fs.realpathSync(app)),
      applicationStorageDirectory: folderURL(home),
      dataDirectory: folderURL(path.join(home, 'Library/NoCloud')),
      syncedDataDirectory: folderURL(path.join(home, 'Library/Cloud')),
      documentsDirectory: folderURL(path.join(home, 'Documents')),
      cacheDirectory: folderURL(path.join(home, 'Library/Caches')),
      tempDirectory: folderURL(path.join(home, 'tmp')),
    });
    const holders = modules.includes('fileapi.js') ? ['file', 'fileapi'] : ['file'];
    assert.equal(reports.length, 3, lines.join('\n'));
    assert.deepEqual(JSON.parse(reports[0].slice('folders '.length)),
      Object.fromEntries(holders.map((name) => [name, expected])), lines.join('\n'));
    assert.deepEqual(reports.slice(1), [`created ${expected.dataDirectory}note.txt`, 'DONE']);
    for (const folder of ['Library/NoCloud', 'Library/Cloud']) {
      assert.ok(fs.statSync(path.join(home, folder)).isDirectory(), folder);
    }
    assert.ok(fs.existsSync(path.join(home, 'Library/NoCloud/note.txt')));
    assert.ok(!lines.some((l) => l.includes('requestAllPaths') && l.includes('stay null')), lines.join('\n'));
    fs.rmSync(dataHome, { recursive: true, force: true });
    fs.rmSync(app, { recursive: true, force: true });
  });
}

test('without the File service deviceready still fires, every folder null and one warning', async () => {
  const app = appWith(['file.js', 'fileapi.js'], []);
  const { reports, lines, dataHome } = await runApp(app);
  const none = Object.fromEntries(FOLDERS.map((key) => [key, null]));
  assert.deepEqual(reports, [`folders ${JSON.stringify({ file: none, fileapi: none })}`, 'DONE'], lines.join('\n'));
  const warnings = lines.filter((l) => l.includes('requestAllPaths failed') && l.includes('stay null'));
  assert.equal(warnings.length, 1, lines.join('\n'));
  assert.match(warnings[0], /No plugin for the service 'File'/);
  fs.rmSync(dataHome, { recursive: true, force: true });
  fs.rmSync(app, { recursive: true, force: true });
});
