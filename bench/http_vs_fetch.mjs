// HTTP benchmarks: halvane.http against the page's own fetch() and against
// curl, on the HTTP tests' nginx at 127.0.0.1, in one run.
//
//   node bench/http_vs_fetch.mjs <build-folder>     (under a display: tools/with-display.sh)
//
// Environment: BENCH_HTTP_ROUNDS (default 3), BENCH_HTTP_GETS (default 1000),
// BENCH_HTTP_DOWNLOAD_MB (default 200).
//
// Figures:
//   http.get_ratio          time of N small GETs through halvane.http, 16 in flight, divided by
//                           the time of the same through fetch() in the same page (alternately,
//                           median over the rounds); lower is better, goal <= 1.25
//   http.get_ms / http.get_fetch_ms / http.get_curl_floor_ms   the medians behind it, and curl
//                           itself (--parallel, 16 at once) as the floor of raw libcurl
//   http.download_mb_per_s_ratio  downloadFile of a file of random bytes against `curl -o` of
//                           the same into the same folder, alternately (one each per round, the
//                           page waiting for the driver's turn; medians); higher is better, goal >= 0.8
//   http.download_rss_growth_mb   the UI process's peak RSS during a download (VmHWM reset
//                           through clear_refs just before) minus its RSS before, the largest
//                           over the rounds (goal <= 32)
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { bench, median, memoryOf, page, sourceDir, resetPeak, onMarkedLines } from './common.mjs';
import { startNginx } from '../tests/e2e/nginx.mjs';

const rounds = Math.max(1, Number(process.env.BENCH_HTTP_ROUNDS || 3));
const gets = Math.max(16, Number(process.env.BENCH_HTTP_GETS || 1000));
const downloadMB = Math.max(1, Number(process.env.BENCH_HTTP_DOWNLOAD_MB || 200));
const MARK = 'HLVBENCH ';

const buildDir = path.resolve(sourceDir, process.argv[2] || 'build');
const halvaneBin = path.join(buildDir, 'bin/halvane');
if (!fs.existsSync(halvaneBin)) {
  console.error(`http bench: ${halvaneBin} is missing`);
  process.exit(1);
}
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-bench-http-'));
const server = await startNginx();
const cleanUp = () => fs.rmSync(scratch, { recursive: true, force: true });

