// A private desktop of recorder applications: .desktop entries in a private
// XDG data folder whose program only appends its arguments to a log, and a
// mimeapps.list that makes them the defaults. A program under test given
// `env` launches these instead of anything installed, and the test reads
// exactly which recorder got which argument.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// `handlers`: { name: { schemes: ['mailto'], types: ['application/pdf'], arg: '%u' } }
// (arg defaults to %u). Answers { env, root, received() }: received() lists
// "name: argument" lines in launch order ("name: (no arguments)" for none).
export function recorderDesktop(handlers, root = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-desktop-'))) {
  const log = path.join(root, 'received.txt');
  const recorder = path.join(root, 'record.sh');
  fs.writeFileSync(recorder, `#!/bin/sh\nname="$1"; shift\n[ $# -eq 0 ] && printf '%s\\n' "$name: (no arguments)" >> '${log}'\n` +
    `for a in "$@"; do printf '%s\\n' "$name: $a" >> '${log}'; done\n`, { mode: 0o755 });
  const data = path.join(root, 'data');
  const config = path.join(root, 'config');
  fs.mkdirSync(path.join(data, 'applications'), { recursive: true });
  fs.mkdirSync(config, { recursive: true });
  const defaults = [];
  for (const [name, { schemes = [], types = [], arg = '%u' }] of Object.entries(handlers)) {
    const id = `test-${name}.desktop`;
    const mime = [...schemes.map((s) => `x-scheme-handler/${s}`), ...types];
    fs.writeFileSync(path.join(data, 'applications', id), `[Desktop Entry]\nType=Application\nName=${name}\n` +
      `Exec=${recorder} ${name} ${arg}\nMimeType=${mime.join(';')};\nNoDisplay=true\n`);
    for (const m of mime) defaults.push(`${m}=${id}`);
  }
  fs.writeFileSync(path.join(config, 'mimeapps.list'), `[Default Applications]\n${defaults.join('\n')}\n`);
  return {
    root,
    env: { XDG_DATA_HOME: data, XDG_CONFIG_HOME: config },
    received: () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').trim().split('\n').filter(Boolean) : []),
  };
}

// Polls until `received()` has at least `count` lines (or the time passes).
export async function waitForReceived(desktop, count, ms = 5000) {
  const end = Date.now() + ms;
  while (desktop.received().length < count && Date.now() < end) await new Promise((r) => setTimeout(r, 25));
  return desktop.received();
}
