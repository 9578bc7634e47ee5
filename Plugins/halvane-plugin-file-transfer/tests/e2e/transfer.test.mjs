// FileTransfer against the tests' nginx: the bytes of uploads on the wire,
// download outcomes with what is left on disk, progress order, abort, a page
// reload and the background-expiry verb during transfers, and cookies kept
// across transfers and a restart.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { makeApp, runApp, sourceDir } from '../../../../tests/e2e/harness.mjs';
import { startNginx } from '../../../../tests/e2e/nginx.mjs';

let server;
before(async () => {
  server = await startNginx();
  fs.writeFileSync(path.join(server.data, 'dl.txt'), 'downloaded bytes\n');
});
after(async () => { await server?.stop(); });

const BUNDLE = 'org.example.transfer';
const BOUNDARY = '+++++org.quenlow.halvane.formBoundary';
const transferModule = fs.readFileSync(path.join(sourceDir, 'Plugins/halvane-plugin-file-transfer/www/filetransfer.js'), 'utf8');

// Page helpers: each transfer as a promise of { ok, value, events } where
// events are [lengthComputable, loaded, total] in order and `late` counts
// anything that came after the final answer.
const helpers = `
const S = __SERVERS__;
function transfer(run) {
  return new Promise((resolve) => {
    const t = new FileTransfer();
    const record = { events: [], late: 0 };
    let settled = false;
    t.onprogress = (e) => { if (settled) record.late++; else record.events.push([e.lengthComputable, e.loaded, e.total]); };
    const end = (ok) => (value) => {
      if (settled) { record.late++; return; }
      settled = true;
      record.ok = ok;
      record.value = ok ? value : { code: value.code, http_status: value.http_status, body: value.body, source: value.source, target: value.target };
      setTimeout(() => resolve(record), 300);  // room for anything late
    };
    run(t, end(true), end(false));
  });
}
const upload = (src, url, options) => transfer((t, ok, fail) => t.upload(src, url, ok, fail, options));
const download = (src, target, options, trustAll = false) => transfer((t, ok, fail) => t.download(src, target, ok, fail, trustAll, options));
async function documents() {
  const paths = await halvane.execAsync('File', 'requestAllPaths', []);
  return decodeURIComponent(paths.documentsDirectory.replace('file://', '')).replace(/\\/$/, '');
}
`;

function app(script) {
  return makeApp({
    features: [{ name: 'FileTransfer', className: 'HLVFileTransfer' }, { name: 'File', className: 'HLVFile' }],
    body: `<script src="filetransfer.js"></script><script>${helpers.replace('__SERVERS__', JSON.stringify({ http: server.http, https: server.https, selfsigned: server.selfsigned }))}
document.addEventListener('deviceready', async () => {
  try { ${script} } catch (error) { report('exception', String(error && (error.stack || error))); }
  done();
});
</script>`,
    files: { 'www/filetransfer.js': transferModule },
    info: { CFBundleIdentifier: BUNDLE },
  });
}

function reportsOf(run) {
  const reports = {};
  for (const line of run.reports) {
    const space = line.indexOf(' ');
    if (space > 0) reports[line.slice(0, space)] = JSON.parse(line.slice(space + 1));
  }
  assert.equal(reports.exception, undefined, run.lines.join('\n'));
  return reports;
}

async function runPage(script, { dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-transfer-')), ...options } = {}) {
  const run = await runApp(app(script), { dataHome, timeoutMs: 90000, env: { HALVANE_HTTP_CA_FILE: server.certs.ca }, ...options });
  return { reports: reportsOf(run), run, dataHome, docs: path.join(dataHome, BUNDLE, 'Documents') };
}

// Every name under a folder, hidden ones included, as relative paths (but
// the file service's own NoCloud folder).
function listing(dir) {
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir, { recursive: true }).map(String).filter((name) => !name.startsWith('NoCloud')).sort();
}

// The request the echo location got.
function split(echo) {
  const cut = echo.indexOf('\r\n\r\n');
  const head = echo.slice(0, cut).split('\r\n');
  const fields = head.slice(1).map((l) => [l.slice(0, l.indexOf(':')).toLowerCase(), l.slice(l.indexOf(':') + 2)]);
  const headers = Object.fromEntries(fields);
  // Every line of a name, in order (a repeated header).
  const all = (name) => fields.filter(([key]) => key === name).map(([, value]) => value);
  return { line: head[0], headers, all, body: echo.slice(cut + 4) };
}

