'use strict';
// window.FilePicker against a scripted host.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createPage } = require('../../../../HalvaneLib/www/tests/harness');

const MODULE = fs.readFileSync(path.join(__dirname, '..', 'filepicker.js'), 'utf8');

function pickerPage(answer) {
  const page = createPage();
  const calls = [];
  page.window.webkit.messageHandlers.halvane.postMessage = (body) => {
    const [id, service, action, args] = JSON.parse(JSON.stringify(body));
    assert.equal(service, 'FilePicker');
    calls.push([action, args]);
    setImmediate(() => page.deliver(id, ...answer(action, args)));
  };
  page.run(MODULE);
  return { calls, picker: page.run(`halvane.require('halvane-plugin-filepicker.FilePicker')`) };
}
const turn = () => new Promise((r) => setImmediate(() => setImmediate(r)));

test('pickFile sends the types and rectangle; callbacks and promises get the answer', async () => {
  const { calls, picker } = pickerPage((action, args) => (args[0] === 'public.plain-text' ? [9, 'canceled'] : [1, '/inbox/a.pdf']));
  const seen = [];
  picker.pickFile((p) => seen.push(['ok', p]), (e) => seen.push(['fail', e]), ['com.adobe.pdf'], { x: 1, y: 2, width: 3, height: 4 });
  picker.pickFile((p) => seen.push(['ok', p]), (e) => seen.push(['fail', e]), 'public.plain-text');
  picker.pickFile((p) => seen.push(['default', p]));
  await turn();
  assert.deepEqual(seen, [['ok', '/inbox/a.pdf'], ['fail', 'canceled'], ['default', '/inbox/a.pdf']]);
  assert.equal(await picker.pickFile('public.image'), '/inbox/a.pdf');
  await assert.rejects(picker.pickFile('public.plain-text'), (e) => e === 'canceled');
  assert.deepEqual(calls.map((c) => c[1]), [
    [['com.adobe.pdf'], { x: 1, y: 2, width: 3, height: 4 }],
    ['public.plain-text', null],
    [null, null],
    ['public.image', null],
    ['public.plain-text', null],
  ]);
});

test('isAvailable answers a boolean to a callback or a promise', async () => {
  const { picker } = pickerPage(() => [1, true]);
  const seen = [];
  picker.isAvailable((a) => seen.push(a));
  assert.equal(await picker.isAvailable(), true);
  await turn();
  assert.deepEqual(seen, [true]);
});
