// File-transfer benchmarks: FileTransfer.download and .upload against curl,
// on the HTTP tests' nginx at 127.0.0.1, alternately in one run.
//
//   node bench/transfer_vs_curl.mjs <build-folder>     (under a display: tools/with-display.sh)
//
// Environment: BENCH_TRANSFER_ROUNDS (default 3), BENCH_TRANSFER_MB (default 200).
//
// Figures (medians over the rounds):
//   transfer.download_mb_per_s_ratio  FileTransfer.download (with an onprogress handler, page call to
//                           success) of a file of random bytes into the app's Documents, against
//                           `curl -o` into the same folder; higher is better, goal >= 0.8
//   transfer.download_rss_growth_mb   the UI process's peak RSS during a download (VmHWM reset through
//                           clear_refs just before) minus its RSS before; goal <= 32
//   transfer.upload_mb_per_s_ratio    a multipart FileTransfer.upload of the same size to a location
//                           that reads and drops the body, against `curl -F`; goal >= 0.8
//   transfer.upload_rss_growth_mb     as for downloads; goal <= 32
//   transfer.download_progress_events / transfer.upload_progress_events  events the page got per transfer
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { bench, median, memoryOf, page, resetPeak, sourceDir, onMarkedLines } from './common.mjs';
import { startNginx } from '../tests/e2e/nginx.mjs';

const rounds = Math.max(1, Number(process.env.BENCH_TRANSFER_ROUNDS || 3));
const sizeMB = Math.max(1, Number(process.env.BENCH_TRANSFER_MB || 200));
const MARK = 'HLVBENCH ';
const BUNDLE = 'org.example.benchtransfer';

const buildDir = path.resolve(sourceDir, process.argv[2] || 'build');
const halvaneBin = path.join(buildDir, 'bin/halvane');
if (!fs.existsSync(halvaneBin)) {
  console.error(`transfer bench: ${halvaneBin} is missing`);
  process.exit(1);
}
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-bench-transfer-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));
const server = await startNginx();

