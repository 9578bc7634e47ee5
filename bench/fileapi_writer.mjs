// The file API's writer and reader against the promise calls, in one run of
// the host:
//
//   node bench/fileapi_writer.mjs <build-folder>     (under a display: tools/with-display.sh)
//
// Environment: BENCH_FILE_ROUNDS (default 3), BENCH_FILE_MB (default 64).
//
// Each round starts one host process whose page, for each of the two ways in
// turn (the order alternates between rounds), makes the same Blob of random
// bytes, then
//   api:     FileWriter.write(blob), then FileReader.readAsArrayBuffer(file of the entry)
//   promise: halvane.file.write(url, bytes) in one call, then halvane.file.readAsArrayBuffer(url)
// and checks the bytes read back. Figures (medians):
//   file.writer_blob_mb_per_s_ratio  throughput (file size ÷ time of write + read) api ÷ promise,
//                                    higher is better
//   file.writer_blob_rss_growth_x    UI-process peak RSS during the api write + read (VmHWM reset
//                                    just before) minus the RSS before, ÷ the file size;
//                                    file.writer_promise_rss_growth_x the same for the promise calls
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { bench, makeBenchApp, median, memoryOf, page, sourceDir, resetPeak } from './common.mjs';

const rounds = Math.max(1, Number(process.env.BENCH_FILE_ROUNDS || 3));
const fileMB = Math.max(1, Number(process.env.BENCH_FILE_MB || 64));
const fileSize = fileMB * 1024 * 1024;
const MARK = 'HLVBENCH ';

const buildDir = path.resolve(sourceDir, process.argv[2] || 'build');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-bench-fileapi-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));
const hostProgram = path.join(scratch, 'halvane');
fs.copyFileSync(path.join(buildDir, 'bin/halvane'), hostProgram);
fs.chmodSync(hostProgram, 0o755);

const script = `
function out(text) { console.log('${MARK}' + text); }
function fail(e) { out('error ' + JSON.stringify(String(e && (e.message || e.name) || JSON.stringify(e)))); }
function pause(ms) { return new Promise(function (resolve) { setTimeout(resolve, ms); }); }
function step(start) { return new Promise(function (resolve, reject) { start(resolve, reject); }); }

function randomBytes(size) {
  var bytes = new Uint8Array(size);
  for (var at = 0; at < size; at += 65536) crypto.getRandomValues(bytes.subarray(at, Math.min(at + 65536, size)));
  return bytes;
}
function same(a, b) {
  if (a.length !== b.length) return false;
  for (var i = 0; i < a.length; i += 4093) if (a[i] !== b[i]) return false;
  return a[a.length - 1] === b[b.length - 1];
}

var ways = {
  api: async function (fs, bytes) {
    var entry = await step(function (ok, ko) { fs.root.getFile('api.bin', { create: true }, ok, ko); });
    var blob = new Blob([bytes]);
    var t = performance.now();
    await step(function (ok, ko) {
      entry.createWriter(function (writer) {
        writer.onwrite = ok;
        writer.onerror = function () { ko(writer.error); };
        writer.write(blob);
      }, ko);
    });
    var back = await step(function (ok, ko) {
      entry.file(function (file) {
        var reader = new FileReader();
        reader.onload = function () { ok(reader.result); };
        reader.onerror = function () { ko(reader.error); };
        reader.readAsArrayBuffer(file);
      }, ko);
    });
    return { ms: performance.now() - t, back: new Uint8Array(back) };
  },
  promise: async function (fs, bytes) {
    var file = halvane.file;
    var entry = await file.getFile(fs.root.toURL(), 'promise.bin', { create: true });
    var url = file.toURL(entry);
    var t = performance.now();
    await file.write(url, bytes.buffer, 0);
    var back = await file.readAsArrayBuffer(url);
    return { ms: performance.now() - t, back: new Uint8Array(back) };
  },
};

async function run() {
  var order = FIRST === 'promise' ? ['promise', 'api'] : ['api', 'promise'];
  var fs = await step(function (ok, ko) { requestFileSystem(TEMPORARY, 0, ok, ko); });
  for (var i = 0; i < order.length; i++) {
    var bytes = randomBytes(${fileSize});
    out('ready ' + order[i]);
    await pause(400);             // the driver notes the RSS and resets the peak
    var r = await ways[order[i]](fs, bytes);
    if (!same(r.back, bytes)) throw new Error(order[i] + ': the bytes read back differ');
    out('measured ' + order[i] + ' ' + r.ms);
    bytes = r = null;
    await pause(400);
  }
  out('done');
}
document.addEventListener('deviceready', function () { run().catch(fail); });
`;

