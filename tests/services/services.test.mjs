// The fake desktop services answer and record on private buses, seen from
// outside with gdbus and a small portal client, and are gone after stop().
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startBuses } from './buses.mjs';
import { startFakes, python, fakeServicesProgram } from './fakes.mjs';

const portalClient = path.join(path.dirname(fakeServicesProgram), 'portal-client.py');
const PORTAL = ['-d', 'org.freedesktop.portal.Desktop', '-o', '/org/freedesktop/portal/desktop'];

let buses;
let fakes;

before(async () => {
  buses = await startBuses({ system: true });
  fakes = await startFakes(buses, {
    args: ['--portal', 'FileChooser,Email,OpenURI,Camera', '--notifications', '--network-manager',
           '--modem-manager', '--geoclue', '--feedback', '--launcher-recorder'],
  });
});
after(async () => {
  await fakes?.stop();
  await buses?.stop();
});

// gdbus on the private session (or system) bus through the environment that
// startBuses gives to programs under test.
function gdbus(args, { bus = 'session', env = buses.env } = {}) {
  const options = [bus === 'system' ? '-y' : '-e', ...(args[0] === 'call' ? ['-t', '5'] : [])];
  const r = spawnSync('gdbus', [args[0], ...options, ...args.slice(1)], { encoding: 'utf8', env: { ...process.env, ...env } });
  return { ok: r.status === 0, out: r.stdout.trim(), err: r.stderr.trim() };
}

// `gdbus monitor` on the signals of one name: until(re) waits for a match in
// its output (null after 5 s); ready once it has found the name's owner.
async function monitor(name, bus = 'session') {
  const child = spawn('gdbus', ['monitor', bus === 'system' ? '-y' : '-e', '-d', name], { env: { ...process.env, ...buses.env } });
  let text = '';
  child.stdout.on('data', (d) => { text += d; });
  const until = async (re) => {
    for (let i = 0; i < 200 && !re.test(text); i++) await new Promise((r) => setTimeout(r, 25));
    return text.match(re);
  };
  assert.ok(await until(/is owned by/), `monitor did not start: ${text}`);
  return { until, text: () => text, stop: () => child.kill() };
}

// Calls FileChooser.OpenFile with gdbus while watching the portal's signals;
// answers the returned handle and the arguments of the Response seen on it.
async function openFileWithMonitor(token) {
  const signals = await monitor('org.freedesktop.portal.Desktop');
  try {
    const call = gdbus(['call', ...PORTAL, '-m', 'org.freedesktop.portal.FileChooser.OpenFile',
                        '', 'Open a file', `{'handle_token': <'${token}'>, 'multiple': <true>}`]);
    assert.ok(call.ok, call.err);
    const handle = call.out.match(/^\(objectpath '([^']+)',\)$/)[1];
    const response = await signals.until(new RegExp(`${handle}: org\\.freedesktop\\.portal\\.Request\\.Response \\((.*)\\)\\n`));
    assert.ok(response, `no Response on ${handle}: ${signals.text()}`);
    return { handle, response: response[1] };
  } finally {
    signals.stop();
  }
}

test('a FileChooser request answers its Request path, then Response with the scripted pick or cancel', async () => {
  fakes.setScript({ 'org.freedesktop.portal.FileChooser': { OpenFile: [
    { response: 0, results: { uris: ['file:///home/u/picked%20one.txt', 'file:///home/u/two.png'] } },
    { response: 1 },
  ] } });
  const picked = await openFileWithMonitor('pick1');
  assert.match(picked.handle, /^\/org\/freedesktop\/portal\/desktop\/request\/1_\d+\/pick1$/);
  assert.equal(picked.response,
               "uint32 0, {'uris': <['file:///home/u/picked%20one.txt', 'file:///home/u/two.png']>}");

  const cancelled = await openFileWithMonitor('pick2');
  assert.equal(cancelled.response, 'uint32 1, @a{sv} {}');

  const calls = fakes.log().filter((e) => e.member === 'OpenFile');
  assert.deepEqual(calls.map((e) => [e.service, e.interface, e.args]), [
    ['org.freedesktop.portal.Desktop', 'org.freedesktop.portal.FileChooser',
     ['', 'Open a file', { handle_token: 'pick1', multiple: true }]],
    ['org.freedesktop.portal.Desktop', 'org.freedesktop.portal.FileChooser',
     ['', 'Open a file', { handle_token: 'pick2', multiple: true }]],
  ]);
});

