// File service benchmarks: `halvane run` against WebKitGTK alone
// (bench/webkit_baseline.c --serve-file), run alternately in one session.
//
//   node bench/files_vs_webkit.mjs <build-folder>     (under a display: tools/with-display.sh)
//
// Needs <build>/bin/halvane and <build>/bench/webkit_baseline (bench/run-all.sh builds it).
// Environment: BENCH_FILE_ROUNDS (default 3), BENCH_FILE_MB (default 64).
//
// Figures (medians over the rounds):
//   file.read_arraybuffer_*  readAsArrayBuffer of a 64 MB file, timed in the page from the
//                            request to the ArrayBuffer in hand; the baseline reads the same
//                            file, Base64-encodes it and evaluates one script that hands it to
//                            the page, which decodes it into an ArrayBuffer. The ratio is
//                            throughput host / baseline: higher is better.
//   file.read_arraybuffer_rss_growth_x  UI-process peak RSS during the read (VmHWM, reset
//                            through /proc/<pid>/clear_refs just before) minus the RSS before
//                            it, divided by the file size.
//   file.read_arraybuffer_{ui,web}_cpu_*  CPU time of the UI process and of the web process
//                            during the read (from /proc, 10 ms ticks): where the time goes.
//   file.small_ops_per_s     sequential getFile(create) + write + readAsText + remove cycles.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { bench, makeBenchApp, median, memoryOf, page, readCpu, setUp, resetPeak } from './common.mjs';

const rounds = Math.max(1, Number(process.env.BENCH_FILE_ROUNDS || 3));
const fileMB = Math.max(1, Number(process.env.BENCH_FILE_MB || 64));
const SMALL_CYCLES = 500;
const { scratch, hostProgram, baselineProgram, freshFolder } = setUp('files', process.argv[2]);
const MARK = 'HLVBENCH ';


// Random bytes (every byte value, nothing compressible), and a small file
// for the warm-up read. They lie in the app's own folder: the file plugin
// reads only the app's folders.
const appFolder = path.join(scratch, 'files-app');
fs.mkdirSync(path.join(appFolder, 'data'), { recursive: true });
const bigFile = path.join(appFolder, 'data', 'big.bin');
const fileSize = fileMB * 1024 * 1024;
{
  const fd = fs.openSync(bigFile, 'w');
  const chunk = crypto.randomBytes(1024 * 1024);
  for (let i = 0; i < fileMB; i++) {
    chunk[0] = i;
    fs.writeSync(fd, chunk);
  }
  fs.closeSync(fd);
}
const smallFile = path.join(appFolder, 'data', 'small.bin');
fs.writeFileSync(smallFile, crypto.randomBytes(4096));

// ---------------------------------------------------------------------------
// Pages: the same measuring script; `readFile(which)` differs.

const measuringScript = `
function out(text) { console.log('${MARK}' + text); }
function fail(e) { out('error ' + JSON.stringify(String(e && e.message || JSON.stringify(e)))); }
function pause(ms) { return new Promise(function (resolve) { setTimeout(resolve, ms); }); }
async function run() {
  const warm = await readFile('small');
  if (warm.byteLength !== 4096) throw new Error('warm-up read answered ' + warm.byteLength + ' bytes');
  out('ready');
  await pause(400);               // the driver notes the RSS and resets the peak
  const t = performance.now();
  let buffer = await readFile('big');
  const ms = performance.now() - t;
  if (!(buffer instanceof ArrayBuffer) || buffer.byteLength !== ${fileSize}) throw new Error('short read');
  out('read ' + ms + ' ' + new Uint8Array(buffer)[1024 * 1024]);
  buffer = null;
  if (typeof smallOps === 'function') {
    await smallOps(50);           // warm-up
    const s = performance.now();
    await smallOps(${SMALL_CYCLES});
    out('small ' + (performance.now() - s));
  }
  out('done');
}
`;

const hostScript = `
function readFile(which) {
  return halvane.file.readAsArrayBuffer('hlvfile://localhost/root' + encodeURI(which === 'big' ? ${JSON.stringify(bigFile)} : ${JSON.stringify(smallFile)}));
}
async function smallOps(n) {
  const file = halvane.file;
  const fsys = await file.requestFileSystem(file.TEMPORARY, 0);
  const root = file.toURL(fsys.root);
  for (let i = 0; i < n; i++) {
    const entry = await file.getFile(root, 'small-' + (i % 8) + '.txt', { create: true });
    const url = file.toURL(entry);
    await file.write(url, 'small file number ' + i, 0);
    const text = await file.readAsText(url);
    if (text !== 'small file number ' + i) throw new Error('read back ' + text);
    await file.remove(url);
  }
}
document.addEventListener('deviceready', function () { run().catch(fail); });
`;

// The baseline program answers every File message with its one (big) file:
// the warm-up read does not go to it.
const rawScript = `
const pending = new Map();
let seq = 0;
function __benchFile(id, text) {
  const ok = pending.get(id);
  pending.delete(id);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  ok(bytes.buffer);
}
function readFile(which) {
  if (which === 'small') return Promise.resolve(new ArrayBuffer(4096));
  return new Promise(function (resolve) {
    const id = 'File' + (seq++);
    pending.set(id, resolve);
    window.webkit.messageHandlers.bench.postMessage([id, 'File', 'read', []]);
  });
}
window.addEventListener('load', function () { run().catch(fail); });
`;

