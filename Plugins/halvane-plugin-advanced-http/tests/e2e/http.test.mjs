// halvane.http against the tests' own nginx: the bytes the server gets per
// serializer, redirects, gzip, errors, idle timeouts, downloads and abort;
// then the trust modes and client certificates.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeApp, runApp, sourceDir } from '../../../../tests/e2e/harness.mjs';
import { startNginx } from '../../../../tests/e2e/nginx.mjs';

let server;
before(async () => { server = await startNginx(); });
after(async () => { await server?.stop(); });

const httpModule = fs.readFileSync(path.join(sourceDir, 'Plugins/halvane-plugin-advanced-http/www/http.js'), 'utf8');

// Runs `script` (an async function body with `http`, `report`, `S` = server
// URLs) in an app and answers its reports as { name: value }.
async function runPage(script, { files = {}, env = {}, preferences = {} } = {}) {
  const urls = { http: server.http, https: server.https, other: server.other, selfsigned: server.selfsigned, expired: server.expired, mtls: server.mtls };
  const body = `<script src="http.js"></script><script>
const S = ${JSON.stringify(urls)};
function settle(promise) {
  return promise.then((r) => ({ ok: true, status: r.status, url: r.url, data: r.data, headers: r.headers, file: r.file }),
                      (e) => ({ ok: false, status: e && e.status, error: e && e.error, url: e && e.url, raw: e }));
}
document.addEventListener('deviceready', async () => {
  const http = halvane.http;
  try { ${script} } catch (error) { report('exception', String(error && (error.stack || error.error || error))); }
  done();
});
</script>`;
  const app = makeApp({
    features: [{ name: 'HalvaneHttpPlugin', className: 'HalvaneHttpPlugin' }, { name: 'File', className: 'HLVFile' }],
    preferences,
    body,
    files: { 'www/http.js': httpModule, ...files },
    info: { CFBundleIdentifier: 'org.example.http', CFBundleExecutable: 'HttpTest', CFBundleShortVersionString: '2.5' },
  });
  const run = await runApp(app, { env: { HALVANE_HTTP_CA_FILE: server.certs.ca, ...env }, timeoutMs: 90000 });
  const reports = {};
  for (const line of run.reports) {
    const space = line.indexOf(' ');
    if (space > 0) reports[line.slice(0, space)] = JSON.parse(line.slice(space + 1));
  }
  assert.equal(reports.exception, undefined, run.lines.join('\n'));
  return { reports, run };
}

// The request the echo location got: request line + headers, then the body.
function split(echo) {
  const cut = echo.indexOf('\r\n\r\n');
  const head = echo.slice(0, cut);
  const headers = Object.fromEntries(head.split('\r\n').slice(1).map((l) => [l.slice(0, l.indexOf(':')).toLowerCase(), l.slice(l.indexOf(':') + 2)]));
  return { line: head.split('\r\n')[0], headers, body: echo.slice(cut + 4) };
}

