// The --watch edit loop: from saving a script to the reloaded page's
// deviceready, beside the page's own load time (navigation start to
// deviceready) measured in the same reloads.
//
//   node bench/watch_reload.mjs <build-folder>     (under a display: tools/with-display.sh)
//
// Environment: BENCH_WATCH_SAVES (default 15).
//
// Figures:
//   watch.reload_ms        median time from the save to deviceready (goal <= 300)
//   watch.page_load_ms     median load time of the same page within those reloads
//   watch.overhead_ratio   reload_ms / page_load_ms: what watching, coalescing and
//                          starting the reload add on top of loading the page
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { bench, makeBenchApp, median, page, setUp } from './common.mjs';

const saves = Math.max(3, Number(process.env.BENCH_WATCH_SAVES || 15));
const { hostProgram, scratch, freshFolder } = setUp('watch', process.argv[2]);

const app = makeBenchApp(path.join(scratch, 'app'), {
  id: 'org.example.bench.watch', service: 'Echo', className: 'HLVEcho',
  html: page('<script src="halvane.js"></script><script src="app.js"></script>', ''),
});
const script = path.join(app, 'www/app.js');
const writeScript = (n) => fs.writeFileSync(script, `document.addEventListener('deviceready', () =>
  console.log('HLVBENCH ready ${n} ' + Date.now() + ' ' + performance.now()));\n`);
writeScript(0);

const reloads = [];
const loads = [];
await new Promise((resolve, reject) => {
  const child = spawn(hostProgram, ['run', app, '--watch', '--new-instance', '--data-home', freshFolder()],
                      { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, GTK_A11Y: 'none' } });
  const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('watch bench timed out')); }, 120000);
  let savedAt = 0;
  let n = 0;
  let buffer = '';
  // Page console lines come on stderr, the host's own on stdout.
  child.stdout.resume();
  child.stderr.on('data', (chunk) => {
    buffer += chunk;
    let cut;
    while ((cut = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, cut);
      buffer = buffer.slice(cut + 1);
      const match = line.match(/HLVBENCH ready (\d+) (\d+) ([\d.]+)/);
      if (!match || Number(match[1]) !== n) continue;
      if (n > 0) {
        reloads.push(Number(match[2]) - savedAt);
        loads.push(Number(match[3]));
      }
      if (n === saves) {
        child.kill('SIGTERM');
        continue;
      }
      // Let the page settle before the next save, as a person would.
      setTimeout(() => { n += 1; savedAt = Date.now(); writeScript(n); }, 300);
    }
  });
  child.on('exit', () => { clearTimeout(timer); resolve(); });
  child.on('error', reject);
});
if (reloads.length !== saves) {
  console.error(`watch bench: ${reloads.length} of ${saves} reloads seen`);
  process.exit(1);
}
const reloadMs = median(reloads);
const loadMs = median(loads);
bench('watch.reload_ms', reloadMs, 'ms', 0);
bench('watch.page_load_ms', loadMs, 'ms', 0);
bench('watch.overhead_ratio', reloadMs / loadMs, 'x');
