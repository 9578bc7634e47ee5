// The toolkit engine's asset server against the app scheme, in the same run:
// the page fetches a large file of its web folder and reads the stream to the
// end, once per process, the two servers alternately.
//
//   vantric.throughput_ratio     bytes per second over vantric:// ÷ over app:// (goal >= 0.95)
//   vantric.large_file_rss_mb    the UI process's peak RSS during the vantric read (VmHWM reset
//                                through clear_refs just before) minus its RSS before (goal <= 16)
//   vantric.{vantric,app_scheme}_mb_per_s   the absolute figures; vantric.app_scheme_rss_mb the
//                                app scheme's RSS growth, for reference
//
// BENCH_VANTRIC_ROUNDS (default 3) rounds; BENCH_VANTRIC_MB (default 200) the file size.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';
import { bench, median, memoryOf, resetPeak, sourceDir, onMarkedLines, streamReadingPage } from './common.mjs';

const rounds = Number(process.env.BENCH_VANTRIC_ROUNDS || 3);
const megabytes = Number(process.env.BENCH_VANTRIC_MB || 200);
// The host copied into a scratch folder (a rebuild during the run changes
// nothing); this figure has no raw-WebKit baseline, so only the host is needed.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-bench-vantric-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));
const hostProgram = path.join(scratch, 'halvane');
{
  const built = path.join(path.resolve(sourceDir, process.argv[2] || 'build'), 'bin/halvane');
  if (!fs.existsSync(built)) {
    console.error(`vantric bench: ${built} is missing`);
    process.exit(1);
  }
  fs.copyFileSync(built, hostProgram);
  fs.chmodSync(hostProgram, 0o755);
}
let folders = 0;
const freshFolder = () => fs.mkdtempSync(path.join(scratch, `data-${folders++}-`));
const MARK = 'VANTRICBENCH ';

// One file shared by both apps (a hard link), written in 1 MiB blocks of a
// varying pattern.
const big = path.join(scratch, 'big.bin');
{
  const fd = fs.openSync(big, 'w');
  const block = Buffer.alloc(1 << 20);
  for (let i = 0; i < megabytes; i++) {
    block.fill(i & 0xff);
    fs.writeSync(fd, block);
  }
  fs.closeSync(fd);
}
const size = fs.statSync(big).size;

function app(name, preference) {
  const folder = path.join(scratch, name);
  fs.mkdirSync(path.join(folder, 'www'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'config.xml'), `<?xml version='1.0' encoding='utf-8'?>
<widget id="org.example.bench.${name}" version="1.0.0"><content src="index.html" />${preference}</widget>
`);
  fs.writeFileSync(path.join(folder, 'Info.plist'), `<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>org.example.bench.${name}</string></dict></plist>
`);
  fs.linkSync(big, path.join(folder, 'www', 'big.bin'));
  fs.writeFileSync(path.join(folder, 'www', 'index.html'), streamReadingPage(MARK, 'big.bin'));
  return folder;
}

const apps = {
  vantric: app('vantric', '<preference name="HalvaneWebViewEngine" value="HLVWKWebViewEngine" />'),
  app: app('appscheme', '<preference name="scheme" value="app" />'),
};

function runOnce(folder) {
  return new Promise((resolve, reject) => {
    const child = spawn(hostProgram, ['run', folder, '--data-home', freshFolder(), '--new-instance'],
                        { env: { ...process.env, GTK_A11Y: 'none', NO_AT_BRIDGE: '1' }, stdio: ['ignore', 'pipe', 'pipe'] });
    const found = {};
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('vantric bench timed out')); }, 300000);
    onMarkedLines(child, MARK, (kind, rest) => {
      if (kind === 'ready') {
        found.before = memoryOf(child.pid).rss;
        resetPeak(child.pid);
      }
      if (kind === 'read') {
        found.peak = memoryOf(child.pid).hwm;
        [found.ms, found.bytes, found.status] = rest.map(Number);
        child.kill('SIGTERM');
      }
      if (kind === 'error') { child.kill('SIGTERM'); reject(new Error(`page: ${rest.join(' ')}`)); }
    });
    child.on('exit', () => {
      clearTimeout(timer);
      if (found.bytes !== size || found.status !== 200) reject(new Error(`incomplete read: ${JSON.stringify(found)}`));
      else resolve(found);
    });
  });
}

const results = { vantric: [], app: [] };
for (let round = 0; round < rounds; round++) {
  const order = round % 2 ? ['app', 'vantric'] : ['vantric', 'app'];
  for (const which of order) results[which].push(await runOnce(apps[which]));
}
const mbPerS = (r) => (size / 1048576) / (r.ms / 1000);
const vantric = median(results.vantric.map(mbPerS));
const appScheme = median(results.app.map(mbPerS));
bench('vantric.throughput_ratio', vantric / appScheme, 'x');
bench('vantric.vantric_mb_per_s', vantric, 'MB/s', 1);
bench('vantric.app_scheme_mb_per_s', appScheme, 'MB/s', 1);
const growth = (r) => Math.max(0, r.peak - r.before) / 1024;
bench('vantric.large_file_rss_mb', median(results.vantric.map(growth)), 'MB', 1);
bench('vantric.app_scheme_rss_mb', median(results.app.map(growth)), 'MB', 1);
if (process.env.BENCH_VERBOSE) console.log(JSON.stringify(results));