test('each serializer puts its exact bytes on the wire', async () => {
  const { reports } = await runPage(`
    const echo = S.http + '/echo';
    report('json', await settle(http.post(echo, { a: 1, s: 'x/y' }, {}, { serializer: 'json' })));
    report('form', await settle(http.post(echo, { b: 'x y', a: [1, 2], n: null, t: true }, {}, { serializer: 'urlencoded' })));
    report('utf8', await settle(http.put(echo, { text: 'h\\u00e9llo' }, {}, { serializer: 'utf8' })));
    const raw = await settle(http.patch(echo, new Uint8Array([0, 1, 2, 255]), { 'Content-Type': 'image/png' },
                                        { serializer: 'raw', responseType: 'arraybuffer' }));
    report('raw', { status: raw.status, tail: Array.from(new Uint8Array(raw.data).slice(-4)), kind: raw.data.constructor.name,
                    text: new TextDecoder('latin1').decode(raw.data) });
    const form = new FormData();
    form.append('field', 'value "q"');
    form.append('upload', new Blob(['file body'], { type: 'text/x-demo' }), 'a.txt');
    report('multipart', await settle(http.post(echo, form, { 'Content-Type': 'text/ignored' }, { serializer: 'multipart' })));
    report('get', await settle(http.get(echo, null, { Cookie: 'k=v', 'X-Mine': 'yes' })));
  `);
  const json = split(reports.json.data);
  assert.equal(json.line, 'POST /echo HTTP/1.1');
  assert.equal(json.headers['content-type'], 'application/json');
  assert.equal(json.body, '{"a":1,"s":"x/y"}');
  assert.equal(json.headers['content-length'], String(json.body.length));
  assert.match(json.headers['user-agent'], /^HttpTest\/2\.5 \([^;]+; [^;]+; Scale\/1\.00\)$/);
  assert.ok(json.headers['accept-language']);
  assert.equal(json.headers.expect, undefined);

  const form = split(reports.form.data);
  assert.equal(form.body, 'a%5B%5D=1&a%5B%5D=2&b=x%20y&n&t=1');
  assert.equal(form.headers['content-type'], 'application/x-www-form-urlencoded');

  const utf8 = split(reports.utf8.data);
  assert.equal(utf8.line, 'PUT /echo HTTP/1.1');
  assert.equal(utf8.headers['content-type'], 'text/plain; charset=utf-8');
  assert.equal(Buffer.from(utf8.body, 'utf8').toString('hex'), Buffer.from('héllo').toString('hex'));

  assert.equal(reports.raw.kind, 'ArrayBuffer');
  assert.deepEqual(reports.raw.tail, [0, 1, 2, 255]);
  assert.match(reports.raw.text, /^PATCH \/echo HTTP\/1\.1\r\n/);
  assert.match(reports.raw.text, /\r\nContent-Type: image\/png\r\n/);

  const multipart = split(reports.multipart.data);
  const boundary = /^multipart\/form-data; boundary=(Boundary\+[0-9A-F]{16})$/.exec(multipart.headers['content-type'])?.[1];
  assert.ok(boundary, multipart.headers['content-type']);
  assert.equal(multipart.body,
    `--${boundary}\r\nContent-Disposition: form-data; name="field"\r\n\r\nvalue "q"` +
    `\r\n--${boundary}\r\nContent-Disposition: form-data; name="upload"; filename="a.txt"\r\nContent-Type: text/x-demo\r\n\r\nfile body` +
    `\r\n--${boundary}--\r\n`);

  const get = split(reports.get.data);
  assert.equal(get.line, 'GET /echo HTTP/1.1');
  assert.equal(get.headers.cookie, 'k=v');
  assert.equal(get.headers['x-mine'], 'yes');
  assert.equal(get.body, '');
});

test('redirects, gzip, charsets, HTTP errors, idle timeouts', async () => {
  const { reports } = await runPage(`
    report('follow', await settle(http.get(S.http + '/redirect')));
    report('nofollow', await settle(http.get(S.http + '/redirect', null, {}, { followRedirect: false })));
    report('tofile', await settle(http.get(S.http + '/redirect-file')));
    const big = await settle(http.get(S.http + '/big'));
    report('gzip', { status: big.status, length: big.data.length, encoding: big.headers['content-encoding'] });
    report('latin1', await settle(http.get(S.http + '/latin1')));
    report('missing', await settle(http.get(S.http + '/status/404')));
    report('json', await settle(http.get(S.http + '/status/404', null, {}, { responseType: 'json' })));
    report('cookies', await settle(http.get(S.http + '/setcookie')));
    report('noCookieSent', await settle(http.get(S.http + '/echo')));
    report('notModified', await settle(http.get(S.http + '/notmodified')));
    report('unresolved', await settle(http.get('http://no-such-host.invalid/')));
    const slow = await settle(http.get(S.http + '/slow', null, {}, { timeout: 2, responseType: 'arraybuffer' }));
    report('slow', { ok: slow.ok, status: slow.status, bytes: slow.data && slow.data.byteLength });
    report('stall', await settle(http.get(S.http + '/stall', null, {}, { timeout: 2 })));
  `);
  assert.equal(reports.follow.status, 200);
  assert.equal(reports.follow.url, `${server.http}/echo`);
  assert.deepEqual([reports.nofollow.ok, reports.nofollow.status], [false, 302]);
  assert.equal(reports.tofile.ok, false);
  assert.ok(reports.tofile.status < 0, JSON.stringify(reports.tofile));
  assert.deepEqual(reports.gzip, { status: 200, length: 16 * 4096, encoding: 'gzip' });
  assert.equal(reports.latin1.data, 'café');
  assert.deepEqual([reports.missing.status, reports.missing.error], [404, 'Not here']);
  assert.equal(reports.json.status, 404);
  assert.equal(reports.cookies.headers['set-cookie'], 'a=1; Path=/, b=2; Path=/');
  assert.doesNotMatch(reports.noCookieSent.data, /^cookie:/im, 'no cookie store: a stored cookie is never sent');
  assert.deepEqual([reports.notModified.ok, reports.notModified.status], [false, 304]);
  assert.equal(reports.unresolved.status, -3);
  assert.equal(reports.unresolved.url, undefined);
  // 40 KiB at 8 KiB/s takes about five seconds: longer than the timeout, never idle.
  assert.deepEqual(reports.slow, { ok: true, status: 200, bytes: 40 * 1024 });
  assert.deepEqual([reports.stall.ok, reports.stall.status], [false, -4]);
});