function appFor(first) {
  const folder = path.join(scratch, `app-${first}`);
  const html = page('<script src="halvane.js"></script>\n<script src="file.js"></script>\n<script src="fileapi.js"></script>\n',
    `var FIRST = '${first}';\n${script}`);
  return makeBenchApp(folder, {
    id: 'org.example.benchfileapi', service: 'File', className: 'HLVFile',
    html,
    files: { 'file.js': 'Plugins/halvane-plugin-file/www/file.js', 'fileapi.js': 'Plugins/halvane-plugin-file/www/fileapi.js' },
  });
}

function runRound(first) {
  const data = fs.mkdtempSync(path.join(scratch, 'data-'));
  const child = spawn(hostProgram, ['run', appFor(first), '--data-home', data, '--stdin-commands', '--new-instance'],
    { env: { ...process.env, GTK_A11Y: 'none', NO_AT_BRIDGE: '1' }, stdio: ['pipe', 'pipe', 'pipe'] });
  const result = {};
  const lines = [];
  return new Promise((resolve, reject) => {
    let quitting = false;
    let before = null;
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`timed out; output:\n${lines.join('\n')}`));
    }, 300000);
    const watch = (stream) => {
      let buffered = '';
      stream.on('data', (chunk) => {
        buffered += chunk.toString();
        let cut;
        while ((cut = buffered.indexOf('\n')) >= 0) {
          const line = buffered.slice(0, cut);
          buffered = buffered.slice(cut + 1);
          lines.push(line);
          if (lines.length > 200) lines.shift();
          const at = line.indexOf(MARK);
          if (at < 0) continue;
          const [key, way, value] = line.slice(at + MARK.length).trim().split(' ');
          if (key === 'error') {
            child.kill('SIGKILL');
            reject(new Error(`page error ${line.slice(at + MARK.length + 6)}`));
          } else if (key === 'ready') {
            if (!resetPeak(child.pid)) console.error('# the peak RSS could not be reset; growth counts from start');
            before = memoryOf(child.pid).rss;
          } else if (key === 'measured') {
            result[way] = { ms: Number(value), growthX: (memoryOf(child.pid).hwm - before) / 1024 / fileMB };
          } else if (key === 'done') {
            quitting = true;
            child.stdin.write('quit\n');
            setTimeout(() => child.kill('SIGKILL'), 10000).unref();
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
      if (!quitting) reject(new Error(`exited early; output:\n${lines.join('\n')}`));
      else resolve(result);
    });
  });
}

const samples = { api: [], promise: [], apiGrowth: [], promiseGrowth: [], ratio: [] };
for (let round = 0; round < rounds; round++) {
  const r = await runRound(round % 2 === 0 ? 'api' : 'promise');
  if (!r.api || !r.promise) throw new Error('a way was not measured');
  const mbps = (way) => fileMB / (r[way].ms / 1000);
  samples.api.push(mbps('api'));
  samples.promise.push(mbps('promise'));
  samples.ratio.push(mbps('api') / mbps('promise'));
  samples.apiGrowth.push(r.api.growthX);
  samples.promiseGrowth.push(r.promise.growthX);
  console.error(`# fileapi round ${round + 1}/${rounds}: ${fileMB} MB write+read MB/s api/promise ` +
    `${mbps('api').toFixed(1)}/${mbps('promise').toFixed(1)}; UI RSS growth x ` +
    `${r.api.growthX.toFixed(2)}/${r.promise.growthX.toFixed(2)}`);
}

bench('file.writer_blob_mb_per_s_ratio', median(samples.ratio), 'x', 3);
bench('file.writer_blob_mb_per_s', median(samples.api), 'MB/s', 1);
bench('file.writer_promise_mb_per_s', median(samples.promise), 'MB/s', 1);
bench('file.writer_blob_rss_growth_x', median(samples.apiGrowth), 'x', 2);
bench('file.writer_promise_rss_growth_x', median(samples.promiseGrowth), 'x', 2);