test('an Email request is recorded with its options and the bytes of attached file descriptors', async () => {
  fakes.setScript({ 'org.freedesktop.portal.Email': { ComposeEmail: { response: 2 } } });
  const attachment = path.join(buses.dir, 'report.bin');
  const bytes = Buffer.from([0, 1, 2, 0xff, 0x41, 0x0a, 0x80]);
  fs.writeFileSync(attachment, bytes);
  const options = { addresses: ['a@example.org'], subject: 'Hello', body: 'Text\nlines', attachment_fds: { fds: [attachment] } };
  const r = spawnSync(python, [portalClient, 'org.freedesktop.portal.Email', 'ComposeEmail', 'sa{sv}',
                               JSON.stringify(['', options])], { encoding: 'utf8', env: { ...process.env, ...buses.env } });
  assert.equal(r.status, 0, r.stderr);
  const outcome = JSON.parse(r.stdout);
  assert.equal(outcome.response, 2);
  assert.match(outcome.handle, /\/request\/1_\d+\/client1$/);

  const call = await fakes.waitFor((e) => e.member === 'ComposeEmail');
  assert.equal(call.interface, 'org.freedesktop.portal.Email');
  const [, recorded] = call.args;
  assert.deepEqual(recorded.addresses, ['a@example.org']);
  assert.equal(recorded.subject, 'Hello');
  assert.equal(recorded.body, 'Text\nlines');
  assert.equal(recorded.attachment_fds.length, 1);
  assert.equal(recorded.attachment_fds[0].fd.name, attachment);
  assert.deepEqual(Buffer.from(recorded.attachment_fds[0].fd.base64, 'base64'), bytes);
});

test('attachment descriptors opened with O_PATH are read too', async () => {
  fakes.setScript({});
  const attachment = path.join(buses.dir, 'path-only.txt');
  fs.writeFileSync(attachment, 'read through /proc');
  const options = { subject: 'O_PATH', attachment_fds: { pathfds: [attachment] } };
  const r = spawnSync(python, [portalClient, 'org.freedesktop.portal.Email', 'ComposeEmail', 'sa{sv}',
                               JSON.stringify(['', options])], { encoding: 'utf8', env: { ...process.env, ...buses.env } });
  assert.equal(r.status, 0, r.stderr);
  const call = await fakes.waitFor((e) => e.member === 'ComposeEmail' && e.args[1].subject === 'O_PATH');
  assert.equal(call.args[1].attachment_fds[0].fd.name, attachment);
  assert.equal(Buffer.from(call.args[1].attachment_fds[0].fd.base64, 'base64').toString(), 'read through /proc');
});

test('Notify is recorded and returns a fresh id each time; a scripted click emits ActionInvoked', async () => {
  fakes.setScript({ 'org.freedesktop.Notifications': { Notify: [{}, { action: 'open' }] } });
  const notify = (summary) => gdbus(['call', '-d', 'org.freedesktop.Notifications', '-o', '/org/freedesktop/Notifications',
    '-m', 'org.freedesktop.Notifications.Notify', 'Halvane', '0', 'dialog-information', summary, 'Body text',
    "['open', 'Open']", "{'urgency': <byte 2>}", '--', '-1']);
  const signals = await monitor('org.freedesktop.Notifications');
  try {
    const first = notify('First');
    const second = notify('Second');
    assert.ok(first.ok && second.ok, first.err + second.err);
    const [a, b] = [first.out, second.out].map((o) => Number(o.match(/^\(uint32 (\d+),\)$/)[1]));
    assert.ok(a > 0 && b > 0 && a !== b, `ids ${a} ${b}`);
    assert.ok(await signals.until(new RegExp(`org\\.freedesktop\\.Notifications\\.ActionInvoked \\(uint32 ${b}, 'open'\\)`)),
              signals.text());
    assert.doesNotMatch(signals.text(), new RegExp(`ActionInvoked \\(uint32 ${a},`));
  } finally {
    signals.stop();
  }
  const calls = fakes.log().filter((e) => e.member === 'Notify');
  assert.deepEqual(calls.map((e) => e.args), [
    ['Halvane', 0, 'dialog-information', 'First', 'Body text', ['open', 'Open'], { urgency: 2 }, -1],
    ['Halvane', 0, 'dialog-information', 'Second', 'Body text', ['open', 'Open'], { urgency: 2 }, -1],
  ]);
});

