// halvane package: the .deb holds the app, a valid launcher entry with its URL
// schemes, icons at the theme's sizes and valid AppStream data, passes
// lintian without errors, and the app folder it installs starts. Bad input
// names the field to fix.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { halvaneBin, makeApp, runApp } from './harness.mjs';

// A square PNG of one colour, made with node's zlib.
function solidPng(size) {
  const table = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) c = table[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bits per channel
  header[9] = 6; // RGBA
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(size * 4, 0x80)]);
  return Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), chunk('IHDR', header),
                        chunk('IDAT', zlib.deflateSync(Buffer.concat(Array(size).fill(row)))), chunk('IEND', Buffer.alloc(0))]);
}

const goodInfo = {
  CFBundleIdentifier: 'org.example.Notes', CFBundleDisplayName: 'Notes', CFBundleShortVersionString: '1.2.0',
  CFBundleVersion: '42', CFBundleIconFile: 'icon.png',
};

function appWith(info, { icon = true } = {}) {
  const app = makeApp({ info, body: '<script>document.addEventListener("deviceready", () => { report("packaged"); done(); });</script>' });
  if (icon) fs.writeFileSync(path.join(app, 'icon.png'), solidPng(128));
  // One version: config.xml's is the one in Info.plist.
  const config = path.join(app, 'config.xml');
  if (info.CFBundleShortVersionString) {
    fs.writeFileSync(config, fs.readFileSync(config, 'utf8').replace('version="1.0.0"', `version="${info.CFBundleShortVersionString}"`));
  }
  // URL schemes need an array, which makeApp's flat entries cannot carry.
  const plist = path.join(app, 'Info.plist');
  fs.writeFileSync(plist, fs.readFileSync(plist, 'utf8').replace('</dict>',
    '<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array><string>notes</string></array></dict></array></dict>'));
  return app;
}

function packageApp(app, extra = ['--maintainer', 'Ann Dev <ann@example.org>']) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-deb-'));
  const run = spawnSync(halvaneBin, ['package', app, '--out', out, ...extra], { encoding: 'utf8', env: { ...process.env, DEBEMAIL: '', DEBFULLNAME: '' } });
  return { ...run, out };
}

const tool = (cmd, args) => spawnSync(cmd, args, { encoding: 'utf8' });

test('the package installs a launcher, icons, URL schemes and AppStream data, and passes lintian', async () => {
  const { status, stdout, stderr, out } = packageApp(appWith(goodInfo));
  assert.equal(status, 0, stderr);
  const deb = stdout.trim();
  assert.equal(path.basename(deb), 'org.example.notes_1.2.0+42_all.deb');
  assert.deepEqual(fs.readdirSync(out), [path.basename(deb)], 'nothing else is left in the out folder');

  const fields = tool('dpkg-deb', ['-f', deb, 'Package', 'Version', 'Architecture', 'Depends']).stdout;
  assert.match(fields, /Package: org\.example\.notes\nVersion: 1\.2\.0\+42\nArchitecture: all\nDepends: halvane/);

  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-deb-root-'));
  assert.equal(tool('dpkg-deb', ['-x', deb, root]).status, 0);
  const desktop = path.join(root, 'usr/share/applications/org.example.Notes.desktop');
  const entry = fs.readFileSync(desktop, 'utf8');
  assert.match(entry, /^Exec=halvane run "\/usr\/share\/halvane\/apps\/org\.example\.notes" %u$/m);
  assert.match(entry, /^MimeType=x-scheme-handler\/notes;$/m);
  assert.match(entry, /^Icon=org\.example\.Notes$/m);
  const validated = tool('desktop-file-validate', [desktop]);
  assert.equal(validated.status, 0, validated.stdout + validated.stderr);

  // 128 pixels of source: the theme sizes up to it, none scaled up.
  const icons = fs.readdirSync(path.join(root, 'usr/share/icons/hicolor')).sort();
  assert.deepEqual(icons, ['128x128', '48x48', '64x64']);
  for (const size of icons) {
    const png = fs.readFileSync(path.join(root, 'usr/share/icons/hicolor', size, 'apps/org.example.Notes.png'));
    assert.equal(`${png.readUInt32BE(16)}x${png.readUInt32BE(20)}`, size);
  }

  const metainfo = path.join(root, 'usr/share/metainfo/org.example.Notes.metainfo.xml');
  assert.match(fs.readFileSync(metainfo, 'utf8'), /<launchable type="desktop-id">org\.example\.Notes\.desktop<\/launchable>/);
  const appstream = tool('appstreamcli', ['validate', '--no-net', metainfo]);
  assert.equal(appstream.status, 0, appstream.stdout + appstream.stderr);

  const lintian = tool('lintian', ['--allow-root', deb]);
  assert.doesNotMatch(lintian.stdout, /^E: /m, lintian.stdout);
  assert.equal(lintian.status, 0, lintian.stdout + lintian.stderr);

  // The app folder as installed is complete: it starts.
  const installed = path.join(root, 'usr/share/halvane/apps/org.example.notes');
  const run = await runApp(installed);
  assert.deepEqual(run.reports, ['packaged', 'DONE']);
});