test('uploads put their exact bytes on the wire', async () => {
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-transfer-'));
  fs.mkdirSync(path.join(dataHome, BUNDLE, 'Documents'), { recursive: true });
  fs.writeFileSync(path.join(dataHome, BUNDLE, 'Documents', 'up.txt'), 'hello upload');
  const { reports } = await runPage(`
    const echo = S.http + '/echo';
    const file = 'hlvfile://localhost/persistent/up.txt';
    report('defaults', await upload(file, echo, new FileUploadOptions()));
    report('params', await upload((await documents()) + '/up.txt', echo,
                                  { params: { b: '2', a: 1, __cookie: 'c=3' }, fileKey: 'doc', fileName: 'u.txt', mimeType: 'text/plain' }));
    report('raw', await upload(file, echo, { headers: { 'Content-Type': 'text/plain' }, httpMethod: 'put', chunkedMode: false }));
    report('headers', await upload(file, echo, { headers: { 'X-N': null, 'X-L': ['a', 1], 'X-I': 3, Cookie: ['a=1', 'b=2'] } }));
    report('emptydata', await upload('data:text/plain;base64,', echo));
    report('nocomma', await upload('data:text/plain;base64', echo));
    report('missing', await upload('hlvfile://localhost/persistent/none.txt', echo));
  `, { dataHome });

  const part = (name, file, type, bytes) => `--${BOUNDARY}\r\nContent-Disposition: form-data; name="${name}"; filename="${file}"\r\n` +
    `${type ? `Content-Type: ${type}\r\n` : ''}Content-Length: ${bytes.length}\r\n\r\n${bytes}\r\n--${BOUNDARY}--\r\n`;
  const defaults = reports.defaults;
  assert.equal(defaults.ok, true, JSON.stringify(defaults));
  const sent = split(defaults.value.response);
  assert.equal(sent.line, 'POST /echo HTTP/1.1');
  assert.equal(sent.headers['content-type'], `multipart/form-data; boundary=${BOUNDARY}`);
  assert.equal(sent.body, part('file', 'image.jpg', 'image/jpeg', 'hello upload'));
  assert.equal(sent.headers['content-length'], String(sent.body.length));
  assert.equal(sent.headers.cookie, undefined);
  assert.equal(defaults.value.bytesSent, sent.body.length);
  assert.equal(defaults.value.responseCode, 200);
  assert.deepEqual(defaults.events.at(-1), [true, sent.body.length, sent.body.length], 'a last event with loaded = total');
  assert.equal(defaults.late, 0);

  const params = split(reports.params.value.response);
  assert.equal(params.headers.cookie, 'c=3');
  assert.equal(params.body, `--${BOUNDARY}\r\nContent-Disposition: form-data; name="b"\r\n\r\n2\r\n` +
    `--${BOUNDARY}\r\nContent-Disposition: form-data; name="a"\r\n\r\n1\r\n` + part('doc', 'u.txt', 'text/plain', 'hello upload'));

  const raw = split(reports.raw.value.response);
  assert.equal(raw.line, 'PUT /echo HTTP/1.1');
  assert.equal(raw.headers['content-type'], 'text/plain');
  assert.equal(raw.headers['content-length'], '12');
  assert.equal(raw.body, 'hello upload');

  const headers = split(reports.headers.value.response);
  assert.deepEqual([headers.all('x-n'), headers.all('x-l'), headers.all('x-i'), headers.all('cookie')],
                   [['null'], ['a', '1'], ['3'], ['a=1; b=2']]);

  assert.equal(split(reports.emptydata.value.response).body, part('file', 'image.jpg', 'image/jpeg', ''));
  assert.deepEqual([reports.nocomma.ok, reports.nocomma.value.code], [false, 2]);
  assert.deepEqual([reports.missing.ok, reports.missing.value.code, reports.missing.value.target], [false, 1, `${server.http}/echo`]);
});

