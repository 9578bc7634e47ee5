// The desktop's photo library: the user's Pictures folder (XDG) is the
// "assets-library" file system. Each test gives the app its own Pictures
// folder through $XDG_CONFIG_HOME/user-dirs.dirs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { makeApp, runApp, sourceDir } from '../../../../tests/e2e/harness.mjs';

const fileModule = fs.readFileSync(path.join(sourceDir, 'Plugins/halvane-plugin-file/www/file.js'), 'utf8');

// A config folder whose user-dirs.dirs names `pictures` as the Pictures folder.
function configNaming(pictures) {
  const config = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-e2e-config-'));
  fs.writeFileSync(path.join(config, 'user-dirs.dirs'), `XDG_PICTURES_DIR="${pictures}"\n`);
  return config;
}

function appWith(script) {
  return makeApp({
    features: [{ name: 'File', className: 'HLVFile' }],
    body: `<script src="file.js"></script><script>
async function attempt(label, promise) {
  try {
    const value = await promise;
    report(label, 'ok', value instanceof ArrayBuffer ? Array.from(new Uint8Array(value)) : value);
  } catch (error) {
    report(label, 'error', error);
  }
}
document.addEventListener('deviceready', async () => {
  const file = halvane.file;
  try {
${script}
  } catch (error) {
    report('failed', String(error && error.message || JSON.stringify(error)));
  }
  done();
});
</script>`,
    files: { 'www/file.js': fileModule },
  });
}

// 16 bytes that are not text, and a text file in a sub-folder whose name
// needs escaping in the asset id.
const photoBytes = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 1, 2, 3, 0x80, 0x81, 0xfe, 10, 13, 0x25, 0x3f, 0x26]);
const textAsset = 'assets-library://asset/asset.TXT?id=trip%202026/caf%C3%A9.txt&ext=TXT';
const photoAsset = 'assets-library://asset/asset.JPG?id=photo.jpg&ext=JPG';

test('the page reads files of the Pictures folder through asset URLs', async () => {
  // A file next to the Pictures folder, which ids must not reach.
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-e2e-home-'));
  fs.writeFileSync(path.join(home, 'secret.txt'), 'not a photo');
  const pictures = path.join(home, 'Pictures');
  fs.mkdirSync(path.join(pictures, 'trip 2026'), { recursive: true });
  fs.writeFileSync(path.join(pictures, 'trip 2026', 'café.txt'), 'sunny day at the lake');
  fs.writeFileSync(path.join(pictures, 'photo.jpg'), photoBytes);
  const config = configNaming(pictures);
  const app = appWith(`
    const entry = await file.resolveLocalFileSystemURL('${textAsset}');
    report('entry', entry.isFile, entry.filesystemName, entry.nativeURL);
    await attempt('text', file.readAsText(entry.nativeURL));
    await attempt('text 6..9', file.readAsText(entry.nativeURL, 6, 9));
    await attempt('text from 13', file.readAsText(entry.nativeURL, 13));
    const meta = await file.getMetadata(entry.nativeURL);
    report('meta', meta.name, meta.size, meta.type);
    const photo = await file.resolveLocalFileSystemURL('${photoAsset}');
    await attempt('bytes', file.readAsArrayBuffer(photo.nativeURL));
    await attempt('bytes 4..12', file.readAsArrayBuffer(photo.nativeURL, 4, 12));
    await attempt('data url', file.readAsDataURL(photo.nativeURL, 0, 4));
    await attempt('missing', file.readAsText('assets-library://asset/asset.JPG?id=nothing.jpg&ext=JPG'));
    await attempt('outside', file.readAsText('assets-library://asset/asset.TXT?id=../secret.txt&ext=TXT'));
    await attempt('write', file.write(entry.nativeURL, 'changed', 0));`);
  const { reports, dataHome } = await runApp(app, { env: { XDG_CONFIG_HOME: config } });
  const bytes = (from, to) => JSON.stringify(Array.from(photoBytes.subarray(from, to)));
  assert.deepEqual(reports, [
    `entry true assets-library ${textAsset}`,
    'text ok sunny day at the lake',
    'text 6..9 ok day',
    'text from 13 ok the lake',
    'meta café.txt 21 text/plain',
    `bytes ok ${bytes(0, 16)}`,
    `bytes 4..12 ok ${bytes(4, 12)}`,
    'data url ok data:image/jpeg;base64,/9j/4A==',
    // Not found; an id that climbs out of the folder names no asset.
    'missing error {"code":1}',
    'outside error {"code":1}',
    // The photo library is read-only.
    'write error {"code":6}',
    'DONE',
  ]);
  assert.equal(fs.readFileSync(path.join(pictures, 'trip 2026', 'café.txt'), 'utf8'), 'sunny day at the lake');
  for (const folder of [home, config, dataHome, app]) fs.rmSync(folder, { recursive: true, force: true });
});

test('reads answer code 2 when the Pictures folder cannot be read', async () => {
  const gone = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-e2e-pictures-')), 'does-not-exist');
  const config = configNaming(gone);
  const app = appWith(`
    await attempt('text', file.readAsText('${textAsset}'));
    await attempt('bytes', file.readAsArrayBuffer('${photoAsset}', 0, 4));
    await attempt('meta', file.getMetadata('${photoAsset}'));`);
  const { reports, lines, dataHome } = await runApp(app, { env: { XDG_CONFIG_HOME: config } });
  assert.deepEqual(reports.slice(0, 2), ['text error {"code":2}', 'bytes error {"code":2}']);
  // Metadata answers the library's message, which names the folder.
  assert.match(reports[2], /^meta error The photo library folder .*does-not-exist cannot be read: /);
  assert.equal(reports[3], 'DONE');
  assert.ok(lines.some((l) => l.includes(`The photo library folder ${gone} cannot be read`)),
    'the host logs why the read was refused');
  for (const folder of [path.dirname(gone), config, dataHome, app]) fs.rmSync(folder, { recursive: true, force: true });
});