test('a LauncherEntry Update signal emitted by an app is recorded with its properties', async () => {
  const emit = gdbus(['emit', '-o', '/com/example/app/launcher', '-s', 'com.canonical.Unity.LauncherEntry.Update',
                      'application://org.example.app.desktop',
                      "{'count': <int64 7>, 'count-visible': <true>, 'progress': <0.25>}"]);
  assert.ok(emit.ok, emit.err);
  const entry = await fakes.waitFor((e) => e.member === 'Update');
  assert.equal(entry.interface, 'com.canonical.Unity.LauncherEntry');
  assert.equal(entry.path, '/com/example/app/launcher');
  assert.deepEqual(entry.args, ['application://org.example.app.desktop', { count: 7, 'count-visible': true, progress: 0.25 }]);
});

test('feedbackd: a one-shot feedback ends by itself, a looping one when the app ends it', async () => {
  const trigger = (timeout) => gdbus(['call', '-d', 'org.sigxcpu.Feedback', '-o', '/org/sigxcpu/Feedback',
    '-m', 'org.sigxcpu.Feedback.TriggerFeedback', 'org.example.app', 'button-pressed', "{'important': <true>}", '--', String(timeout)]);
  const signals = await monitor('org.sigxcpu.Feedback');
  try {
    const once = Number(trigger(-1).out.match(/^\(uint32 (\d+),\)$/)[1]);
    const loop = Number(trigger(0).out.match(/^\(uint32 (\d+),\)$/)[1]);
    assert.notEqual(once, loop);
    assert.ok(await signals.until(new RegExp(`FeedbackEnded \\(uint32 ${once}, uint32 0\\)`)), signals.text());
    await new Promise((r) => setTimeout(r, 100));
    assert.doesNotMatch(signals.text(), new RegExp(`FeedbackEnded \\(uint32 ${loop},`));
    const end = gdbus(['call', '-d', 'org.sigxcpu.Feedback', '-o', '/org/sigxcpu/Feedback', '-m', 'org.sigxcpu.Feedback.EndFeedback', String(loop)]);
    assert.ok(end.ok, end.err);
    assert.ok(await signals.until(new RegExp(`FeedbackEnded \\(uint32 ${loop}, uint32 1\\)`)), signals.text());
  } finally {
    signals.stop();
  }
  const triggers = fakes.log().filter((e) => e.member === 'TriggerFeedback').map((e) => e.args);
  assert.deepEqual(triggers, [['org.example.app', 'button-pressed', { important: true }, -1],
                              ['org.example.app', 'button-pressed', { important: true }, 0]]);
});

