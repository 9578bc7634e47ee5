// The file opener end to end: a recorder application registered for PDF
// gets the file; without preview the fake OpenURI portal is asked with
// "ask"; a shell script and a file outside the app launch nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeApp, runApp, startBuses, startFakes } from '../../../../tests/e2e/harness.mjs';
import { recorderDesktop, waitForReceived } from '../../../../tests/services/desktop.mjs';

test('preview launches the default application; no preview asks the portal; scripts never run', async () => {
  const buses = await startBuses();
  const fakes = await startFakes(buses, { args: ['--portal', 'OpenURI'] });
  const desktop = recorderDesktop({
    viewer: { types: ['application/pdf'], arg: '%f' },
    shell: { types: ['application/x-shellscript', 'text/plain'], arg: '%f' },
  });
  try {
    const app = makeApp({
      features: [{ name: 'FileOpener2', className: 'FileOpener2' }],
      files: { 'www/docs/a b.pdf': '%PDF-1.4 e2e', 'www/docs/run.sh': '#!/bin/sh\ntouch /tmp/halvane-opener-ran\n' },
      body: `<script>
const run = (args) => halvane.execAsync('FileOpener2', 'open', args).then((v) => ['OK', v], (e) => ['ERROR', e]);
document.addEventListener('deviceready', async () => {
  const www = '__WWW__';
  report('preview', await run([www + '/docs/a b.pdf', 'application/pdf']));
  report('encoded', await run(['file://' + www + '/docs/a%20b.pdf', '', true]));
  report('ask', await run([www + '/docs/a b.pdf', '', false]));
  report('script', await run([www + '/docs/run.sh', 'text/plain']));
  report('outside', await run(['/etc/hostname', 'text/plain']));
  report('missing', await run([www + '/docs/none.pdf', '']));
  done();
});</script>`,
    });
    const www = fs.realpathSync(path.join(app, 'www'));
    const page = path.join(www, 'index.html');
    fs.writeFileSync(page, fs.readFileSync(page, 'utf8').replace('__WWW__', www));
    const { reports, lines } = await runApp(app, { env: { ...buses.env, ...desktop.env } });
    const missing = { status: '9', message: 'File does not exist' };
    assert.deepEqual(reports, [
      'preview ["OK",""]',
      'encoded ["OK",""]',
      'ask ["OK",""]',
      `script ${JSON.stringify(['ERROR', { status: '9', message: 'Could not handle UTI' }])}`,
      `outside ${JSON.stringify(['ERROR', missing])}`,
      `missing ${JSON.stringify(['ERROR', missing])}`,
      'DONE',
    ], lines.join('\n'));
    const received = await waitForReceived(desktop, 2);
    assert.deepEqual(received, [`viewer: ${www}/docs/a b.pdf`, `viewer: ${www}/docs/a b.pdf`]);
    const asked = await fakes.waitFor((e) => e.member === 'OpenFile');
    assert.equal(asked.args[2].ask, true);
    assert.equal(path.basename(asked.args[1].fd.name), 'a b.pdf');
    assert.equal(Buffer.from(asked.args[1].fd.base64, 'base64').toString(), '%PDF-1.4 e2e');
    assert.ok(lines.some((l) => l.includes('run.sh is a program or script')), lines.join('\n'));
    assert.ok(!fs.existsSync('/tmp/halvane-opener-ran'));
  } finally {
    await fakes.stop();
    await buses.stop();
  }
});
