// Bridge benchmarks: `halvane run` against WebKitGTK alone (bench/webkit_baseline.c)
// doing the same job, run alternately in one session, several rounds.
//
//   node bench/bridge_vs_webkit.mjs <build-folder>     (under a display: tools/with-display.sh)
//
// Needs <build>/bin/halvane and <build>/bench/webkit_baseline (bench/run-all.sh builds it).
// Environment: BENCH_ROUNDS (default 5).
//
// Figures, each the median over the rounds (ratio = host / raw WebKitGTK, lower is better);
// a process runs several blocks and counts its median block:
//   bridge.roundtrip_*  2 000 sequential page -> Echo.noop -> success callback round trips,
//                       against postMessage -> evaluate_javascript round trips (per trip)
//   bridge.burst_*      20 000 calls issued at once, until all are answered
//   startup.deviceready_*  process start -> "deviceready" printed by the page, against
//                       process start -> load-finished of the same page in a raw window
//   memory.rss_*        VmHWM of the UI process read right at that moment
// The raw program also answers in the other ways it offers (webkit_baseline.c:
// a JSON argument, without reading the value back, one constant function
// called with arguments); bridge.*_ratio_fastest_raw divides by the fastest.
// Where the time goes: the raw program also runs with an isolated-world relay
// like the host's ("relay" figures), and with that relay plus the host's own
// page, halvane.js and answer script ("relay_halvanejs"): host against that
// last one is the cost of the host's native side. The *_cpu_* figures are the
// CPU time per call of the UI process and of the web process during the
// measured blocks (from /proc, 10 ms ticks), which other load on the machine
// disturbs less than the wall time.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { bench, makeBenchApp, median, memoryOf, page, readCpu, setUp } from './common.mjs';

const rounds = Math.max(1, Number(process.env.BENCH_ROUNDS || 5));

const { scratch, hostProgram, baselineProgram, freshFolder } = setUp('bridge', process.argv[2]);

const ROUNDTRIPS = 2000;
const BURST = 20000;
// Blocks per process; the process's figure is the median block, which keeps
// out a block slowed by other work on the machine.
const RT_BLOCKS = 5;
const BURST_BLOCKS = 3;
const MARK = 'HLVBENCH ';


// ---------------------------------------------------------------------------
// Pages. The measuring script is the same for every variant; only `send`
// differs: halvane.exec on the host, a raw postMessage with a callback table
// (answered by "__benchAnswer('<id>')") on the baseline.

const measuringScript = `
function out(text) { console.log('${MARK}' + text); }
function fail(e) { out('error ' + JSON.stringify(e)); }
function once() { return new Promise(function (resolve, reject) { send(resolve, reject); }); }
async function roundtrips(n) {
  for (let i = 0; i < n; i++) await once();
}
function burst(n) {
  return new Promise(function (resolve) {
    let left = n;
    const answered = function () { if (--left === 0) resolve(); };
    for (let i = 0; i < n; i++) send(answered, fail);
  });
}
function pause() { return new Promise(function (resolve) { setTimeout(resolve, 50); }); }
// "mark" lines let the driver read the processes' CPU time at the start of
// each measured block.
async function run() {
  await roundtrips(200);          // warm-up: JIT, caches
  await burst(2000);
  for (let b = 0; b < ${RT_BLOCKS}; b++) {
    await pause();
    out('mark');
    const t = performance.now();
    await roundtrips(${ROUNDTRIPS});
    out('roundtrip ' + (performance.now() - t));
  }
  for (let b = 0; b < ${BURST_BLOCKS}; b++) {
    await pause();
    out('mark');
    const t = performance.now();
    await burst(${BURST});
    out('burst ' + (performance.now() - t));
  }
  out('done');
}
`;

const hostSend = `
function send(ok, ko) { halvane.exec(ok, ko, 'Echo', 'noop', []); }
document.addEventListener('deviceready', function () { run().catch(fail); });
`;

