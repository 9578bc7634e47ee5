'use strict';
// halvane.plugins.email against a scripted host: the draft it sends, and
// answers reaching callbacks or promises.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createPage } = require('../../../../HalvaneLib/www/tests/harness');

const MODULE = fs.readFileSync(path.join(__dirname, '..', 'email.js'), 'utf8');
const OK = 1;
const ERROR = 9;

// A page with the module; every command is answered by `answer(action, args)` in a later turn.
function emailPage(answer) {
  const page = createPage();
  const calls = [];
  page.window.webkit.messageHandlers.halvane.postMessage = (body) => {
    const [id, service, action, args] = JSON.parse(JSON.stringify(body));
    assert.equal(service, 'EmailComposer');
    calls.push([action, args]);
    setImmediate(() => page.deliver(id, ...answer(action, args)));
  };
  page.run(MODULE);
  const email = page.run(`halvane.require('halvane-plugin-email-composer.EmailComposer')`);
  return { page, calls, email };
}

const turn = () => new Promise((r) => setImmediate(() => setImmediate(r)));

test('open sends the defaults merged with the options, lists from single texts', async () => {
  const { calls, email } = emailPage(() => [OK, null]);
  await email.open({ to: 'a@b.c', subject: 'Hi', attachments: 'base64:a.txt//aGk=', isHtml: 'yes', extra: 1 });
  await email.open();
  assert.deepEqual(calls, [
    ['open', [{ app: 'mailto', subject: 'Hi', body: '', to: ['a@b.c'], cc: [], bcc: [],
                attachments: ['base64:a.txt//aGk='], isHtml: false }]],
    ['open', [{ app: 'mailto', subject: '', body: '', to: [], cc: [], bcc: [], attachments: [], isHtml: false }]],
  ]);
  email.defaults.app = 'othermail';
  await email.open({ body: 'x' });
  assert.equal(calls[2][1][0].app, 'othermail');
});

test('errors reach the failure callback or reject the promise; successes the callback', async () => {
  const { email } = emailPage((action) => (action === 'open' ? [ERROR, 'No mail application is set up to take the draft']
    : [OK, { HLVType: 'MultiPart', messages: [true, false] }]));
  await assert.rejects(email.open({}), (e) => e === 'No mail application is set up to take the draft');
  const seen = [];
  email.open({}, () => seen.push('ok'), (e) => seen.push(['fail', e]));
  email.isAvailable('othermail', (hasMail, hasApp) => seen.push(['available', hasMail, hasApp]));
  email.isAvailable((hasMail, hasApp) => seen.push(['default', hasMail, hasApp]));
  await turn();
  assert.deepEqual(seen, [['fail', 'No mail application is set up to take the draft'],
    ['available', true, false], ['default', true, false]]);
  assert.equal(JSON.stringify(await email.isAvailable()), JSON.stringify({ hasMail: true, hasApp: false }));
});

test('isAvailable sends the probed app or null', async () => {
  const { calls, email } = emailPage(() => [OK, { HLVType: 'MultiPart', messages: [false, false] }]);
  await email.isAvailable('othermail');
  await email.isAvailable();
  await email.isAvailable(null);
  assert.deepEqual(calls.map((c) => c[1]), [['othermail'], [null], [null]]);
});