try {
  const big = path.join(server.data, 'bench.bin');
  {
    const fd = fs.openSync(big, 'w');
    const chunk = crypto.randomBytes(1024 * 1024);
    for (let i = 0; i < sizeMB; i++) { chunk[0] = i; fs.writeSync(fd, chunk); }
    fs.closeSync(fd);
  }
  const size = fs.statSync(big).size;
  const source = `${server.http}/raw/bench.bin`;
  const drop = `${server.http}/drop`;
  const dataHome = path.join(scratch, 'data');
  const documents = path.join(dataHome, BUNDLE, 'Documents');
  fs.mkdirSync(documents, { recursive: true });
  fs.copyFileSync(big, path.join(documents, 'upload.bin'));

  const app = path.join(scratch, 'app');
  fs.mkdirSync(path.join(app, 'www'), { recursive: true });
  fs.writeFileSync(path.join(app, 'config.xml'), `<?xml version='1.0' encoding='utf-8'?>
<widget id="${BUNDLE}" version="1.0.0"><name>Bench</name><content src="index.html" />
<feature name="FileTransfer"><param name="ios-package" value="HLVFileTransfer" /></feature>
<feature name="File"><param name="ios-package" value="HLVFile" /></feature>
</widget>`);
  fs.writeFileSync(path.join(app, 'Info.plist'), `<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>${BUNDLE}</string></dict></plist>`);
  fs.copyFileSync(path.join(sourceDir, 'HalvaneLib/www/halvane.js'), path.join(app, 'www/halvane.js'));
  fs.copyFileSync(path.join(sourceDir, 'Plugins/halvane-plugin-file-transfer/www/filetransfer.js'), path.join(app, 'www/filetransfer.js'));
  // The page and the driver take turns: after each of its transfers the page
  // waits until the driver has made /file/go-N (its curl turn is over).
  fs.writeFileSync(path.join(app, 'www/index.html'), page('<script src="halvane.js"></script><script src="filetransfer.js"></script>', `
function out(text) { console.log('${MARK}' + text); }
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
function run(start) {
  return new Promise((resolve, reject) => {
    const t = new FileTransfer();
    let events = 0;
    t.onprogress = () => { events++; };
    start(t, (value) => resolve({ value, events }), (error) => reject(new Error(JSON.stringify(error))));
  });
}
async function waitForTurn(n) {
  for (;;) {
    const got = await run((t, ok, fail) => t.download('${server.http}/file/go-' + n, 'hlvfile://localhost/temporary/go', ok, fail))
      .then(() => true, () => false);
    if (got) return;
    await pause(50);
  }
}
document.addEventListener('deviceready', async () => {
  try {
    let turn = 0;
    for (let i = 0; i < ${rounds}; i++) {
      for (const kind of ['download', 'upload']) {
        out('ready ' + kind);
        await pause(300);
        const t0 = performance.now();
        const r = kind === 'download'
          ? await run((t, ok, fail) => t.download('${source}', 'hlvfile://localhost/persistent/down.bin', ok, fail))
          : await run((t, ok, fail) => t.upload('hlvfile://localhost/persistent/upload.bin', '${drop}', ok, fail,
                                                { fileName: 'upload.bin', mimeType: 'application/octet-stream' }));
        const ms = performance.now() - t0;
        const check = kind === 'upload' ? r.value.response : String(r.value.fullPath);
        out(kind + ' ' + ms + ' ' + r.events + ' ' + JSON.stringify(check));
        await waitForTurn(turn++);
      }
    }
    out('finished');
  } catch (error) {
    out('error ' + JSON.stringify(String(error && error.message || error)));
  }
});
`));

  const curl = (kind) => {
    const t0 = performance.now();
    const args = kind === 'download'
      ? ['-s', '-f', '-o', path.join(documents, 'curl.bin'), source]
      : ['-s', '-f', '-o', '/dev/null', '-F', `file=@${path.join(documents, 'upload.bin')};type=application/octet-stream`, drop];
    const result = spawnSync('curl', args);
    if (result.status !== 0) throw new Error(`curl ${kind} failed: ${result.stderr}`);
    const ms = performance.now() - t0;
    if (kind === 'download') fs.rmSync(path.join(documents, 'curl.bin'));
    return ms;
  };

  const found = { download: [], upload: [], curlDownload: [], curlUpload: [], rss: { download: [], upload: [] }, events: { download: [], upload: [] } };
  await new Promise((resolve, reject) => {
    const child = spawn(halvaneBin, ['run', app, '--data-home', dataHome, '--new-instance'],
                        { env: { ...process.env, GTK_A11Y: 'none', NO_AT_BRIDGE: '1' }, stdio: ['ignore', 'pipe', 'pipe'] });
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('transfer bench timed out')); }, 1200000);
    let before = 0;
    let turn = 0;
    onMarkedLines(child, MARK, (kind, rest) => {
      try {
        if (kind === 'ready') {
          before = memoryOf(child.pid).rss;
          resetPeak(child.pid);
        } else if (kind === 'download' || kind === 'upload') {
          found.rss[kind].push(Math.max(0, memoryOf(child.pid).hwm - before) / 1024);
          found[kind].push(Number(rest[0]));
          found.events[kind].push(Number(rest[1]));
          const check = JSON.parse(rest.slice(2).join(' '));
          if (kind === 'download') {
            if (fs.statSync(path.join(documents, 'down.bin')).size !== size) throw new Error('the download has the wrong size');
            fs.rmSync(path.join(documents, 'down.bin'));  // each round writes a new file, as curl's does
          }
          if (kind === 'upload' && !(check.startsWith('dropped ') && Number(check.slice(8)) > size)) throw new Error(`upload answer: ${check}`);
          found[kind === 'download' ? 'curlDownload' : 'curlUpload'].push(curl(kind));
          fs.writeFileSync(path.join(server.data, `go-${turn++}`), 'go');
        } else if (kind === 'finished') {
          child.kill('SIGTERM');
        } else if (kind === 'error') {
          throw new Error(`page: ${rest.join(' ')}`);
        }
      } catch (error) {
        child.kill('SIGTERM');
        reject(error);
      }
    });
    child.on('exit', () => { clearTimeout(timer); resolve(); });
  });
  if (found.download.length !== rounds || found.upload.length !== rounds) throw new Error(`incomplete run: ${JSON.stringify(found)}`);

  const mbPerS = (ms) => (size / 1048576) / (ms / 1000);
  for (const kind of ['download', 'upload']) {
    const own = median(found[kind]);
    const theirs = median(found[kind === 'download' ? 'curlDownload' : 'curlUpload']);
    bench(`transfer.${kind}_mb_per_s`, mbPerS(own), 'MB/s', 1);
    bench(`transfer.${kind}_curl_mb_per_s`, mbPerS(theirs), 'MB/s', 1);
    bench(`transfer.${kind}_mb_per_s_ratio`, mbPerS(own) / mbPerS(theirs), 'x');
    bench(`transfer.${kind}_rss_growth_mb`, Math.max(...found.rss[kind]), 'MB', 1);
    bench(`transfer.${kind}_progress_events`, median(found.events[kind]), 'count', 0);
  }
} finally {
  await server.stop();
}