const rawSend = `
const pending = new Map();
let seq = 0;
function __benchAnswer(id) {
  const ok = pending.get(id);
  if (!ok) return;
  pending.delete(id);
  ok();
}
function send(ok, ko) {
  const id = 'Echo' + (seq++);
  pending.set(id, ok);
  window.webkit.messageHandlers.bench.postMessage([id, 'Echo', 'noop', []]);
}
window.addEventListener('load', function () { run().catch(fail); });
`;



const makeApp = (name, html) =>
  makeBenchApp(path.join(scratch, name), { id: 'org.example.bench', service: 'Echo', className: 'HLVEcho', html });
const bridgeApp = makeApp('bridge-app', page('<script src="halvane.js"></script>\n', measuringScript + hostSend));
const startupApp = makeApp('startup-app', page('<script src="halvane.js"></script>\n',
  `document.addEventListener('deviceready', function () { console.log('${MARK}ready'); });`));
const rawBridgePage = path.join(scratch, 'raw-bridge.html');
fs.writeFileSync(rawBridgePage, page('', measuringScript + rawSend));
// The raw window loads the very page the host starts with.
const rawStartupPage = path.join(startupApp, 'www/index.html');

// ---------------------------------------------------------------------------
// Processes


// Spawns a variant and watches its output until `isDone(line)`; then reads
// VmHWM when asked, quits it through standard input and waits for its exit.
function runProcess(variant, { onLine, readMemoryAt }) {
  let command, args, env = { ...process.env, GTK_A11Y: 'none', NO_AT_BRIDGE: '1' };
  if (variant.kind === 'host') {
    command = hostProgram;
    args = ['run', variant.app, '--data-home', freshFolder(), '--stdin-commands'];
  } else {
    // Fresh website data and caches, as the host gets with --data-home.
    command = baselineProgram;
    args = [variant.page, '--data-dir', freshFolder(), ...(variant.relay ? ['--relay'] : []),
      ...(variant.halvane ? ['--halvane'] : []), ...(variant.answer ? ['--answer', variant.answer] : []),
      ...(variant.noReply ? ['--no-reply'] : []), ...(variant.inspectable ? ['--inspectable'] : [])];
  }
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const child = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
    const result = { lines: [], values: {}, uiCpu: {}, webCpu: {}, cpuAtMark: null, memoryKB: null, readyMs: null };
    let quitting = false;
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${variant.name}: timed out; output:\n${result.lines.join('\n')}`));
    }, 120000);
    const quit = () => {
      if (quitting) return;
      quitting = true;
      child.stdin.write('quit\n');
      setTimeout(() => child.kill('SIGKILL'), 10000).unref();
    };
    // Page console lines come on standard error or output depending on the
    // process that writes them: both are watched.
    const watch = (stream) => {
      let buffered = '';
      stream.on('data', (chunk) => {
        const now = process.hrtime.bigint();
        buffered += chunk.toString();
        let cut;
        while ((cut = buffered.indexOf('\n')) >= 0) {
          const line = buffered.slice(0, cut);
          buffered = buffered.slice(cut + 1);
          result.lines.push(line);
          if (result.lines.length > 200) result.lines.shift();
          if (readMemoryAt && readMemoryAt(line) && result.readyMs === null) {
            result.readyMs = Number(now - started) / 1e6;
            result.memoryKB = memoryOf(child.pid).hwm;
            quit();
          }
          const at = line.indexOf(MARK);
          if (at < 0) continue;
          const [key, value] = line.slice(at + MARK.length).trim().split(' ');
          if (key === 'error') {
            child.kill('SIGKILL');
            reject(new Error(`${variant.name}: page error ${value}`));
          }
          const cpu = readCpu(child.pid);
          if (key === 'mark') {
            result.cpuAtMark = cpu;
          } else if (value !== undefined && result.cpuAtMark) {
            (result.values[key] ||= []).push(Number(value));
            result.uiCpu[key] = (result.uiCpu[key] || 0) + cpu.ui - result.cpuAtMark.ui;
            result.webCpu[key] = (result.webCpu[key] || 0) + cpu.web - result.cpuAtMark.web;
          }
          if (onLine && onLine(key)) quit();
        }
      });
    };
    watch(child.stdout);
    watch(child.stderr);
    child.stdin.on('error', () => {});
    child.on('error', reject);
    child.on('exit', () => {
      clearTimeout(timer);
      if (!quitting) reject(new Error(`${variant.name}: exited early; output:\n${result.lines.join('\n')}`));
      else resolve(result);
    });
  });
}


const bridgeVariants = [
  { name: 'raw', kind: 'raw', page: rawBridgePage },
  { name: 'relay', kind: 'raw', page: rawBridgePage, relay: true },
  // The host's own page (halvane.js, exec, its answer script) on the relay,
  // with a native side that only answers.
  { name: 'relayjs', kind: 'raw', page: path.join(bridgeApp, 'www/index.html'), relay: true, halvane: true },
  { name: 'host', kind: 'host', app: bridgeApp },
  // Other ways of answering, for comparison: a JSON argument instead of a
  // quoted one, without asking for the script's value, a constant function
  // called with arguments.
  { name: 'json', kind: 'raw', page: rawBridgePage, answer: 'json' },
  { name: 'jsonnoreply', kind: 'raw', page: rawBridgePage, answer: 'json', noReply: true },
  { name: 'call', kind: 'raw', page: rawBridgePage, answer: 'call' },
  { name: 'relayjsjson', kind: 'raw', page: path.join(bridgeApp, 'www/index.html'), relay: true, halvane: true,
    answer: 'json', noReply: true },
  { name: 'relayjsjsoninspectable', kind: 'raw', page: path.join(bridgeApp, 'www/index.html'), relay: true,
    halvane: true, answer: 'json', noReply: true, inspectable: true },
].filter((v) => !process.env.BENCH_BRIDGE_VARIANTS || process.env.BENCH_BRIDGE_VARIANTS.split(',').includes(v.name));
const startupVariants = [
  { name: 'raw', kind: 'raw', page: rawStartupPage, ready: (l) => l === 'BASELINE LOADED' },
  { name: 'host', kind: 'host', app: startupApp, ready: (l) => l.includes(`${MARK}ready`) },
];

const samples = {};
function record(key, value) { (samples[key] ||= []).push(value); }

function ordered(variants, round) {
  // Alternate the order from round to round so that neither side always runs
  // right after the other.
  return round % 2 === 0 ? variants : [...variants].reverse();
}

async function bridgeRun(variant) {
  const r = await runProcess(variant, { onLine: (key) => key === 'done' });
  for (const key of ['roundtrip', 'burst']) {
    if (!r.values[key]) throw new Error(`${variant.name}: no ${key} figure`);
  }
  return r;
}

async function startupRun(variant) {
  const r = await runProcess(variant, { readMemoryAt: variant.ready });
  return r;
}

// One unmeasured run of each first: file caches, shader caches, font caches.
for (const v of startupVariants) await startupRun(v);
for (const v of bridgeVariants) await bridgeRun(v);

for (let round = 0; round < rounds; round++) {
  for (const v of ordered(startupVariants, round)) {
    const r = await startupRun(v);
    record(`startup.${v.name}`, r.readyMs);
    record(`rss.${v.name}`, r.memoryKB / 1024);
  }
  for (const v of ordered(bridgeVariants, round)) {
    const r = await bridgeRun(v);
    record(`roundtrip.${v.name}`, median(r.values.roundtrip) * 1000 / ROUNDTRIPS);
    record(`burst.${v.name}`, median(r.values.burst));
    // CPU per call, in microseconds, of each side, over all the blocks.
    const calls = { roundtrip: ROUNDTRIPS * RT_BLOCKS, burst: BURST * BURST_BLOCKS };
    for (const what of ['roundtrip', 'burst']) {
      record(`${what}_ui_cpu.${v.name}`, r.uiCpu[what] * 1000 / calls[what]);
      record(`${what}_web_cpu.${v.name}`, r.webCpu[what] * 1000 / calls[what]);
    }
  }
  const last = (k) => samples[k][samples[k].length - 1].toFixed(1);
  const all = (what) => bridgeVariants.map((v) => last(`${what}.${v.name}`)).join('/');
  console.error(`# round ${round + 1}/${rounds}: roundtrip us ${bridgeVariants.map((v) => v.name).join('/')} ` +
    `${all('roundtrip')}; burst ms ${all('burst')}; startup ms ${last('startup.raw')}/${last('startup.host')}; ` +
    `rss MB ${last('rss.raw')}/${last('rss.host')}`);
}