test('downloads land whole or not at all, abort answers -8 and leaves no file; only the app\'s files go up', async () => {
  const { reports, run } = await runPage(`
    const fsys = await halvane.execAsync('File', 'requestFileSystem', [1, 0]);
    const base = fsys.root.nativeURL.replace(/^file:\\/\\//, '');
    report('base', { path: base });
    report('ok', await settle(http.downloadFile(S.http + '/file/big.txt', base + 'dl/big.txt')));
    report('missing', await settle(http.downloadFile(S.http + '/status/404', base + 'dl/big.txt')));
    const slow = http.downloadFile(S.http + '/slow', base + 'dl/slow.bin');
    await new Promise((r) => setTimeout(r, 500));
    report('abort', await http.abort(slow.requestId));
    report('aborted', await settle(slow));
    report('again', await http.abort(slow.requestId));
    // A file of the app's own goes up as multipart; the user's files do not.
    await http.downloadFile(S.http + '/text/upload', base + 'up/hello world.txt');
    report('upload', await settle(http.uploadFile(S.http + '/echo', 'file://' + base + 'up/hello%20world.txt', 'doc')));
    report('foreign', await settle(http.uploadFile(S.http + '/echo', 'file:///etc/hostname', 'doc')));
  `);
  assert.equal(reports.ok.status, 200, JSON.stringify(reports));
  assert.equal(reports.ok.file.isFile, true);
  assert.equal(reports.ok.file.name, 'big.txt');
  assert.deepEqual([reports.missing.status, reports.missing.error], [404, 'There was an error downloading the file']);
  assert.deepEqual(reports.abort, { aborted: true }, JSON.stringify(reports));
  assert.deepEqual([reports.aborted.status, reports.aborted.error], [-8, 'Request was aborted']);
  assert.deepEqual(reports.again, { aborted: false });
  const folder = path.join(decodeURIComponent(reports.base.path), 'dl');
  assert.deepEqual(fs.readdirSync(folder), ['big.txt'], run.lines.join('\n'));
  assert.equal(fs.readFileSync(path.join(folder, 'big.txt'), 'utf8'), 'gzip me please. '.repeat(4096));

  const upload = split(reports.upload.data);
  assert.equal(reports.upload.status, 200, JSON.stringify(reports.upload));
  const boundary = upload.headers['content-type'].match(/^multipart\/form-data; boundary=(.+)$/)[1];
  assert.equal(upload.body, `--${boundary}\r\nContent-Disposition: form-data; name="doc"; filename="hello world.txt"\r\n` +
    `Content-Type: text/plain\r\n\r\nhello from /text/upload\r\n--${boundary}--\r\n`);
  assert.equal(Number(upload.headers['content-length']), Buffer.byteLength(upload.body));
  assert.deepEqual([reports.foreign.status, reports.foreign.error], [500, 'Could not add file to post body.']);
});

test('a file goes up and comes down in every form the file plugin hands out', async () => {
  // Served over the app scheme, so its URLs of device files exist too.
  const { reports } = await runPage(`
    const root = (await halvane.execAsync('File', 'requestFileSystem', [1, 0])).root;
    const base = root.nativeURL.replace(/^file:\\/\\//, '');
    const forms = {
      fileSystemURL: 'hlvfile://localhost/persistent/forms/a%20b.txt',
      fileURL: root.nativeURL + 'forms/a%20b.txt',
      appSchemeURL: location.origin + '/_app_file_' + base + 'forms/a%20b.txt',
      path: decodeURIComponent(base) + 'forms/a b.txt',
    };
    report('origin', { origin: location.origin });
    for (const [name, form] of Object.entries(forms)) {
      report('down-' + name, await settle(http.downloadFile(S.http + '/text/' + name, form)));
      report('up-' + name, await settle(http.uploadFile(S.http + '/echo', form, 'doc')));
    }
  `, { preferences: { scheme: 'app' } });
  assert.equal(reports.origin.origin, 'app://localhost');
  for (const form of ['fileSystemURL', 'fileURL', 'appSchemeURL', 'path']) {
    const down = reports['down-' + form];
    assert.equal(down.status, 200, form + ': ' + JSON.stringify(down));
    assert.deepEqual([down.file.fullPath, down.file.filesystemName], ['/forms/a b.txt', 'persistent'], form);
    const up = reports['up-' + form];
    assert.equal(up.status, 200, form + ': ' + JSON.stringify(up));
    const parts = split(up.data);
    const boundary = parts.headers['content-type'].match(/boundary=(.+)$/)[1];
    assert.ok(parts.body.endsWith('filename="a b.txt"\r\nContent-Type: text/plain\r\n\r\n' +
      `hello from /text/${form}\r\n--${boundary}--\r\n`), form + ': ' + parts.body);
  }
});