test('bad input names the field to fix and writes no package', () => {
  const cases = [
    { name: 'no icon', app: appWith({ ...goodInfo, CFBundleIconFile: '' }, { icon: false }), error: /no app icon: set Info\.plist CFBundleIconFile/ },
    { name: 'icon missing', app: appWith({ ...goodInfo, CFBundleIconFile: 'gone.png' }), error: /CFBundleIconFile names gone\.png/ },
    { name: 'bad identifier', app: appWith({ ...goodInfo, CFBundleIdentifier: 'org.example.my_notes' }), error: /CFBundleIdentifier "org\.example\.my_notes" cannot be a Debian package name/ },
    { name: 'no version', app: appWith({ ...goodInfo, CFBundleShortVersionString: '' }), error: /CFBundleShortVersionString \(the app's version\) is missing/ },
    { name: 'bad version', app: appWith({ ...goodInfo, CFBundleShortVersionString: 'v1' }), error: /not a Debian version/ },
    { name: 'no maintainer', app: appWith(goodInfo), extra: [], error: /no maintainer: pass --maintainer/ },
    { name: 'two versions', app: (() => {
      const app = appWith(goodInfo);
      const config = path.join(app, 'config.xml');
      fs.writeFileSync(config, fs.readFileSync(config, 'utf8').replace('version="1.2.0"', 'version="1.3.0"'));
      return app;
    })(), error: /config\.xml says version 1\.3\.0 and Info\.plist CFBundleShortVersionString says 1\.2\.0/ },
    // Everything wrong is listed in one run.
    { name: 'several', app: appWith({ ...goodInfo, CFBundleIconFile: '', CFBundleDisplayName: '' }, { icon: false }), extra: [],
      error: /3 things to fix first:\n  - Info\.plist CFBundleDisplayName[^\n]*\n  - no maintainer[^\n]*\n  - no app icon/ },
  ];
  for (const c of cases) {
    const { status, stderr, out } = packageApp(c.app, c.extra);
    assert.equal(status, 1, c.name);
    assert.match(stderr, c.error, c.name);
    assert.deepEqual(fs.readdirSync(out), [], c.name);
  }
});

test('a fresh scaffold packages as it is', () => {
  const dir = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-create-')), 'Field Notes');
  const created = spawnSync(halvaneBin, ['create', dir], { encoding: 'utf8' });
  assert.equal(created.status, 0, created.stderr);
  const { status, stderr, out } = packageApp(dir);
  assert.equal(status, 0, stderr);
  const deb = path.join(out, 'org.example.fieldnotes_1.0.0_all.deb');
  assert.deepEqual(fs.readdirSync(out), [path.basename(deb)]);
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-deb-x-'));
  assert.equal(tool('dpkg-deb', ['-x', deb, root]).status, 0);
  const icons = fs.readdirSync(path.join(root, 'usr/share/icons/hicolor/256x256/apps'));
  assert.equal(icons.length, 1, 'the scaffold\'s icon, rendered');
  // The scaffold's URL scheme reaches the launcher entry.
  const applications = path.join(root, 'usr/share/applications');
  const [entry] = fs.readdirSync(applications);
  assert.match(fs.readFileSync(path.join(applications, entry), 'utf8'), /^MimeType=x-scheme-handler\/fieldnotes;$/m);
});
