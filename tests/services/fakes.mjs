// Runs tests/services/fake-services.py on private buses from buses.mjs and
// reads what the fakes recorded.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { stopChild, track } from './buses.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const fakeServicesProgram = path.join(here, 'fake-services.py');
// Debian's interpreter: python3-dbusmock, python3-dbus and python3-gi live there.
export const python = '/usr/bin/python3';

// Starts the fakes on `buses` (from startBuses). `args` are the program's
// options (e.g. ['--portal', 'FileChooser', '--notifications']); `script` the
// first scripted answers. Resolves once the program printed READY with
// { log(), waitFor(predicate), setScript(answers), stop(), process }.
export async function startFakes(buses, { args = [], script = {}, timeoutMs = 15000 } = {}) {
  const logFile = path.join(buses.dir, `fake-services-${Date.now()}-${Math.random().toString(36).slice(2)}.jsonl`);
  const scriptFile = logFile.replace(/\.jsonl$/, '.script.json');
  // Written whole and renamed into place: the program reads it on every call.
  const setScript = (answers) => {
    fs.writeFileSync(`${scriptFile}.new`, JSON.stringify(answers));
    fs.renameSync(`${scriptFile}.new`, scriptFile);
  };
  setScript(script);
  const child = track(spawn(python, [fakeServicesProgram, '--log', logFile, '--script', scriptFile, ...args], {
    env: { ...process.env, ...buses.env },
    stdio: ['ignore', 'pipe', 'pipe'],
  }));
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`fake services not ready after ${timeoutMs} ms: ${stderr}`)), timeoutMs);
    child.stdout.on('data', (d) => {
      out += d;
      if (out.split('\n').includes('READY')) { clearTimeout(timer); resolve(); }
    });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error(`fake services exited with ${code}: ${stderr}`)); });
  });

  const log = () => (fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8') : '')
    .split('\n').filter(Boolean).map((line) => JSON.parse(line));
  // Resolves with the first recorded entry that matches, polling the log.
  const waitFor = async (predicate, ms = 5000) => {
    const end = Date.now() + ms;
    for (;;) {
      const found = log().find(predicate);
      if (found) return found;
      if (Date.now() > end) throw new Error(`no matching entry recorded; log:\n${JSON.stringify(log(), null, 1)}\n${stderr}`);
      await new Promise((r) => setTimeout(r, 25));
    }
  };
  return { log, waitFor, setScript, stop: () => stopChild(child), process: child, stderr: () => stderr };
}
