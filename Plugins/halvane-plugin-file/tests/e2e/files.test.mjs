// The page writes and reads a file through the File service and shows it
// as an hlvfile: image.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeApp, runApp, sourceDir } from '../../../../tests/e2e/harness.mjs';

// A 2x3 PNG.
const png = 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAIAAAA2iEnWAAAAEElEQVR4nGP4z8AARAwoFABE0AX7pM/egAAAAABJRU5ErkJggg==';

const body = `<script src="file.js"></script><script>
document.addEventListener('deviceready', async () => {
  const file = halvane.file;
  try {
    const fsys = await file.requestFileSystem(file.PERSISTENT, 0);
    report('fs', fsys.name, fsys.root.fullPath);
    const root = file.toURL(fsys.root);
    const entry = await file.getFile(root, 'notes/../hello.txt', { create: true });
    report('entry', entry.fullPath, entry.isFile);
    report('wrote', await file.write(file.toURL(entry), 'hello files', 0));
    report('read', await file.readAsText(file.toURL(entry)));
    const bytes = Uint8Array.from(atob('${png}'), (c) => c.charCodeAt(0));
    const image = await file.getFile(root, 'pic.png', { create: true });
    await file.write(file.toURL(image), bytes.buffer, 0);
    const names = (await file.readEntries(root)).map((e) => e.name).sort();
    report('list', names.join(','));
    const img = new Image();
    img.onload = () => { report('img', img.naturalWidth + 'x' + img.naturalHeight); missing(); };
    img.onerror = () => { report('img', 'error'); missing(); };
    img.src = file.toURL(image);
  } catch (error) {
    report('error', JSON.stringify(error));
    done();
  }
  function missing() {
    const broken = new Image();
    broken.onload = () => { report('missing', 'loaded'); done(); };
    broken.onerror = () => { report('missing', 'error'); done(); };
    broken.src = 'hlvfile://localhost/persistent/nothing.png';
  }
});
</script>`;

test('the page writes, reads and lists files and shows an hlvfile: image', async () => {
  const app = makeApp({
    features: [{ name: 'File', className: 'HLVFile' }],
    body,
    files: { 'www/file.js': fs.readFileSync(path.join(sourceDir, 'Plugins/halvane-plugin-file/www/file.js'), 'utf8') },
    info: { CFBundleIdentifier: 'org.example.files' },
  });
  const { reports, dataHome } = await runApp(app);
  assert.deepEqual(reports, [
    'fs persistent /',
    'entry /hello.txt true',
    'wrote 11',
    'read hello files',
    'list NoCloud,hello.txt,pic.png',
    'img 2x3',
    'missing error',
    'DONE',
  ]);
  const documents = path.join(dataHome, 'org.example.files', 'Documents');
  assert.equal(fs.readFileSync(path.join(documents, 'hello.txt'), 'utf8'), 'hello files');
  fs.rmSync(dataHome, { recursive: true, force: true });
});
