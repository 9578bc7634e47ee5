// What the benchmark drivers share: the programs under test, a scratch
// folder, /proc readings of the processes, medians and the BENCH lines.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const sourceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

// The host and the raw baseline of a build folder, copied into a scratch
// folder (removed on exit) so that a rebuild during the run does not change
// (or remove) what is measured.
export function setUp(tag, buildArgument) {
  const buildDir = path.resolve(sourceDir, buildArgument || 'build');
  const halvaneBin = path.join(buildDir, 'bin/halvane');
  const baselineBin = path.join(buildDir, 'bench/webkit_baseline');
  for (const file of [halvaneBin, baselineBin]) {
    if (!fs.existsSync(file)) {
      console.error(`${tag} bench: ${file} is missing`);
      process.exit(1);
    }
  }
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), `halvane-bench-${tag}-`));
  process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));
  const stableCopy = (file) => {
    const copy = path.join(scratch, 'bin', path.basename(file));
    fs.mkdirSync(path.dirname(copy), { recursive: true });
    fs.copyFileSync(file, copy);
    fs.chmodSync(copy, 0o755);
    return copy;
  };
  let folders = 0;
  return {
    buildDir,
    scratch,
    hostProgram: stableCopy(halvaneBin),
    baselineProgram: stableCopy(baselineBin),
    // A new, empty data folder for each process: no state carries over.
    freshFolder: () => fs.mkdtempSync(path.join(scratch, `data-${folders++}-`)),
  };
}

// CPU time in ms (user + system, all threads) of a process.
function statOf(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const close = text.lastIndexOf(')');
    const fields = text.slice(close + 2).split(' ');
    return { comm: text.slice(text.indexOf('(') + 1, close), ppid: Number(fields[1]),
             cpuMs: (Number(fields[11]) + Number(fields[12])) * 10 };  // USER_HZ = 100
  } catch {
    return null;
  }
}

// CPU time of the UI process and of the web processes it started (found
// through the parent links in /proc).
export function readCpu(uiPid) {
  const stats = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const st = statOf(name);
    if (st) stats.set(Number(name), st);
  }
  const descends = (pid) => {
    for (let p = stats.get(pid)?.ppid, depth = 0; p && depth < 16; p = stats.get(p)?.ppid, depth++) {
      if (p === uiPid) return true;
    }
    return false;
  };
  let web = 0;
  for (const [pid, st] of stats) {
    if (st.comm.startsWith('WebKitWebProces') && descends(pid)) web += st.cpuMs;
  }
  return { ui: stats.get(uiPid)?.cpuMs ?? 0, web };
}

// Resident and peak resident memory of a process, in kB.
export function memoryOf(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+)\\s+kB`, 'm').exec(status)?.[1] ?? NaN);
  return { rss: kb('VmRSS'), hwm: kb('VmHWM') };
}

// Resets the process's peak RSS (VmHWM) so that a later reading shows the
// peak of what follows; false where the kernel does not allow it.
export function resetPeak(pid) {
  try {
    fs.writeFileSync(`/proc/${pid}/clear_refs`, '5');
    return true;
  } catch {
    return false;
  }
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

export function bench(name, value, unit, digits = 2) {
  console.log(`BENCH ${name} ${value.toFixed(digits)} ${unit}`);
}

// A bench page: the head's tags, then the script.
export function page(head, script) {
  return `<!doctype html><html><head><meta charset="utf-8"><title>bench</title>
${head}<script>${script}</script></head><body><p>bench</p></body></html>
`;
}

// A page that says "<mark>ready" once loaded, then fetch()es `file` of its
// own folder and reads the stream to the end: "<mark>read <ms> <bytes>
// <status>", or "<mark>error <text>".
export function streamReadingPage(mark, file) {
  return page('', `
const out = (text) => console.log('${mark}' + text);
window.addEventListener('load', () => {
  out('ready');
  // A moment for the driver to take the resident size before the read.
  setTimeout(async () => {
    try {
      const t0 = performance.now();
      const response = await fetch('${file}');
      const reader = response.body.getReader();
      let bytes = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        bytes += value.length;
      }
      out('read ' + (performance.now() - t0) + ' ' + bytes + ' ' + response.status);
    } catch (error) {
      out('error ' + String(error).replace(/\\s+/g, '_'));
    }
  }, 300);
});
`);
}

// An app folder in file mode with one feature, halvane.js, `files`
// (destination in www/ → source path in the tree) and the page.
export function makeBenchApp(folder, { id, service, className, html, files = {} }) {
  fs.mkdirSync(path.join(folder, 'www'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'config.xml'), `<?xml version='1.0' encoding='utf-8'?>
<widget id="${id}" version="1.0.0">
    <name>Bench</name>
    <content src="index.html" />
    <feature name="${service}">
        <param name="ios-package" value="${className}" />
    </feature>
</widget>
`);
  fs.writeFileSync(path.join(folder, 'Info.plist'), `<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>${id}</string><key>CFBundleDisplayName</key><string>Bench</string></dict></plist>
`);
  const copies = { 'halvane.js': 'HalvaneLib/www/halvane.js', ...files };
  for (const [name, source] of Object.entries(copies)) {
    fs.copyFileSync(path.join(sourceDir, source), path.join(folder, 'www', name));
  }
  fs.writeFileSync(path.join(folder, 'www/index.html'), html);
  return folder;
}

// Calls `onMark(kind, rest)` for every line of the child's output (both
// streams, each read whole lines on its own) holding `mark`: the words after
// the mark, the first as the kind.
export function onMarkedLines(child, mark, onMark) {
  for (const stream of [child.stdout, child.stderr]) {
    let buffer = '';
    stream.on('data', (chunk) => {
      buffer += chunk;
      let cut;
      while ((cut = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, cut);
        buffer = buffer.slice(cut + 1);
        const at = line.indexOf(mark);
        if (at < 0) continue;
        const [kind, ...rest] = line.slice(at + mark.length).split(' ');
        onMark(kind, rest);
      }
    });
  }
}