try {
  // The download: random bytes, served without gzip.
  const bigName = 'bench.bin';
  {
    const fd = fs.openSync(path.join(server.data, bigName), 'w');
    const chunk = crypto.randomBytes(1024 * 1024);
    for (let i = 0; i < downloadMB; i++) { chunk[0] = i; fs.writeSync(fd, chunk); }
    fs.closeSync(fd);
  }
  const size = fs.statSync(path.join(server.data, bigName)).size;
  const small = `${server.http}/text/small`;
  const big = `${server.http}/raw/${bigName}`;

  // curl's floor: the same GETs, 16 at once, one process.
  const curlConfig = path.join(scratch, 'gets.curl');
  fs.writeFileSync(curlConfig, Array.from({ length: gets }, () => `url = "${small}"\noutput = "/dev/null"\n`).join(''));
  const curlFloor = [];
  for (let i = 0; i < rounds; i++) {
    const t0 = performance.now();
    const run = spawnSync('curl', ['-s', '--parallel', '--parallel-max', '16', '-K', curlConfig]);
    if (run.status !== 0) throw new Error(`curl --parallel failed: ${run.stderr}`);
    curlFloor.push(performance.now() - t0);
  }

  // The app: the page runs the GET rounds, then one download.
  const app = path.join(scratch, 'app');
  fs.mkdirSync(path.join(app, 'www'), { recursive: true });
  fs.writeFileSync(path.join(app, 'config.xml'), `<?xml version='1.0' encoding='utf-8'?>
<widget id="org.example.benchhttp" version="1.0.0"><name>Bench</name><content src="index.html" />
<feature name="HalvaneHttpPlugin"><param name="ios-package" value="HalvaneHttpPlugin" /></feature>
<feature name="File"><param name="ios-package" value="HLVFile" /></feature>
</widget>`);
  fs.writeFileSync(path.join(app, 'Info.plist'), `<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>org.example.benchhttp</string></dict></plist>`);
  fs.copyFileSync(path.join(sourceDir, 'HalvaneLib/www/halvane.js'), path.join(app, 'www/halvane.js'));
  fs.copyFileSync(path.join(sourceDir, 'Plugins/halvane-plugin-advanced-http/www/http.js'), path.join(app, 'www/http.js'));
  fs.writeFileSync(path.join(app, 'www/index.html'), page('<script src="halvane.js"></script><script src="http.js"></script>', `
function out(text) { console.log('${MARK}' + text); }
function pause(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }
async function many(one) {
  let next = 0;
  const t0 = performance.now();
  async function worker() { while (next < ${gets}) { next++; await one(); } }
  await Promise.all(Array.from({ length: 16 }, worker));
  return performance.now() - t0;
}
document.addEventListener('deviceready', async () => {
  try {
    const http = halvane.http;
    const viaHost = () => http.get(${JSON.stringify(small)}).then((r) => { if (r.status !== 200) throw new Error('status ' + r.status); });
    const viaFetch = () => fetch(${JSON.stringify(small)}).then((r) => { if (r.status !== 200) throw new Error('status ' + r.status); return r.text(); });
    await many(viaHost); await many(viaFetch);  // warm both
    for (let i = 0; i < ${rounds}; i++) out('gets ' + (await many(viaHost)) + ' ' + (await many(viaFetch)));
    const fsys = await halvane.execAsync('File', 'requestFileSystem', [1, 0]);
    const target = decodeURIComponent(fsys.root.nativeURL.replace(/^file:\\/\\//, '')) + 'bench.bin';
    for (let i = 0; i < ${rounds}; i++) {
      out('download-ready');
      await pause(300);
      const t0 = performance.now();
      const r = await http.downloadFile(${JSON.stringify(big)}, target);
      out('download ' + (performance.now() - t0) + ' ' + JSON.stringify(target) + ' ' + r.status);
      // The driver's curl turn: it makes /file/go-<i> when it is over.
      while (!(await http.get(${JSON.stringify(server.http + '/file/go-')} + i).then((g) => g.status === 200, () => false))) await pause(50);
    }
    out('finished');
  } catch (error) {
    out('error ' + JSON.stringify(String(error && (error.message || error.error) || error)));
  }
});
`));

  const result = await new Promise((resolve, reject) => {
    const dataHome = path.join(scratch, 'data');
    const child = spawn(halvaneBin, ['run', app, '--data-home', dataHome, '--new-instance'],
                        { env: { ...process.env, GTK_A11Y: 'none', NO_AT_BRIDGE: '1' }, stdio: ['ignore', 'pipe', 'pipe'] });
    const found = { gets: [], downloads: [], peaks: [], curl: [] };
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('http bench timed out')); }, 600000);
    onMarkedLines(child, MARK, (kind, rest) => {
      if (kind === 'gets') found.gets.push(rest.map(Number));
      if (kind === 'download-ready') {
        found.before = memoryOf(child.pid).rss;
        resetPeak(child.pid);
      }
      if (kind === 'download') {
        try {
          found.peaks.push(memoryOf(child.pid).hwm - found.before);
          found.downloads.push(Number(rest[0]));
          const target = JSON.parse(rest[1]);
          if (Number(rest[2]) !== 200) throw new Error(`download status ${rest[2]}`);
          if (fs.statSync(target).size !== size) throw new Error('the downloaded file has the wrong size');
          fs.rmSync(target);  // each round writes a new file, as curl's does
          const out = path.join(path.dirname(target), 'curl.bin');
          const t0 = performance.now();
          const run = spawnSync('curl', ['-s', '-f', '-o', out, big]);
          if (run.status !== 0) throw new Error(`curl -o failed: ${run.stderr}`);
          found.curl.push(performance.now() - t0);
          fs.rmSync(out);
          fs.writeFileSync(path.join(server.data, `go-${found.downloads.length - 1}`), 'go');
        } catch (error) {
          child.kill('SIGTERM');
          reject(error);
        }
      }
      if (kind === 'finished') child.kill('SIGTERM');
      if (kind === 'error') { child.kill('SIGTERM'); reject(new Error(`page: ${rest.join(' ')}`)); }
    });
    child.on('exit', () => { clearTimeout(timer); resolve(found); });
  });
  if (result.gets.length !== rounds || result.downloads.length !== rounds || result.curl.length !== rounds) {
    throw new Error(`incomplete run: ${JSON.stringify(result)}`);
  }

  const hostMs = median(result.gets.map(([host]) => host));
  const fetchMs = median(result.gets.map(([, viaFetch]) => viaFetch));
  bench('http.get_ratio', median(result.gets.map(([host, viaFetch]) => host / viaFetch)), 'x');
  bench('http.get_ms', hostMs, 'ms', 1);
  bench('http.get_fetch_ms', fetchMs, 'ms', 1);
  bench('http.get_curl_floor_ms', median(curlFloor), 'ms', 1);
  const mbPerS = (ms) => (size / 1048576) / (ms / 1000);
  const hostDownload = median(result.downloads);
  const curlDownload = median(result.curl);
  bench('http.download_mb_per_s', mbPerS(hostDownload), 'MB/s', 1);
  bench('http.download_curl_mb_per_s', mbPerS(curlDownload), 'MB/s', 1);
  bench('http.download_mb_per_s_ratio', mbPerS(hostDownload) / mbPerS(curlDownload), 'x');
  bench('http.download_rss_growth_mb', Math.max(0, ...result.peaks) / 1024, 'MB', 1);
} finally {
  await server.stop();
  cleanUp();
}