const m = (key) => median(samples[key]);
// Ratio of medians; the per-round ratios' median is printed too, as a check
// of how stable the figure is.
const perRound = (name) => median(samples[`${name}.host`].map((h, i) => h / samples[`${name}.raw`][i]));


// Baseline variants and the suffix of their figures.
const baselines = [['raw', 'baseline'], ['relay', 'relay_baseline'], ['relayjs', 'relay_halvanejs_baseline'],
  ['json', 'json_baseline'], ['jsonnoreply', 'json_noreply_baseline'], ['call', 'call_baseline'],
  ['relayjsjson', 'relay_halvanejs_json_baseline'],
  ['relayjsjsoninspectable', 'relay_halvanejs_json_inspectable_baseline']].filter(([v]) => samples[`roundtrip.${v}`]);

bench('bridge.roundtrip_ratio', m('roundtrip.host') / m('roundtrip.raw'), 'x', 3);
bench('bridge.roundtrip_us', m('roundtrip.host'), 'us', 1);
for (const [v, suffix] of baselines) bench(`bridge.roundtrip_${suffix}_us`, m(`roundtrip.${v}`), 'us', 1);
bench('bridge.roundtrip_ratio_per_round_median', perRound('roundtrip'), 'x', 3);
// Against the fastest way of answering that the raw program offers, whichever
// it was in this run.
const fastestRaw = (what) => Math.min(...['raw', 'json', 'jsonnoreply', 'call']
  .filter((v) => samples[`${what}.${v}`]).map((v) => m(`${what}.${v}`)));