test('NetworkManager lives on the private system bus only, with State and PrimaryConnection as scripted', async () => {
  const get = (bus, env, prop) => gdbus(['call', '-d', 'org.freedesktop.NetworkManager', '-o', '/org/freedesktop/NetworkManager',
    '-m', 'org.freedesktop.DBus.Properties.Get', 'org.freedesktop.NetworkManager', prop], { bus, env });
  // Default: connected through an active wired connection.
  assert.equal(get('system', buses.env, 'State').out, '(<uint32 70>,)');
  const primary = get('system', buses.env, 'PrimaryConnection').out.match(/objectpath '([^']+)'/)[1];
  assert.match(primary, /^\/org\/freedesktop\/NetworkManager\/ActiveConnection\//);
  assert.equal(get('system', buses.env, 'PrimaryConnectionType').out, "(<'802-3-ethernet'>,)");
  const active = gdbus(['call', '-d', 'org.freedesktop.NetworkManager', '-o', primary, '-m', 'org.freedesktop.DBus.Properties.Get',
                        'org.freedesktop.NetworkManager.Connection.Active', 'Type'], { bus: 'system' });
  assert.equal(active.out, "(<'802-3-ethernet'>,)");
  assert.equal(get('session', buses.env, 'State').ok, false);

  // Scripted: offline, or on a metered mobile connection; each in its own program on its own buses.
  const cases = [
    [{ primary: null }, { State: '(<uint32 20>,)', PrimaryConnection: "(<objectpath '/'>,)", PrimaryConnectionType: "(<''>,)" }],
    [{ primary: 'gsm', properties: { Metered: 1 } }, { State: '(<uint32 70>,)', PrimaryConnectionType: "(<'gsm'>,)", Metered: '(<uint32 1>,)' }],
  ];
  for (const [section, expected] of cases) {
    const own = await startBuses({ system: true });
    const nm = await startFakes(own, { args: ['--network-manager'], script: { 'org.freedesktop.NetworkManager': section } });
    try {
      for (const [prop, value] of Object.entries(expected)) {
        assert.equal(get('system', own.env, prop).out, value, `${JSON.stringify(section)} ${prop}`);
      }
    } finally {
      await nm.stop();
      await own.stop();
    }
  }
});

test('GeoClue: a started client gets the scripted locations in order, and none after Stop', async () => {
  fakes.setScript({ 'org.freedesktop.GeoClue2': { interval_ms: 300, locations: [
    { Latitude: 48.125, Longitude: 11.5, Accuracy: 12 },
    { Latitude: -33.75, Longitude: 151.25, Accuracy: 5, Altitude: 20, Timestamp: 1700000000.5 },
    { Latitude: 1, Longitude: 1 },
  ] } });
  const call = (path, method, ...args) => gdbus(['call', '-d', 'org.freedesktop.GeoClue2', '-o', path, '-m', method, ...args], { bus: 'system' });
  const client = call('/org/freedesktop/GeoClue2/Manager', 'org.freedesktop.GeoClue2.Manager.GetClient').out.match(/'([^']+)'/)[1];
  assert.ok(call(client, 'org.freedesktop.DBus.Properties.Set', 'org.freedesktop.GeoClue2.Client', 'DesktopId', "<'org.example.app'>").ok);
  const signals = await monitor('org.freedesktop.GeoClue2', 'system');
  const updates = [];
  try {
    assert.ok(call(client, 'org.freedesktop.GeoClue2.Client.Start').ok);
    const re = /LocationUpdated \(objectpath '([^']+)', objectpath '([^']+)'\)/g;
    for (let i = 0; i < 300 && updates.length < 2; i++) {
      updates.splice(0, updates.length, ...[...signals.text().matchAll(re)].map((m) => [m[1], m[2]]));
      await new Promise((r) => setTimeout(r, 10));
    }
    assert.ok(call(client, 'org.freedesktop.GeoClue2.Client.Stop').ok);
    await new Promise((r) => setTimeout(r, 500));   // past the third location's time
    assert.equal([...signals.text().matchAll(re)].length, 2, signals.text());
  } finally {
    signals.stop();
  }
  assert.equal(updates[0][0], '/');
  assert.equal(updates[1][0], updates[0][1]);
  const location = (path) => call(path, 'org.freedesktop.DBus.Properties.GetAll', 'org.freedesktop.GeoClue2.Location').out;
  assert.match(location(updates[0][1]), /'Latitude': <48\.125>, 'Longitude': <11\.5>, 'Accuracy': <12\.0>/);
  assert.match(location(updates[1][1]), /'Latitude': <-33\.75>, 'Longitude': <151\.25>, 'Accuracy': <5\.0>, 'Altitude': <20\.0>.*'Timestamp': <\(uint64 1700000000, uint64 500000\)>/);
  const desktopId = fakes.log().find((e) => e.member === 'Set' && e.path === client);
  assert.equal(desktopId.service, 'org.freedesktop.GeoClue2');
  assert.deepEqual(desktopId.args, ['org.freedesktop.GeoClue2.Client', 'DesktopId', 'org.example.app']);
});