test('trust modes, a mode switch on an open connection, and client certificates', async () => {
  const p12 = (name) => server.certs.p12(name).toString('base64');
  const { reports, run } = await runPage(`
    const bytes = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    report('default', await settle(http.get(S.https + '/text/a')));
    report('defaultOther', await settle(http.get(S.other + '/text/a')));
    report('defaultSelf', await settle(http.get(S.selfsigned + '/text/a')));
    report('defaultExpired', await settle(http.get(S.expired + '/text/a')));
    await http.setServerTrustMode('nocheck');
    report('nocheckSelf', await settle(http.get(S.selfsigned + '/text/a')));
    report('nocheckExpired', await settle(http.get(S.expired + '/text/a')));
    report('nocheckOther', await settle(http.get(S.other + '/text/a')));
    await http.setServerTrustMode('default');
    report('switchedSelf', await settle(http.get(S.selfsigned + '/text/a')));
    await http.setServerTrustMode('pinned');
    report('pinned', await settle(http.get(S.https + '/text/a')));
    report('pinnedOther', await settle(http.get(S.other + '/text/a')));
    report('pinnedSelf', await settle(http.get(S.selfsigned + '/text/a')));
    report('pinnedExpired', await settle(http.get(S.expired + '/text/a')));
    report('unknownMode', await settle(http.setServerTrustMode('sometimes')));
    await http.setServerTrustMode('legacy');
    report('noCert', await settle(http.get(S.mtls + '/')));
    report('wrongPass', await settle(http.setClientAuthMode('buffer', { rawPkcs: bytes('${p12('client')}').buffer, pkcsPassword: 'nope' })));
    await http.setClientAuthMode('buffer', { rawPkcs: bytes('${p12('client-leaf-only')}').buffer, pkcsPassword: '${server.certs.passphrase}' });
    report('leafOnly', await settle(http.get(S.mtls + '/')));
    await http.setClientAuthMode('buffer', { rawPkcs: bytes('${p12('client')}').buffer, pkcsPassword: '${server.certs.passphrase}' });
    report('withChain', await settle(http.get(S.mtls + '/')));
    await http.setClientAuthMode('buffer', { rawPkcs: bytes('${p12('client-legacy')}').buffer, pkcsPassword: '${server.certs.passphrase}' });
    report('legacy', await settle(http.get(S.mtls + '/')));
    report('systemstore', await settle(http.setClientAuthMode('systemstore')));
    await http.setClientAuthMode('none');
    report('forgotten', await settle(http.get(S.mtls + '/')));
  `, { files: { 'www/certificates/intermediate.cer': server.certs.der('intermediate') } });
  const status = (name) => reports[name].status;
  assert.equal(status('default'), 200);
  assert.equal(status('defaultOther'), -2);
  assert.equal(status('defaultSelf'), -2);
  assert.equal(status('defaultExpired'), -2);
  assert.equal(status('nocheckSelf'), 200);
  assert.equal(status('nocheckExpired'), 200);
  assert.equal(status('nocheckOther'), 200);
  assert.equal(status('switchedSelf'), -2, 'a connection opened under "nocheck" must not serve "default"');
  assert.equal(status('pinned'), 200);
  assert.equal(status('pinnedOther'), -2);
  assert.equal(status('pinnedSelf'), -2);
  assert.equal(status('pinnedExpired'), -2, 'a pinned chain must still be valid');
  assert.equal(reports.unknownMode.ok, false);
  assert.equal(status('noCert'), 403);
  assert.equal(reports.wrongPass.ok, false);
  assert.equal(status('leafOnly'), 403);
  assert.equal(status('withChain'), 200);
  assert.match(reports.withChain.data, /CN=Halvane Test Client/);
  assert.equal(status('legacy'), 200);
  assert.equal(reports.systemstore.ok, false);
  assert.equal(status('forgotten'), 403);
  assert.ok(run.lines.some((l) => l.includes('nocheck')), 'setting "nocheck" is logged');
  assert.ok(!run.lines.some((l) => l.includes(server.certs.passphrase)), 'the passphrase never reaches a log');
});

test('a pinned leaf suffices; a server whose chain holds no pinned certificate is refused', async () => {
  const { reports } = await runPage(`
    await http.setServerTrustMode('pinned');
    report('leaf', await settle(http.get(S.https + '/text/a')));
    report('selfsigned', await settle(http.get(S.selfsigned + '/text/a')));
    report('plainHttp', await settle(http.get(S.http + '/text/a')));
  `, { files: { 'www/certificates/server.cer': server.certs.der('server') },
       env: { HALVANE_HTTP_CA_FILE: path.join(server.certs.dir, 'selfsigned.pem') } });
  // The system CA file trusts only the self-signed server: pinning alone decides.
  assert.equal(reports.leaf.status, 200);
  assert.equal(reports.selfsigned.status, -2);
  assert.equal(reports.plainHttp.status, 200);
});
