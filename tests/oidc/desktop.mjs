// A private desktop for the sign-in end-to-end tests: XDG folders in a
// temporary folder where the scripted browser is the default http(s)
// handler, and a GNOME Keyring unlocked with a test password on the test's
// private session bus.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

// `buses` from tests/services/buses.mjs. Answers { env, setMode(mode),
// browserLog(), stop() }; env goes to the app (and so to the browser it launches).
export async function startSignInDesktop(buses) {
  const root = fs.mkdtempSync(path.join(buses.dir, 'desktop-'));
  const data = path.join(root, 'data');
  const config = path.join(root, 'config');
  const browserDir = path.join(root, 'browser');
  for (const d of [path.join(data, 'applications'), config, browserDir]) fs.mkdirSync(d, { recursive: true });
  fs.writeFileSync(path.join(data, 'applications', 'scripted-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Scripted browser\nExec=${process.execPath} ${path.join(here, 'scripted-browser.mjs')} %u\n` +
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;\n');
  fs.writeFileSync(path.join(config, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=scripted-browser.desktop\nx-scheme-handler/https=scripted-browser.desktop\n');
  fs.writeFileSync(path.join(browserDir, 'mode'), 'login ada\n');
  const env = { ...buses.env, XDG_DATA_HOME: data, XDG_CONFIG_HOME: config, SCRIPTED_BROWSER_DIR: browserDir };

  // The keyring: created and unlocked with the password on standard input.
  // It leaves with the session bus; its pid is killed at stop() too.
  const keyring = spawnSync('gnome-keyring-daemon', ['--unlock', '--components=secrets', '--daemonize'], {
    env: { ...process.env, ...env }, input: 'halvane-test-password', encoding: 'utf8', timeout: 10000 });
  const started = Date.now();
  for (;;) {
    const owned = spawnSync('gdbus', ['call', '-e', '-d', 'org.freedesktop.DBus', '-o', '/org/freedesktop/DBus', '-m',
      'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.secrets'], { env: { ...process.env, ...env }, encoding: 'utf8' });
    if (owned.stdout.includes('true')) break;
    if (Date.now() - started > 10000) throw new Error(`gnome-keyring-daemon did not start: ${keyring.stderr}`);
    await new Promise((r) => setTimeout(r, 100));
  }
  const owner = spawnSync('gdbus', ['call', '-e', '-d', 'org.freedesktop.DBus', '-o', '/org/freedesktop/DBus', '-m',
    'org.freedesktop.DBus.GetConnectionUnixProcessID', 'org.freedesktop.secrets'], { env: { ...process.env, ...env }, encoding: 'utf8' });
  const pid = Number((owner.stdout.match(/(\d+)/) || [])[1]) || 0;
  const run = (args) => spawnSync(args[0], args.slice(1), { env: { ...process.env, ...env }, encoding: 'utf8', timeout: 10000 });
  return {
    env,
    dataHome: data,
    setMode: (mode) => fs.writeFileSync(path.join(browserDir, 'mode'), mode + '\n'),
    browserLog: () => {
      const file = path.join(browserDir, 'log.jsonl');
      return fs.existsSync(file) ? fs.readFileSync(file, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l)) : [];
    },
    clearBrowserLog: () => fs.rmSync(path.join(browserDir, 'log.jsonl'), { force: true }),
    // The secrets the app keeps: `secret-tool search --all app <id>`.
    keyringItems: (app) => {
      const out = run(['secret-tool', 'search', '--all', 'app', app]);
      return (out.stdout + out.stderr).split('\n').filter((l) => l.startsWith('secret = ')).map((l) => l.slice(9));
    },
    run,
    stop: () => { if (pid) { try { process.kill(pid, 'SIGTERM'); } catch {} } },
  };
}
