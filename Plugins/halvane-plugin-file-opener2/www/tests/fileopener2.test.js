'use strict';
// halvane.plugins.fileOpener2 against a scripted host.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createPage } = require('../../../../HalvaneLib/www/tests/harness');

const MODULE = fs.readFileSync(path.join(__dirname, '..', 'fileopener2.js'), 'utf8');
const MISSING = { status: '9', message: 'File does not exist' };

function openerPage() {
  const page = createPage();
  const calls = [];
  page.window.webkit.messageHandlers.halvane.postMessage = (body) => {
    const [id, service, action, args] = JSON.parse(JSON.stringify(body));
    assert.equal(service, 'FileOpener2');
    calls.push([action, args]);
    setImmediate(() => page.deliver(id, ...(args[0].endsWith('.pdf') ? [1, ''] : [9, MISSING])));
  };
  page.run(MODULE);
  return { calls, opener: page.run(`halvane.require('halvane-plugin-file-opener2.FileOpener2')`) };
}
const turn = () => new Promise((r) => setImmediate(() => setImmediate(r)));

test('open and showOpenWithDialog differ only in the preview flag; errors reach error or reject', async () => {
  const { calls, opener } = openerPage();
  const seen = [];
  opener.open('/d/a.pdf', 'application/pdf', { success: () => seen.push('ok'), error: (e) => seen.push(e) });
  opener.showOpenWithDialog('/d/none.txt', undefined, { success: () => seen.push('ok'), error: (e) => seen.push(e.message) });
  await turn();
  assert.deepEqual(seen, ['ok', 'File does not exist']);
  assert.equal(await opener.open('/d/a.pdf'), undefined);
  await assert.rejects(opener.showOpenWithDialog('/d/none.txt', ''), (e) => e.status === '9' && e.message === 'File does not exist');
  assert.deepEqual(calls, [
    ['open', ['/d/a.pdf', 'application/pdf', true]],
    ['open', ['/d/none.txt', '', false]],
    ['open', ['/d/a.pdf', '', true]],
    ['open', ['/d/none.txt', '', false]],
  ]);
});
