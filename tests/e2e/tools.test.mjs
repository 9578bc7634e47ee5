// The halvane command as a developer meets it: create, run, and its errors.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { halvaneBin, runApp, sourceDir } from './harness.mjs';

const tmp = () => fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-tools-'));
const halvane = (...args) => spawnSync(halvaneBin, args, { encoding: 'utf8', env: { ...process.env, GTK_A11Y: 'none' }, timeout: 60000 });

test('create scaffolds an app that runs at once over the app scheme', async () => {
  const dir = path.join(tmp(), 'My App');
  const created = halvane('create', dir, '--name', 'My <App>');
  assert.equal(created.status, 0, created.stderr);
  assert.match(fs.readFileSync(path.join(dir, 'Info.plist'), 'utf8'), /<string>My &lt;App&gt;<\/string>/);
  assert.match(fs.readFileSync(path.join(dir, 'Info.plist'), 'utf8'), /<string>org\.example\.myapp<\/string>/);
  assert.equal(halvane('create', dir).status, 1, 'an existing, non-empty folder is left alone');

  const shot = path.join(tmp(), 'page.png');
  const { lines, code } = await runApp(dir, { args: ['--exit-after-load', '--screenshot', shot], until: () => false });
  assert.equal(code, 0, lines.join('\n'));
  assert.ok(lines.some((l) => / loaded app:\/\/localhost\/index\.html in \d+ ms$/.test(l)), lines.join('\n'));
  assert.deepEqual([...fs.readFileSync(shot).subarray(1, 4)].map((c) => String.fromCharCode(c)).join(''), 'PNG');
});

test('a plain run of a fresh scaffold is quiet: its load, nothing the host does, no warning', async () => {
  const dir = path.join(tmp(), 'Quiet');
  assert.equal(halvane('create', dir).status, 0);
  const { lines, code } = await runApp(dir, { args: ['--exit-after-load'], env: { HALVANE_VERBOSE: '0' }, until: () => false });
  assert.equal(code, 0, lines.join('\n'));
  const ours = lines.filter((l) => !/^(libEGL|MESA|Gdk-Message|dbind)/.test(l));
  assert.ok(ours.some((l) => / loaded app:\/\/localhost\/index\.html in \d+ ms$/.test(l)), lines.join('\n'));
  for (const noise of [/CRITICAL/, /WARNING/i, /Invalid "MediaTypesRequiringUserActionForPlayback"/, /\[HLVTimer\]/,
                       /did not unregister/]) {
    assert.ok(!ours.some((l) => noise.test(l)), `${noise}: ${lines.join('\n')}`);
  }
  // The same run with --verbose says what the host does.
  const verbose = await runApp(dir, { args: ['--exit-after-load', '--verbose'], env: { HALVANE_VERBOSE: '0' }, until: () => false });
  assert.ok(verbose.lines.some((l) => l.includes('MediaTypesRequiringUserActionForPlayback')), verbose.lines.join('\n'));
});

test('every command explains itself and the tool names its version', () => {
  const version = halvane('--version');
  assert.equal(version.status, 0, version.stderr);
  assert.match(version.stdout, /^halvane \d+\.\d+\.\d+\n$/);
  for (const command of ['run', 'create', 'package', 'plugins', 'register', 'send', 'push', 'permission']) {
    const viaHelp = halvane('help', command);
    const viaFlag = halvane(command, '--help');
    assert.equal(viaHelp.status, 0, `${command}: ${viaHelp.stderr}`);
    assert.match(viaHelp.stdout, new RegExp(`^usage: halvane ${command} `), command);
    assert.equal(viaFlag.status, 0, `${command} --help: ${viaFlag.stderr}`);
    assert.equal(viaFlag.stdout, viaHelp.stdout, command);
  }
  const unknown = halvane('help', 'shout');
  assert.equal(unknown.status, 2);
  assert.match(unknown.stderr, /unknown command "shout"/);
});

test('the kitchen sink passes its own bridge checks', async () => {
  const { lines } = await runApp(path.join(sourceDir, 'examples/kitchen-sink'), {
    until: (l) => l.includes('bridge checks passed') });
  const summary = lines.find((l) => l.includes('bridge checks passed'));
  assert.match(summary, /kitchen sink: (\d+) of \1 bridge checks passed/, lines.join('\n'));
});