test('download outcomes, and what each leaves on disk', async () => {
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-transfer-'));
  const docs = path.join(dataHome, BUNDLE, 'Documents');
  fs.mkdirSync(docs, { recursive: true });
  fs.writeFileSync(path.join(docs, 'keep.txt'), 'previous');
  const lastModified = fs.statSync(path.join(server.data, 'dl.txt')).mtime.toUTCString();  // a conditional GET answered 304
  const { reports } = await runPage(`
    const P = 'hlvfile://localhost/persistent/';
    const docs = await documents();
    report('ok', await download(S.http + '/file/dl.txt', P + 'd/a.txt'));
    report('notfound', await download(S.http + '/status/404', P + 'n/404.txt'));
    report('notmodified', await download(S.http + '/file/dl.txt', P + 'm.txt', { headers: { 'If-Modified-Since': ${JSON.stringify(lastModified)} } }));
    report('broken', await download(S.http + '/status/500', P + 'keep.txt'));
    report('gzip', await download(S.http + '/big', P + 'big.txt'));
    report('slashes', await download(S.http + '/file/dl.txt', docs + '//s//b.txt'));
    report('outside', await download(S.http + '/file/dl.txt', '/tmp/halvane-transfer-outside.txt'));
    report('outsideURL', await download(S.http + '/file/dl.txt', 'file:///tmp/halvane-transfer-outside.txt'));
    report('badserver', await download('not a url', P + 'x.txt'));
    report('redirect', await download(S.http + '/redirect', P + 'r.txt'));
    report('redirectfile', await download(S.http + '/redirect-file', P + 'rf.txt'));
  `, { dataHome });

  assert.equal(reports.ok.ok, true, JSON.stringify(reports.ok));
  assert.equal(reports.ok.value.fullPath, '/d/a.txt');
  assert.equal(reports.ok.value.filesystemName, 'persistent');
  assert.deepEqual(reports.ok.events.at(-1), [true, 17, 17]);
  assert.equal(fs.readFileSync(path.join(docs, 'd/a.txt'), 'utf8'), 'downloaded bytes\n');

  const failures = { notfound: [1, 404, 'Not here'], notmodified: [5, 304, null], broken: [3, 500, 'Broken here'],
                     outside: [2, undefined, undefined], outsideURL: [2, undefined, undefined], badserver: [2, undefined, undefined],
                     redirectfile: [3, undefined, undefined] };
  for (const [name, [code, status, body]] of Object.entries(failures)) {
    const r = reports[name];
    assert.equal(r.ok, false, name);
    assert.equal(r.value.code, code, name);
    if (status !== undefined) assert.equal(r.value.http_status, status, name);
    if (body !== undefined) assert.equal(r.value.body, body, name);
    assert.deepEqual(r.events, [], name);
  }

  // Compressed without a length: no event until HEAD told the length, then every event computable.
  const gzip = reports.gzip;
  assert.equal(gzip.ok, true, JSON.stringify(gzip));
  assert.ok(gzip.events.length >= 1);
  for (const event of gzip.events) assert.deepEqual([event[0], event[2]], [true, 65536]);
  assert.deepEqual(gzip.events.at(-1), [true, 65536, 65536]);
  assert.equal(fs.statSync(path.join(docs, 'big.txt')).size, 65536);

  assert.equal(reports.slashes.value.fullPath, '/s/b.txt');
  // Redirects are followed, to http and https only.
  assert.equal(reports.redirect.ok, true, JSON.stringify(reports.redirect));
  assert.match(fs.readFileSync(path.join(docs, 'r.txt'), 'utf8'), /^GET \/echo HTTP\/1\.1\r\n/);
  assert.ok(!fs.existsSync('/tmp/halvane-transfer-outside.txt'));
  // Only the successful targets and the untouched previous file: no partial files, no empty folders.
  assert.deepEqual(listing(docs), ['big.txt', 'd', 'd/a.txt', 'keep.txt', 'r.txt', 's', 's/b.txt']);
  assert.equal(fs.readFileSync(path.join(docs, 'keep.txt'), 'utf8'), 'previous');
});

test('abort mid-download answers code 4 once, then nothing, and leaves no file', async () => {
  const { reports, docs } = await runPage(`
    const result = await transfer((t, ok, fail) => {
      t.onprogress = () => {};
      t.download(S.http + '/slow', 'hlvfile://localhost/persistent/slow/part.bin', ok, fail);
      setTimeout(() => t.abort(), 1500);
    });
    await new Promise((r) => setTimeout(r, 5000));  // past the end of the slow body
    report('aborted', result);
  `);
  assert.deepEqual([reports.aborted.ok, reports.aborted.value.code], [false, 4]);
  assert.equal(reports.aborted.late, 0);
  assert.deepEqual(listing(docs), []);
});

