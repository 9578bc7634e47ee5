'use strict';
// The app's folder URLs (halvane.file.dataDirectory, ...): both page modules
// ask the host's requestAllPaths at start-up and hold "deviceready" until the
// answer is in, so a deviceready listener reads them filled in; a failed
// call still lets deviceready fire, with every folder null and one warning.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createPage } = require('../../../../HalvaneLib/www/tests/harness');

const source = (name) => fs.readFileSync(path.join(__dirname, '..', name), 'utf8');
const MODULES = { 'file.js': source('file.js'), 'fileapi.js': source('fileapi.js') };

const FOLDERS = [
  'applicationDirectory', 'applicationStorageDirectory', 'dataDirectory', 'cacheDirectory',
  'externalApplicationStorageDirectory', 'externalDataDirectory', 'externalCacheDirectory',
  'externalRootDirectory', 'tempDirectory', 'syncedDataDirectory', 'documentsDirectory', 'sharedDirectory',
];
// The seven folders the desktop host answers (HLVFile::requestAllPaths), as it answers them.
const HOME = 'file:///home/u/.local/share/halvane/org.example.app/';
const DESKTOP = {
  applicationDirectory: 'file:///opt/My%20App/',
  applicationStorageDirectory: HOME,
  dataDirectory: HOME + 'Library/NoCloud/',
  syncedDataDirectory: HOME + 'Library/Cloud/',
  documentsDirectory: HOME + 'Documents/',
  cacheDirectory: HOME + 'Library/Caches/',
  tempDirectory: HOME + 'tmp/',
};
const NONE = Object.fromEntries(FOLDERS.map((key) => [key, null]));
const NO_PLUGIN = "No plugin for the service 'File' (action 'requestAllPaths'): check that config.xml has " +
  '<feature name="File"> with <param name="ios-package" value="..."> naming a plugin class of this host';

// What the page shows: halvane.file always; halvane.fileapi with fileapi.js.
const holdersOf = (modules) => (modules.includes('fileapi.js') ? ['file', 'fileapi'] : ['file']);

// The page loads `modules` as script tags after halvane.js; its deviceready
// listener notes the folders of every holder as they are when it runs.
async function startPage(modules) {
  const page = createPage();
  const holders = JSON.stringify(holdersOf(modules));
  page.run(`window.ready = [];
    document.addEventListener('deviceready', function () {
      var seen = {};
      ${holders}.forEach(function (name) {
        var holder = halvane[name] || {};
        seen[name] = {};
        ${JSON.stringify(FOLDERS)}.forEach(function (key) { seen[name][key] = holder[key]; });
      });
      ready.push(JSON.stringify(seen));
    });`);
  for (const name of modules) page.run(MODULES[name]);
  page.domReady();
  await page.settle();
  return page;
}

const fired = (page) => page.run('ready.length');
const warnings = (page) => page.logs.filter(([level]) => level === 'warn').map(([, text]) => text);

describe('folder URLs', () => {
  // [what the host answers, the folders every holder shows, a text the one warning holds (null: no warning)]
  const answers = [
    ['the desktop record', [1, DESKTOP], { ...NONE, ...DESKTOP }, null],
    ['a record without folders (no sandbox)', [1, {}], NONE, null],
    ['no plugin for the service', [2, NO_PLUGIN], NONE, NO_PLUGIN],
    ['an error code', [9, { code: 1 }], NONE, '{"code":1}'],
    ['an OK answer that is no record', [1, 'file:///'], NONE, 'answered no record ("file:///")'],
  ];
  const pages = [['file.js'], ['fileapi.js'], ['file.js', 'fileapi.js'], ['fileapi.js', 'file.js']];

  for (const modules of pages) {
    for (const [what, [status, message], folders, warning] of answers) {
      it(`${modules.join(' + ')}, host answers ${what}`, async () => {
        const page = await startPage(modules);
        const asked = page.posted.filter(([, service, action]) => service === 'File' && action === 'requestAllPaths');
        assert.equal(asked.length, modules.length, 'one call per module');
        assert.equal(page.posted.length, asked.length, 'nothing else is asked at start-up');
        assert.equal(fired(page), 0, 'deviceready waits for the answers');

        // Each answer releases only its own module's hold.
        asked.forEach(([id], i) => {
          page.deliver(id, status, message);
          assert.equal(fired(page), i === asked.length - 1 ? 1 : 0, `after answer ${i + 1} of ${asked.length}`);
        });
        await page.settle();
        assert.equal(fired(page), 1, 'deviceready fires once');

        const expected = Object.fromEntries(holdersOf(modules).map((name) => [name, folders]));
        assert.deepEqual(JSON.parse(page.run('ready[0]')), expected, 'filled in before deviceready');
        const logged = warnings(page);
        if (warning === null) {
          assert.deepEqual(logged, []);
        } else {
          assert.equal(logged.length, 1, logged.join('\n'));
          assert.ok(logged[0].includes('requestAllPaths') && logged[0].includes(warning), logged[0]);
        }
        assert.deepEqual(page.errors, []);
      });
    }
  }

  it('keeps the promise calls of halvane.file beside the folders', async () => {
    const page = await startPage(['fileapi.js', 'file.js']);
    for (const [id] of page.posted) page.deliver(id, 1, DESKTOP);
    const file = page.run('halvane.file');
    assert.equal(file, page.run(`halvane.require('halvane-plugin-file.File')`), 'file.js\'s own object');
    assert.equal(typeof file.readAsText, 'function');
    assert.equal(file.dataDirectory, DESKTOP.dataDirectory);
    assert.equal(page.run('halvane.fileapi').dataDirectory, DESKTOP.dataDirectory);
  });
});