test('folders that are not apps are refused with a message that names the file', () => {
  const cases = [
    { name: 'no config.xml', files: { 'www/index.html': '' }, expect: /config\.xml is missing/ },
    { name: 'malformed config.xml', files: { 'config.xml': '<widget>\n<content src="index.html">\n</widget>', 'www/index.html': '' },
      expect: /config\.xml:3:\d+: mismatched tag \(config\.xml parse error line 3 col \d+\)/, once: /parse error/g },
    { name: 'malformed Info.plist', files: { 'config.xml': '<widget/>', 'Info.plist': '<plist><dict><key>a</key>\n<string>b</dict></plist>' },
      expect: /Info\.plist:2: /, },
  ];
  for (const c of cases) {
    const dir = tmp();
    for (const [name, text] of Object.entries(c.files)) {
      fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
      fs.writeFileSync(path.join(dir, name), text);
    }
    const result = halvane('run', dir, '--exit-after-load', '--data-home', tmp());
    assert.notEqual(result.status, 0, c.name);
    assert.match(result.stderr, c.expect, `${c.name}: ${result.stderr}`);
    if (c.once) assert.equal(result.stderr.match(c.once).length, 1, `${c.name}: said once: ${result.stderr}`);
  }
  const usage = halvane('run', tmp(), '--size', 'big');
  assert.equal(usage.status, 2);
  assert.match(usage.stderr, /--size needs WIDTHxHEIGHT/);
});

test('register makes the desktop open the app for its URL schemes', () => {
  const home = tmp();
  const app = tmp();
  fs.writeFileSync(path.join(app, 'config.xml'), '<widget/>');
  fs.writeFileSync(path.join(app, 'Info.plist'), `<plist><dict>
    <key>CFBundleIdentifier</key><string>org.example.links</string>
    <key>CFBundleDisplayName</key><string>Links "&amp; more"</string>
    <key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key>
      <array><string>Halvane-Test</string><string>bad scheme</string></array></dict></array>
  </dict></plist>`);
  const env = { ...process.env, XDG_DATA_HOME: path.join(home, 'data'), XDG_CONFIG_HOME: path.join(home, 'config') };
  // An entry of the name older versions wrote is a second launcher: it goes.
  const legacy = path.join(home, 'data/applications/halvane-org.example.links.desktop');
  fs.mkdirSync(path.dirname(legacy), { recursive: true });
  fs.writeFileSync(legacy, '[Desktop Entry]\nType=Application\nName=Old\nExec=true\n');
  const result = spawnSync(halvaneBin, ['register', app], { encoding: 'utf8', env });
  assert.equal(result.status, 0, result.stderr);
  assert.equal(fs.existsSync(legacy), false);
  // The entry is named after the app id the running app has on the bus and
  // in its window, so the desktop matches the two.
  const entry = fs.readFileSync(path.join(home, 'data/applications/org.example.links.desktop'), 'utf8');
  assert.match(entry, /^StartupWMClass=org\.example\.links$/m);
  assert.match(entry, /^MimeType=x-scheme-handler\/halvane-test;$/m);
  assert.match(entry, new RegExp(`^Exec=".*halvane" run "${app.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}" %u$`, 'm'));
  const defaults = fs.readFileSync(path.join(home, 'config/mimeapps.list'), 'utf8');
  assert.match(defaults, /x-scheme-handler\/halvane-test=org\.example\.links\.desktop/);

  const none = tmp();
  fs.writeFileSync(path.join(none, 'config.xml'), '<widget/>');
  const refused = spawnSync(halvaneBin, ['register', none], { encoding: 'utf8', env });
  assert.equal(refused.status, 1);
  assert.match(refused.stderr, /declares no URL schemes/);
});