test('ModemManager lists the scripted modems with their operator and signal', async () => {
  const list = (env) => gdbus(['call', '-d', 'org.freedesktop.ModemManager1', '-o', '/org/freedesktop/ModemManager1',
                               '-m', 'org.freedesktop.DBus.ObjectManager.GetManagedObjects'], { bus: 'system', env }).out;
  const defaults = list(buses.env);
  assert.match(defaults, /'\/org\/freedesktop\/ModemManager1\/Modem\/0': \{'org\.freedesktop\.ModemManager1\.Modem': \{'State': <11>, 'SignalQuality': <\(uint32 75, true\)>/);
  assert.match(defaults, /'OperatorName': <'Test Operator'>, 'OperatorCode': <'00101'>/);

  const cases = [
    [[], /^\(@a\{oa\{sa\{sv\}\}\} \{\},\)$/],
    [[{ Modem: { SignalQuality: [20, false] }, 'Modem.Modem3gpp': { OperatorName: 'Roaming Co', RegistrationState: 5 } }, {}],
     /Modem\/0'.*SignalQuality': <\(uint32 20, false\)>.*'OperatorName': <'Roaming Co'>, 'OperatorCode': <'00101'>, 'RegistrationState': <uint32 5>.*Modem\/1'/],
  ];
  for (const [modems, expected] of cases) {
    const own = await startBuses({ system: true });
    const mm = await startFakes(own, { args: ['--modem-manager'], script: { 'org.freedesktop.ModemManager1': { modems } } });
    try {
      assert.match(list(own.env), expected);
    } finally {
      await mm.stop();
      await own.stop();
    }
  }
});

test('the program refuses to run without private buses or on the machine\'s system bus', () => {
  const { DBUS_SESSION_BUS_ADDRESS, DBUS_SYSTEM_BUS_ADDRESS, ...bare } = process.env;
  const cases = [
    [['--notifications'], bare, /DBUS_SESSION_BUS_ADDRESS is not set/],
    [['--network-manager'], { ...bare, DBUS_SYSTEM_BUS_ADDRESS: 'unix:path=/run/dbus/system_bus_socket' }, /refusing/],
    [['--portal', 'Nope'], { ...bare, ...buses.env }, /no such portal: Nope/],
  ];
  for (const [args, env, message] of cases) {
    const r = spawnSync(python, [fakeServicesProgram, ...args], { encoding: 'utf8', env, timeout: 10000 });
    assert.notEqual(r.status, 0, args.join(' '));
    assert.match(r.stderr, message);
    assert.doesNotMatch(r.stdout, /READY/);
  }
});

test('stop() ends the daemons and the fakes and removes the temp folder', async () => {
  const own = await startBuses({ system: true });
  const fk = await startFakes(own, { args: ['--notifications', '--network-manager'] });
  const pids = [...own.pids, fk.process.pid];
  await fk.stop();
  await own.stop();
  for (const pid of pids) assert.throws(() => process.kill(pid, 0), { code: 'ESRCH' }, `pid ${pid} still alive`);
  assert.equal(fs.existsSync(own.dir), false);
  const r = spawnSync('gdbus', ['call', '--address', own.sessionAddress, '-d', 'org.freedesktop.DBus', '-o', '/org/freedesktop/DBus',
                                '-m', 'org.freedesktop.DBus.GetId'], { encoding: 'utf8' });
  assert.notEqual(r.status, 0);
});