test('a reload stops transfers without answers; the expiry verb ends them with code 3', async () => {
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-transfer-'));
  const { reports, run, docs } = await runPage(`
    if (location.hash !== '#again') {
      const t = new FileTransfer();
      t.download(S.http + '/slow', 'hlvfile://localhost/persistent/r.bin', () => {}, () => {});
      new FileTransfer().upload('data:text/plain;base64,aGk=', S.http + '/stall', () => {}, () => {});
      await new Promise((r) => setTimeout(r, 1000));
      location.hash = '#again';
      location.reload();
      await new Promise(() => {});
    }
    // The new page has started no transfer: any FileTransfer answer now is a late one of the old page.
    let stray = 0;
    const exec = halvane.require('halvane/exec');
    const original = exec.nativeCallback;
    exec.nativeCallback = function (id, ...rest) {
      if (String(id).startsWith('FileTransfer')) stray++;
      return original.call(this, id, ...rest);
    };
    await new Promise((r) => setTimeout(r, 5500));  // past the end of the slow body
    exec.nativeCallback = original;
    report('reloaded', { stray, files: (await halvane.execAsync('File', 'readEntries', ['hlvfile://localhost/persistent/'])).map((e) => e.name).filter((n) => n !== 'NoCloud') });
    report('ready', true);
    report('expired', await transfer((t, ok, fail) => t.download(S.http + '/slow', 'hlvfile://localhost/persistent/e.bin', ok, fail)));
  `, {
    dataHome,
    args: ['--stdin-commands'],
    onLine: (line, child) => { if (line.endsWith('REPORT ready true')) setTimeout(() => child.stdin.write('expire-background-tasks\n'), 800); },
  });
  assert.deepEqual(reports.reloaded, { stray: 0, files: [] });
  assert.equal(reports.expired.ok, false);
  assert.equal(reports.expired.value.code, 3);
  assert.match(reports.expired.value.body, /background/);
  assert.equal(reports.expired.late, 0);
  assert.ok(run.lines.some((l) => /1 transfer ended/.test(l)), run.lines.join('\n'));
  assert.deepEqual(listing(docs), []);
});

test('cookies: one jar for transfers, persistent ones kept across a restart', async () => {
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-transfer-'));
  const first = await runPage(`
    await download(S.http + '/persistentcookie', 'hlvfile://localhost/persistent/c1.txt');
    await download(S.http + '/setcookie', 'hlvfile://localhost/persistent/c2.txt');
    report('sent', { echo: (await upload('data:text/plain;base64,aGk=', S.http + '/echo')).value.response });
    report('own', { echo: (await upload('data:text/plain;base64,aGk=', S.http + '/echo', { params: { __cookie: 'mine=1' } })).value.response });
  `, { dataHome });
  const cookies = ({ echo }) => (split(echo).headers.cookie || '').split('; ').sort();
  assert.deepEqual(cookies(first.reports.sent), ['a=1', 'b=2', 'kept=yes']);
  assert.deepEqual(cookies(first.reports.own), ['mine=1']);
  const jar = path.join(dataHome, BUNDLE, 'Library', 'Cookies', 'transfers.txt');
  assert.ok(fs.existsSync(jar));

  const second = await runPage(`
    report('sent', { echo: (await upload('data:text/plain;base64,aGk=', S.http + '/echo')).value.response });
  `, { dataHome });
  assert.deepEqual(cookies(second.reports.sent), ['kept=yes']);
});

test('trust: the system store, and trust-all-hosts for that transfer only', async () => {
  const { reports, run } = await runPage(`
    const file = '/file/dl.txt';
    const P = 'hlvfile://localhost/persistent/';
    const brief = (r) => ({ ok: r.ok, code: r.ok ? 0 : r.value.code });
    report('system', brief(await download(S.https + file, P + 't1.txt')));
    report('untrusted', brief(await download(S.selfsigned + file, P + 't2.txt')));
    report('trustAll', brief(await download(S.selfsigned + file, P + 't3.txt', null, true)));
    report('again', brief(await download(S.selfsigned + file, P + 't4.txt')));
  `);
  assert.deepEqual(reports, { system: { ok: true, code: 0 }, untrusted: { ok: false, code: 3 },
                              trustAll: { ok: true, code: 0 }, again: { ok: false, code: 3 } });
  const host = new URL(server.selfsigned).hostname;
  assert.equal(run.lines.filter((l) => l.includes(`accepting any certificate of ${host}`)).length, 1, run.lines.join('\n'));
});