bench('bridge.roundtrip_ratio_fastest_raw', m('roundtrip.host') / fastestRaw('roundtrip'), 'x', 3);
bench('bridge.burst_ratio', m('burst.host') / m('burst.raw'), 'x', 3);
bench('bridge.burst_ms', m('burst.host'), 'ms', 1);
for (const [v, suffix] of baselines) bench(`bridge.burst_${suffix}_ms`, m(`burst.${v}`), 'ms', 1);
bench('bridge.burst_ratio_per_round_median', perRound('burst'), 'x', 3);
bench('bridge.burst_ratio_fastest_raw', m('burst.host') / fastestRaw('burst'), 'x', 3);
bench('startup.deviceready_ratio', m('startup.host') / m('startup.raw'), 'x', 3);
bench('startup.deviceready_ms', m('startup.host'), 'ms', 1);
bench('startup.load_finished_baseline_ms', m('startup.raw'), 'ms', 1);
bench('memory.rss_ratio', m('rss.host') / m('rss.raw'), 'x', 3);
bench('memory.rss_mb', m('rss.host'), 'MB', 1);
bench('memory.rss_baseline_mb', m('rss.raw'), 'MB', 1);
// Where the time goes: CPU per call of the UI process and of the web process.
for (const what of ['roundtrip', 'burst']) {
  for (const side of ['ui', 'web']) {
    bench(`bridge.${what}_${side}_cpu_us`, m(`${what}_${side}_cpu.host`), 'us', 1);
    for (const [v, suffix] of baselines) bench(`bridge.${what}_${side}_cpu_${suffix}_us`, m(`${what}_${side}_cpu.${v}`), 'us', 1);
  }
}
