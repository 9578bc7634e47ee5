// The connection type from NetworkManager and ModemManager fakes on a private
// system bus: wifi, then no network, then LTE, each reported once with the
// page's offline/online events; and the outside-event verb.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { halvaneBin, makeApp, runApp, startBuses, startFakes } from '../../../../tests/e2e/harness.mjs';

// With the page module: navigator.connection and the offline/online events.
const modulePage = `<script>
document.addEventListener('deviceready', () => {
  report('ready', navigator.connection ? navigator.connection.type : 'no module');
  document.addEventListener('offline', () => report('offline', navigator.connection.type));
  document.addEventListener('online', () => report('online', navigator.connection.type));
});</script>`;
const moduleFiles = {
  'www/halvane_plugins.js': `halvane.define('halvane/plugin_list', function () { return [{ id: 'halvane-plugin-network-information.network',
    file: 'plugins/halvane-plugin-network-information/www/network.js', clobbers: 'navigator.connection' }]; });`,
};
// Without it: every type the kept callback gets.
const callbackPage = `<script>
document.addEventListener('deviceready', () => {
  halvane.exec((type) => report('type', type), (e) => report('error', e), 'NetworkStatus', 'getConnectionInfo', []);
});</script>`;
// The app scheme (for the page module) needs the navigation filter.
// The web process's caches outside the buses' folder, which is removed while it may still write.
const cacheHome = () => ({ XDG_CACHE_HOME: fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-network-cache-')) });

const features = [{ name: 'NetworkStatus', className: 'HLVConnection', onload: true }, { name: 'IntentAndNavigationFilter', className: 'HLVIntentAndNavigationFilter', onload: true }];

function setProperty(env, property, value) {
  const result = spawnSync('gdbus', ['call', '-y', '-d', 'org.freedesktop.NetworkManager', '-o', '/org/freedesktop/NetworkManager',
    '-m', 'org.freedesktop.DBus.Properties.Set', 'org.freedesktop.NetworkManager', property, value],
    { env: { ...process.env, ...env }, encoding: 'utf8' });
  assert.equal(result.status, 0, result.stderr);
}

test('wifi, then none, then 4g from the fake NetworkManager and ModemManager, each once', async () => {
  const buses = await startBuses({ system: true });
  const fakes = await startFakes(buses, { args: ['--network-manager', '--modem-manager'],
    script: { 'org.freedesktop.NetworkManager': { primary: '802-11-wireless' } } });
  try {
    const app = makeApp({ features, preferences: { scheme: 'app' }, body: modulePage, files: moduleFiles });
    const steps = [
      ['ready wifi', () => { setProperty(buses.env, 'Connectivity', '<uint32 1>'); setProperty(buses.env, 'State', '<uint32 20>'); }],
      ['offline none', () => {
        setProperty(buses.env, 'PrimaryConnectionType', "<'gsm'>");
        setProperty(buses.env, 'State', '<uint32 70>');
        setProperty(buses.env, 'Connectivity', '<uint32 4>');
      }],
      // Then a moment more: nothing else may come.
      ['online 4g', (child) => setTimeout(() => child.kill('SIGTERM'), 1500)],
    ];
    const { reports, lines } = await runApp(app, {
      env: { ...buses.env, ...cacheHome(), GIO_USE_NETWORK_MONITOR: 'networkmanager' },
      onLine: (line, child) => {
        const report = line.includes('REPORT ') ? line.slice(line.indexOf('REPORT ') + 7) : null;
        const step = steps.find(([after]) => after === report);
        if (step) step[1](child);
      },
      until: () => false,
    });
    // Each change once: no repeated offline or online although several properties changed.
    assert.deepEqual(reports, ['ready wifi', 'offline none', 'online 4g'], lines.join('\n'));
  } finally {
    await fakes.stop();
    await buses.stop();
  }
});

test('the network verb forces a type through --stdin-commands until auto', async () => {
  const buses = await startBuses({ system: true });
  const fakes = await startFakes(buses, { args: ['--network-manager'], script: { 'org.freedesktop.NetworkManager': { primary: '802-3-ethernet' } } });
  try {
    const app = makeApp({ features, body: callbackPage });
    const plan = { 'type wifi': 'network 3g', 'type 3g': 'network none', 'type none': 'network auto' };
    let finished = false;
    const { reports, lines } = await runApp(app, {
      args: ['--stdin-commands'],
      env: { ...buses.env, ...cacheHome(), GIO_USE_NETWORK_MONITOR: 'networkmanager' },
      onLine: (line, child) => {
        const report = line.includes('REPORT ') ? line.slice(line.indexOf('REPORT ') + 7) : null;
        if (report && plan[report] && !finished) {
          const verb = plan[report];
          delete plan[report];
          child.stdin.write(verb + '\n');
        } else if (report === 'type wifi') {
          finished = true;
        }
      },
      until: () => finished,
    });
    // Wired counts as wifi; back on auto the real (wired) route again.
    assert.deepEqual(reports, ['type wifi', 'type 3g', 'type none', 'type wifi'], lines.join('\n'));
  } finally {
    await fakes.stop();
    await buses.stop();
  }
});

test('the network verb reaches the running app over the session bus (halvane send)', async () => {
  const buses = await startBuses({ system: true });
  const fakes = await startFakes(buses, { args: ['--network-manager'], script: { 'org.freedesktop.NetworkManager': { primary: '802-11-wireless' } } });
  try {
    const app = makeApp({ features, body: callbackPage });
    const env = { ...buses.env, ...cacheHome(), GIO_USE_NETWORK_MONITOR: 'networkmanager' };
    const sent = [];
    let appProcess = null;
    const send = (verb) => {
      const result = spawn(halvaneBin, ['send', app, 'network', verb], { env: { ...process.env, ...env } });
      let out = '';
      result.stdout.on('data', (d) => { out += d; });
      result.on('exit', (code) => {
        sent.push([verb, code, out.trim()]);
        if (verb === 'auto') setTimeout(() => appProcess.kill('SIGTERM'), 500);  // time for the page's report
      });
    };
    const { reports, lines } = await runApp(app, {
      args: ['--single-instance'],
      env,
      onLine: (line, child) => {
        appProcess = child;
        if (line.endsWith('REPORT type wifi') && sent.length === 0) send('2g');
        if (line.endsWith('REPORT type 2g')) send('auto');
      },
      until: () => false,
    });
    assert.deepEqual(reports, ['type wifi', 'type 2g', 'type wifi'], lines.join('\n'));
    assert.deepEqual(sent, [['2g', 0, '2g'], ['auto', 0, 'wifi']]);
  } finally {
    await fakes.stop();
    await buses.stop();
  }
});