const app = makeBenchApp(appFolder, {
  id: 'org.example.benchfiles', service: 'File', className: 'HLVFile',
  files: { 'file.js': 'Plugins/halvane-plugin-file/www/file.js' },
  html: page('<script src="halvane.js"></script>\n<script src="file.js"></script>\n', measuringScript + hostScript),
});
const rawPage = path.join(scratch, 'raw-files.html');
fs.writeFileSync(rawPage, page('', measuringScript + rawScript));

// ---------------------------------------------------------------------------



function runProcess(kind) {
  const env = { ...process.env, GTK_A11Y: 'none', NO_AT_BRIDGE: '1' };
  const [command, args] = kind === 'host'
    ? [hostProgram, ['run', app, '--data-home', freshFolder(), '--stdin-commands']]
    : [baselineProgram, [rawPage, '--serve-file', bigFile, '--data-dir', freshFolder()]];
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
    const result = { lines: [], before: null, peakReset: false, readMs: null, peakKB: null, smallMs: null };
    let quitting = false;
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${kind}: timed out; output:\n${result.lines.join('\n')}`));
    }, 120000);
    const quit = () => {
      if (quitting) return;
      quitting = true;
      child.stdin.write('quit\n');
      setTimeout(() => child.kill('SIGKILL'), 10000).unref();
    };
    const watch = (stream) => {
      let buffered = '';
      stream.on('data', (chunk) => {
        buffered += chunk.toString();
        let cut;
        while ((cut = buffered.indexOf('\n')) >= 0) {
          const line = buffered.slice(0, cut);
          buffered = buffered.slice(cut + 1);
          result.lines.push(line);
          if (result.lines.length > 200) result.lines.shift();
          const at = line.indexOf(MARK);
          if (at < 0) continue;
          const [key, value] = line.slice(at + MARK.length).trim().split(' ');
          if (key === 'error') {
            child.kill('SIGKILL');
            reject(new Error(`${kind}: page error ${line.slice(at + MARK.length + 6)}`));
          } else if (key === 'ready') {
            result.peakReset = resetPeak(child.pid);
            result.before = memoryOf(child.pid);
            result.cpuBefore = readCpu(child.pid);
          } else if (key === 'read') {
            result.readMs = Number(value);
            result.peakKB = memoryOf(child.pid).hwm;
            const cpu = readCpu(child.pid);
            result.uiCpuMs = cpu.ui - result.cpuBefore.ui;
            result.webCpuMs = cpu.web - result.cpuBefore.web;
          } else if (key === 'small') {
            result.smallMs = Number(value);
          } else if (key === 'done') {
            quit();
          }
        }
      });
    };
    watch(child.stdout);
    watch(child.stderr);
    child.stdin.on('error', () => {});
    child.on('error', reject);
    child.on('exit', () => {
      clearTimeout(timer);
      if (!quitting) reject(new Error(`${kind}: exited early; output:\n${result.lines.join('\n')}`));
      else resolve(result);
    });
  });
}


const samples = {};
function record(key, value) { (samples[key] ||= []).push(value); }

// Warm the page cache for the file, then alternate.
fs.readFileSync(bigFile);
for (let round = 0; round < rounds; round++) {
  const order = round % 2 === 0 ? ['host', 'raw'] : ['raw', 'host'];
  for (const kind of order) {
    const r = await runProcess(kind);
    if (r.readMs === null || !r.before) throw new Error(`${kind}: no read figure`);
    // Without the peak reset, the peak since start (it is below the
    // 64 MB read's peak on both sides in practice).
    const growthKB = r.peakKB - r.before.rss;
    record(`mbps.${kind}`, fileMB / (r.readMs / 1000));
    record(`growth.${kind}`, growthKB / 1024 / fileMB);
    record(`ms.${kind}`, r.readMs);
    record(`uicpu.${kind}`, r.uiCpuMs);
    record(`webcpu.${kind}`, r.webCpuMs);
    if (kind === 'host') record('small', SMALL_CYCLES / (r.smallMs / 1000));
    if (!r.peakReset) console.error(`# ${kind}: the peak RSS could not be reset; growth counts from start`);
  }
  const last = (k) => samples[k][samples[k].length - 1].toFixed(1);
  console.error(`# files round ${round + 1}/${rounds}: ${fileMB} MB read MB/s host/raw ${last('mbps.host')}/` +
    `${last('mbps.raw')}; RSS growth x host/raw ${last('growth.host')}/${last('growth.raw')}; ` +
    `small ops/s ${last('small')}; CPU ms UI ${last('uicpu.host')}/${last('uicpu.raw')}, ` +
    `web ${last('webcpu.host')}/${last('webcpu.raw')}`);
}

const m = (key) => median(samples[key]);
bench('file.read_arraybuffer_ratio', m('mbps.host') / m('mbps.raw'), 'x', 3);
bench('file.read_arraybuffer_mb_per_s', m('mbps.host'), 'MB/s', 1);
bench('file.read_arraybuffer_baseline_mb_per_s', m('mbps.raw'), 'MB/s', 1);
bench('file.read_arraybuffer_rss_growth_x', m('growth.host'), 'x', 2);
bench('file.read_arraybuffer_rss_growth_baseline_x', m('growth.raw'), 'x', 2);
// Where the time goes: CPU time of each process during the read.
for (const [kind, suffix] of [['host', ''], ['raw', '_baseline']]) {
  bench(`file.read_arraybuffer${suffix}_ms`, m(`ms.${kind}`), 'ms', 0);
  bench(`file.read_arraybuffer_ui_cpu${suffix}_ms`, m(`uicpu.${kind}`), 'ms', 0);
  bench(`file.read_arraybuffer_web_cpu${suffix}_ms`, m(`webcpu.${kind}`), 'ms', 0);
}
bench('file.small_ops_per_s', m('small'), 'ops/s', 1);
