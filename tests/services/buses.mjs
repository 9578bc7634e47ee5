// Private D-Bus buses for tests: a session bus and, on request, a system bus,
// each a dbus-daemon of our own on a unix socket in a temp folder. Nothing
// here touches the user's or the machine's buses; no service is activated.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const running = new Set();   // every child started here, killed at the latest on exit
process.on('exit', () => {
  for (const child of running) {
    try { child.kill('SIGKILL'); } catch { /* already gone */ }
  }
});

// Remembers a child process so that it is killed on process exit.
export function track(child) {
  running.add(child);
  child.once('exit', () => running.delete(child));
  return child;
}

// Stops a child: SIGTERM, SIGKILL after `graceMs`; resolves once it has exited.
export function stopChild(child, graceMs = 2000) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), graceMs);
    child.once('exit', () => { clearTimeout(timer); resolve(); });
    child.kill('SIGTERM');
  });
}

function busConfig(type, socket) {
  // No <servicedir>: a call to a missing name fails instead of starting a real service.
  return `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>${type}</type>
  <listen>unix:path=${socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
`;
}

// Starts one dbus-daemon; resolves { address, process } once it listens.
async function startDaemon(dir, type) {
  const config = path.join(dir, `${type}.conf`);
  fs.writeFileSync(config, busConfig(type, path.join(dir, `${type}_bus_socket`)));
  const child = track(spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  }));
  let errors = '';
  child.stderr.on('data', (d) => { errors += d; });
  const address = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(out.slice(0, out.indexOf('\n')).trim());
    });
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`dbus-daemon (${type}) exited with ${code}: ${errors}`)));
  });
  return { address, process: child };
}

// Starts a private session bus and, with `system: true`, a private system bus.
// Answers { sessionAddress, systemAddress, env, dir, stop() }. `env` holds
// DBUS_SESSION_BUS_ADDRESS, DBUS_SYSTEM_BUS_ADDRESS (without a system bus: a
// socket that does not exist, so that nothing reaches the machine's), and
// XDG_RUNTIME_DIR / XDG_DATA_HOME / XDG_CONFIG_HOME / XDG_CACHE_HOME in the
// temp folder. stop() kills the daemons and removes the folder.
export async function startBuses({ system = false } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-buses-'));
  const runtime = path.join(dir, 'runtime');
  fs.mkdirSync(runtime, { mode: 0o700 });
  for (const sub of ['data', 'config', 'cache']) fs.mkdirSync(path.join(dir, sub));
  const daemons = [];
  const stop = async () => {
    await Promise.all(daemons.map((d) => stopChild(d.process)));
    // A web or GPU process of the host may still be writing its shader cache
    // for a moment after the host has gone: retry instead of failing the test.
    fs.rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  };
  try {
    const session = await startDaemon(dir, 'session');
    daemons.push(session);
    let systemAddress = null;
    if (system) {
      const systemBus = await startDaemon(dir, 'system');
      daemons.push(systemBus);
      systemAddress = systemBus.address;
    }
    const env = {
      DBUS_SESSION_BUS_ADDRESS: session.address,
      DBUS_SYSTEM_BUS_ADDRESS: systemAddress || `unix:path=${path.join(dir, 'no-system-bus')}`,
      XDG_RUNTIME_DIR: runtime,
      XDG_DATA_HOME: path.join(dir, 'data'),
      XDG_CONFIG_HOME: path.join(dir, 'config'),
      XDG_CACHE_HOME: path.join(dir, 'cache'),
    };
    return { sessionAddress: session.address, systemAddress, env, dir, stop,
             pids: daemons.map((d) => d.process.pid) };
  } catch (error) {
    await stop();
    throw error;
  }
}
