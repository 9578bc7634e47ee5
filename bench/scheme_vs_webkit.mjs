// The app scheme against WebKitGTK alone serving the same file: a page
// fetch()es a large file of its web folder and reads the stream to the end,
// one read per process, host and raw program alternately.
//
//   node bench/scheme_vs_webkit.mjs <build-folder>     (under a display: tools/with-display.sh)
//
//   scheme.throughput_ratio      bytes per second over app:// ÷ over the raw program's custom scheme
//                                (a GFileInputStream of known length per request); higher is better
//                                (goal >= 0.8)
//   scheme.large_file_rss_mb     the host's peak UI-process RSS during the read (VmHWM reset through
//                                clear_refs just before) minus its RSS before (goal <= 16)
//   scheme.{app_scheme,baseline}_mb_per_s, scheme.large_file_rss_baseline_mb   the absolute figures
//
// BENCH_SCHEME_ROUNDS (default 3) rounds; BENCH_SCHEME_MB (default 200) the file size.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { bench, median, memoryOf, onMarkedLines, resetPeak, setUp, streamReadingPage } from './common.mjs';

const rounds = Math.max(1, Number(process.env.BENCH_SCHEME_ROUNDS || 3));
const megabytes = Number(process.env.BENCH_SCHEME_MB || 200);
const { scratch, hostProgram, baselineProgram, freshFolder } = setUp('scheme', process.argv[2]);
const MARK = 'SCHEMEBENCH ';

const readingPage = streamReadingPage(MARK, 'big.bin');

// The web folder both serve: the page and the file, 1 MiB blocks of a
// varying pattern.
const www = path.join(scratch, 'app/www');
fs.mkdirSync(www, { recursive: true });
fs.writeFileSync(path.join(www, 'index.html'), readingPage);
{
  const fd = fs.openSync(path.join(www, 'big.bin'), 'w');
  const block = Buffer.alloc(1 << 20);
  for (let i = 0; i < megabytes; i++) fs.writeSync(fd, block.fill(i & 0xff));
  fs.closeSync(fd);
}
const size = fs.statSync(path.join(www, 'big.bin')).size;
fs.writeFileSync(path.join(scratch, 'app/config.xml'), `<?xml version='1.0' encoding='utf-8'?>
<widget id="org.example.bench.scheme" version="1.0.0"><content src="index.html" /><preference name="scheme" value="app" /></widget>
`);
fs.writeFileSync(path.join(scratch, 'app/Info.plist'), `<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>org.example.bench.scheme</string></dict></plist>
`);

const contenders = {
  host: () => [hostProgram, ['run', path.join(scratch, 'app'), '--data-home', freshFolder(), '--new-instance']],
  raw: () => [baselineProgram, ['index.html', '--scheme-folder', www, '--data-dir', freshFolder()]],
};

function readOnce(which) {
  const [program, args] = contenders[which]();
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { env: { ...process.env, GTK_A11Y: 'none', NO_AT_BRIDGE: '1' },
                                         stdio: ['pipe', 'pipe', 'pipe'] });
    child.stdin.on('error', () => {});
    const found = {};
    const stop = () => {
      child.stdin.write('quit\n');
      child.kill('SIGTERM');
    };
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`${which}: timed out`)); }, 300000);
    onMarkedLines(child, MARK, (kind, rest) => {
      if (kind === 'ready') {
        found.before = memoryOf(child.pid).rss;
        resetPeak(child.pid);
      } else if (kind === 'read') {
        found.peak = memoryOf(child.pid).hwm;
        [found.ms, found.bytes, found.status] = rest.map(Number);
        stop();
      } else if (kind === 'error') {
        found.error = rest.join(' ');
        stop();
      }
    });
    child.on('exit', () => {
      clearTimeout(timer);
      if (found.bytes !== size || found.status !== 200) reject(new Error(`${which}: incomplete read ${JSON.stringify(found)}`));
      else resolve(found);
    });
  });
}

const results = { host: [], raw: [] };
for (let round = 0; round < rounds; round++) {
  for (const which of round % 2 ? ['raw', 'host'] : ['host', 'raw']) results[which].push(await readOnce(which));
}
const mbPerS = (r) => (size / 1048576) / (r.ms / 1000);
const growthMb = (r) => Math.max(0, r.peak - r.before) / 1024;
const host = median(results.host.map(mbPerS));
const raw = median(results.raw.map(mbPerS));
bench('scheme.throughput_ratio', host / raw, 'x');
bench('scheme.app_scheme_mb_per_s', host, 'MB/s', 1);
bench('scheme.baseline_mb_per_s', raw, 'MB/s', 1);
bench('scheme.large_file_rss_mb', median(results.host.map(growthMb)), 'MB', 1);
bench('scheme.large_file_rss_baseline_mb', median(results.raw.map(growthMb)), 'MB', 1);
