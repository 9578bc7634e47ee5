// halvane run --watch: a saved script reloads the page, a broken one shows
// its error in the terminal and the next save recovers; a changed config.xml
// restarts the host, a broken one keeps the running app.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeApp, runApp } from './harness.mjs';

test('saves reload the page, broken edits recover, config.xml restarts the host', async () => {
  const app = makeApp({ body: '<script src="app.js"></script>' });
  const script = path.join(app, 'www', 'app.js');
  const writeVersion = (v) => fs.writeFileSync(script,
    `const VERSION = ${v};\ndocument.addEventListener('deviceready', () => report('version', VERSION));\n`);
  writeVersion(1);
  const config = path.join(app, 'config.xml');
  const goodConfig = fs.readFileSync(config, 'utf8');

  const steps = [];
  let step = 'first load';
  const run = await runApp(app, {
    args: ['--watch'],
    timeoutMs: 60000,
    until: () => false,
    onLine: (line, child) => {
      const is = (text) => line.includes(text);
      if (step === 'first load' && is('REPORT version 1')) {
        step = 'reload'; steps.push('loaded 1'); writeVersion(2);
      } else if (step === 'reload' && is('REPORT version 2')) {
        step = 'broken'; steps.push('reloaded 2'); fs.writeFileSync(script, 'const VERSION = ;\n');
      } else if (step === 'broken' && /SyntaxError/.test(line)) {
        step = 'recover'; steps.push('error shown'); writeVersion(3);
      } else if (step === 'recover' && is('REPORT version 3')) {
        step = 'bad config'; steps.push('recovered 3'); fs.writeFileSync(config, '<widget><unclosed>');
      } else if (step === 'bad config' && is('config.xml changed but the app cannot start with it')) {
        step = 'good config'; steps.push('bad config kept the app');
        fs.writeFileSync(config, goodConfig.replace('</widget>', '<preference name="Changed" value="yes" />\n</widget>'));
      } else if (step === 'good config' && is('config.xml changed; restarting the host')) {
        step = 'restarted'; steps.push('restarting');
      } else if (step === 'restarted' && is('REPORT version 3')) {
        step = 'done'; steps.push('restarted 3'); child.kill('SIGTERM');
      }
    },
  });
  assert.deepEqual(steps, ['loaded 1', 'reloaded 2', 'error shown', 'recovered 3', 'bad config kept the app',
                           'restarting', 'restarted 3'], run.lines.join('\n'));
  // One reload per save, however many events the editor's save made.
  assert.equal(run.lines.filter((l) => l.includes('www/ changed; reloading')).length, 3, run.lines.join('\n'));
});