test('register writes only its own desktop entry, whatever the identifier and folder name hold', () => {
  const home = tmp();
  const env = { ...process.env, XDG_DATA_HOME: path.join(home, 'data'), XDG_CONFIG_HOME: path.join(home, 'config') };
  const makeLinkApp = (folder, identifier) => {
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, 'config.xml'), '<widget/>');
    fs.writeFileSync(path.join(folder, 'Info.plist'), `<plist><dict>
      <key>CFBundleIdentifier</key><string>${identifier}</string>
      <key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array><string>hostile</string></array></dict></array>
    </dict></plist>`);
    return folder;
  };
  // An identifier that climbs out of the applications folder names a file inside it.
  const hostile = makeLinkApp(path.join(tmp(), 'app'), '../../../evil/x');
  const result = spawnSync(halvaneBin, ['register', hostile], { encoding: 'utf8', env });
  assert.equal(result.status, 0, result.stderr);
  assert.deepEqual(fs.readdirSync(path.join(home, 'data')), ['applications']);
  assert.deepEqual(fs.readdirSync(path.join(home, 'data/applications')), ['halvane-.._.._.._evil_x.desktop']);

  // A backslash in the folder path: four in the file, one in the argument GIO reads back.
  const slashed = makeLinkApp(path.join(tmp(), 'back\\slash $HOME'), 'org.example.slashed');
  assert.equal(spawnSync(halvaneBin, ['register', slashed], { encoding: 'utf8', env }).status, 0);
  const entry = fs.readFileSync(path.join(home, 'data/applications/org.example.slashed.desktop'), 'utf8');
  assert.ok(entry.includes('back\\\\\\\\slash \\\\$HOME" %u'), entry);
  const parsed = spawnSync('/usr/bin/python3', ['-c', `
import sys, gi
gi.require_version('Gio', '2.0')
from gi.repository import Gio, GLib
info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
print(GLib.shell_parse_argv(info.get_commandline())[1][2])`, path.join(home, 'data/applications/org.example.slashed.desktop')],
  { encoding: 'utf8' });
  assert.equal(parsed.stdout.trim(), slashed, parsed.stderr);

  // A line break in the folder path is refused: nothing written.
  const broken = makeLinkApp(path.join(tmp(), 'line\nbreak'), 'org.example.broken');
  const refused = spawnSync(halvaneBin, ['register', broken], { encoding: 'utf8', env });
  assert.equal(refused.status, 1);
  assert.match(refused.stderr, /line break/);
  assert.equal(fs.existsSync(path.join(home, 'data/applications/org.example.broken.desktop')), false);
});

test('run --help describes the phone and desktop profiles', () => {
  const help = halvane('run', '--help');
  assert.equal(help.status, 0, help.stderr);
  for (const part of [/--profile phone\|desktop/, /phone: 390x844/, /20-pixel status strip/, /291 pixels high \(335 with/,
    /‹ › Done/, /desktop: the window alone, no strip and no keyboard/]) {
    assert.match(help.stdout, part);
  }
});

// Each package registers its plugin under the class name apps map their
// features to; a feature mapped to a class the host lacks is named.
test('plugins finds every package under the class name apps map it to', () => {
  const classes = {
    File: 'HLVFile', FileTransfer: 'HLVFileTransfer', HalvaneHttpPlugin: 'HalvaneHttpPlugin',
    InAppBrowser: 'HLVWKInAppBrowser', Camera: 'HLVCamera', EmailComposer: 'APPEmailComposer',
    FilePicker: 'FilePicker', FileOpener2: 'FileOpener2', OneSignalPush: 'OneSignalPush',
    GooglePlus: 'GooglePlus', SignInWithApple: 'SignInWithApple', Badge: 'APPBadge',
    Keyboard: 'VantricKeyboard', StatusBar: 'HLVStatusBar', Toast: 'Toast', Device: 'HLVDevice',
    NetworkStatus: 'HLVConnection', Vibration: 'HLVVibration', CallNumber: 'CFCallNumber',
    AppAvailability: 'AppAvailability', Market: 'HLVMarket', Launcher: 'Launcher',
    WebViewEngine: 'HLVWKWebViewEngine',
  };
  const dir = tmp();
  const features = Object.entries(classes).map(([name, cls]) =>
    `  <feature name="${name}"><param name="ios-package" value="${cls}" /></feature>`).join('\n');
  fs.writeFileSync(path.join(dir, 'config.xml'), `<widget>\n${features}\n</widget>\n`);
  const listed = halvane('plugins', dir);
  assert.equal(listed.status, 0, listed.stdout + listed.stderr);
  const rows = new Map(listed.stdout.trim().split('\n').map((l) => l.split('\t')).map(([f, c, s]) => [f, [c, s]]));
  for (const [name, cls] of Object.entries(classes)) {
    assert.deepEqual(rows.get(name.toLowerCase()), [cls, 'found'], name);
  }

  fs.writeFileSync(path.join(dir, 'config.xml'),
    '<widget><feature name="GooglePlus"><param name="ios-package" value="HLVGooglePlus" /></feature></widget>');
  const old = halvane('plugins', dir);
  assert.equal(old.status, 1);
  assert.match(old.stdout, /^googleplus\tHLVGooglePlus\tnot found$/m);
  assert.match(old.stderr, /ios-package/);
});
