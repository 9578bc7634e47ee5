// What the push plugin's end-to-end files share: the feature, a fresh cache
// home per app, the page's exec helper and running the halvane command.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { halvaneBin } from '../../../../tests/e2e/harness.mjs';

export const FEATURE = [{ name: 'OneSignalPush', className: 'OneSignalPush' }];

export const cacheHome = () => ({ XDG_CACHE_HOME: fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-e2e-cache-')) });

// The page's helpers: exec on the push service, every failure reported.
export const HELPERS = `<script>
function push(action, args, ok) {
  halvane.exec(ok || function () {}, function (e) { report('error', action, e); }, 'OneSignalPush', action, args || []);
}
</script>`;

// Runs `halvane <args>` to its end: { status, stdout, stderr }.
export function halvane(args, env) {
  return new Promise((resolve) => {
    const child = spawn(halvaneBin, args, { env: { ...process.env, ...env } });
    let stdout = '', stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    child.on('exit', (status) => resolve({ status, stdout, stderr }));
  });
}
