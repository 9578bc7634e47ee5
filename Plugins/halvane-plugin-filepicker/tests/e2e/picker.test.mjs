// The file picker end to end with the fake FileChooser portal on a private
// session bus: picks land in the app's inbox as copies, a second pick of the
// same name keeps the first, a cancel answers "canceled".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { makeApp, runApp, startBuses, startFakes } from '../../../../tests/e2e/harness.mjs';

test('picks are imported into the inbox without overwriting; a cancel is "canceled"', async () => {
  const outside = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-picked-'));
  fs.mkdirSync(path.join(outside, 'one'));
  fs.mkdirSync(path.join(outside, 'two'));
  fs.writeFileSync(path.join(outside, 'one/report.pdf'), '%PDF first');
  fs.writeFileSync(path.join(outside, 'two/report.pdf'), '%PDF second');
  const uri = (p) => 'file://' + p.split('/').map(encodeURIComponent).join('/');
  const buses = await startBuses();
  const fakes = await startFakes(buses, {
    args: ['--portal', 'FileChooser'],
    script: { 'org.freedesktop.portal.FileChooser': { OpenFile: [
      { response: 0, results: { uris: [uri(path.join(outside, 'one/report.pdf'))] } },
      { response: 0, results: { uris: [uri(path.join(outside, 'two/report.pdf'))] } },
      { response: 1 },
    ] } },
  });
  try {
    const app = makeApp({
      features: [{ name: 'FilePicker', className: 'FilePicker' }],
      body: `<script>
const run = (args) => halvane.execAsync('FilePicker', 'pickFile', args).then((v) => ['OK', v], (e) => ['ERROR', e]);
document.addEventListener('deviceready', async () => {
  report('available', await halvane.execAsync('FilePicker', 'isAvailable', []));
  report('first', await run([['com.adobe.pdf', 'public.image']]));
  report('second', await run([null]));
  report('cancel', await run(['public.plain-text']));
  report('number', await run([7]));
  setTimeout(done, 1500);
});</script>`,
    });
    // The inbox is in the app's tmp folder, which is emptied when the app
    // quits: the copies are read while it still runs.
    const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-e2e-data-'));
    const inbox = path.join(dataHome, 'org.example.e2e/tmp/org.example.e2e-Inbox');
    let copies = null;
    const onLine = (line) => {
      if (line.includes('REPORT number')) {
        copies = fs.readdirSync(inbox).sort().map((name) => [name, fs.readFileSync(path.join(inbox, name), 'utf8')]);
      }
    };
    const { reports, lines } = await runApp(app, { env: buses.env, dataHome, onLine });
    assert.deepEqual(reports, [
      'available true',
      `first ${JSON.stringify(['OK', path.join(inbox, 'report.pdf')])}`,
      `second ${JSON.stringify(['OK', path.join(inbox, 'report-1.pdf')])}`,
      'cancel ["ERROR","canceled"]',
      'number ["ERROR","not supported"]',
      'DONE',
    ], lines.join('\n'));
    assert.deepEqual(copies, [['report-1.pdf', '%PDF second'], ['report.pdf', '%PDF first']]);

    const calls = fakes.log().filter((e) => e.member === 'OpenFile');
    assert.equal(calls.length, 3);
    const filters = calls.map((c) => c.args[2].filters);
    assert.deepEqual(filters[0], [['Documents', [[1, 'application/pdf'], [1, 'image/*']]]]);
    assert.equal(filters[1], undefined, 'all files: no filter');
    assert.deepEqual(filters[2], [['Documents', [[1, 'text/plain']]]]);
  } finally {
    await fakes.stop();
    await buses.stop();
  }
});
