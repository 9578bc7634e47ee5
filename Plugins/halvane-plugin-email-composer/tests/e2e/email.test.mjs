// The mail composer end to end on a private session bus: the fake Email
// portal reads every attachment descriptor it gets; without the portal a
// recorder mail client gets the mailto: URL; another mail app gets its URL.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeApp, runApp, startBuses, startFakes } from '../../../../tests/e2e/harness.mjs';
import { recorderDesktop, waitForReceived } from '../../../../tests/services/desktop.mjs';

const features = [{ name: 'EmailComposer', className: 'APPEmailComposer' }];
const PDF = '%PDF-1.4 halvane test\n';

// The app's tmp folder is emptied when it quits: the page stays open a
// moment after its last report, while the test reads the handed-over files.
function mailApp(draft, probe = 'othermail') {
  return makeApp({
    features,
    files: { 'www/report.pdf': PDF },
    body: `<script>
const run = (action, args) => halvane.execAsync('EmailComposer', action, args).then((v) => ['OK', v === undefined ? null : v], (e) => ['ERROR', e]);
document.addEventListener('deviceready', async () => {
  report('available', await run('isAvailable', [${JSON.stringify(probe)}]));
  report('open', await run('open', [${JSON.stringify(draft)}]));
  setTimeout(done, 3000);
});</script>`,
  });
}

const draft = {
  to: ['a@example.org'], cc: ['c@example.org'], bcc: ['b@example.org'], subject: 'Q&A #1',
  body: '<p>Hello &amp; bye</p>', isHtml: true,
  attachments: ['file://report.pdf', 'base64:note.txt//aGVsbG8=', '/etc/passwd', 'file:///etc/passwd', 'res://missing.png'],
};

test('the Email portal gets the draft as plain text and reads each allowed attachment', async () => {
  const buses = await startBuses();
  const fakes = await startFakes(buses, { args: ['--portal', 'Email'] });
  try {
    const { reports, lines } = await runApp(mailApp(draft), { env: buses.env });
    assert.deepEqual(reports, ['available ["OK",[true,false]]', 'open ["OK",null]', 'DONE'], lines.join('\n'));
    const call = await fakes.waitFor((e) => e.member === 'ComposeEmail');
    const options = call.args[1];
    assert.deepEqual(options.addresses, ['a@example.org']);
    assert.deepEqual(options.cc, ['c@example.org']);
    assert.deepEqual(options.bcc, ['b@example.org']);
    assert.equal(options.subject, 'Q&A #1');
    assert.equal(options.body, 'Hello & bye');
    const files = options.attachment_fds.map(({ fd }) => [path.basename(fd.name), Buffer.from(fd.base64 || '', 'base64').toString()]);
    assert.deepEqual(files, [['report.pdf', PDF], ['note.txt', 'hello']]);
    assert.ok(lines.some((l) => l.includes('File not found: /etc/passwd (outside')), lines.join('\n'));
    assert.ok(lines.some((l) => l.includes('File not found: res://missing.png')), lines.join('\n'));
  } finally {
    await fakes.stop();
    await buses.stop();
  }
});

test('without the portal a mail client gets the mailto: URL with file attachments', async () => {
  const buses = await startBuses();
  const desktop = recorderDesktop({ mail: { schemes: ['mailto'] }, other: { schemes: ['othermail'] } });
  try {
    // What the mail client got, read while the app still runs.
    let handedOver = null;
    const onLine = (line) => {
      if (!line.includes('REPORT open') || handedOver) return;
      handedOver = waitForReceived(desktop, 1).then(([received]) => {
        const url = (received || '').replace(/^mail: /, '');
        const match = /^mailto:a@example\.org\?cc=c@example\.org&bcc=b@example\.org&subject=Q%26A%20%231&body=Hello%20%26%20bye&attachment=([^&]+)&attachment=([^&]+)$/.exec(url);
        const files = match ? [match[1], match[2]].map((a) => decodeURIComponent(decodeURIComponent(a).replace(/^file:\/\//, ''))) : [];
        return { url, files, contents: files.map((f) => (fs.existsSync(f) ? fs.readFileSync(f, 'utf8') : null)) };
      });
    };
    const { reports, lines, dataHome } = await runApp(mailApp(draft), { env: { ...buses.env, ...desktop.env }, onLine });
    assert.deepEqual(reports, ['available ["OK",[true,true]]', 'open ["OK",null]', 'DONE'], lines.join('\n'));
    const { url, files, contents } = await handedOver;
    assert.equal(files.length, 2, url);
    assert.deepEqual(files.map((f) => path.basename(f)), ['report.pdf', 'note.txt']);
    assert.ok(files[1].startsWith(path.join(dataHome, 'org.example.e2e/tmp/')), files[1]);
    assert.deepEqual(contents, [PDF, 'hello']);
  } finally {
    await buses.stop();
  }
});

test('another mail app gets its URL with every value encoded; nothing installed is an error', async () => {
  const buses = await startBuses();
  const desktop = recorderDesktop({ other: { schemes: ['othermail'] } });
  try {
    const other = { app: 'othermail', to: ['a@example.org', 'x@example.org&bcc=spy@example.org'], subject: 'Q&A #1',
                    attachments: ['file://report.pdf'] };
    const { reports, lines } = await runApp(mailApp(other), { env: { ...buses.env, ...desktop.env } });
    assert.deepEqual(reports, ['available ["OK",[false,true]]', 'open ["OK",null]', 'DONE'], lines.join('\n'));
    assert.deepEqual(await waitForReceived(desktop, 1),
      ['other: othermail://?to=a@example.org,x@example.org%26bcc%3Dspy@example.org&subject=Q%26A%20%231']);
    assert.ok(lines.some((l) => l.includes("The 'mailto' URI Scheme (RFC 2368) does not support attachments.")));

    const nothing = await runApp(mailApp({ to: ['a@example.org'] }), { env: buses.env });
    assert.deepEqual(nothing.reports, ['available ["OK",[false,false]]',
      'open ["ERROR","No mail application is set up to take the draft"]', 'DONE']);
  } finally {
    await buses.stop();
  }
});
