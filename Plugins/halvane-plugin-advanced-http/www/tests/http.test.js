'use strict';
// halvane.http on the page: module defaults in the argument lists, request
// ids for abort, answers shaped by response type, FormData as multipart,
// every call with callbacks and as a promise, uploads without a file, and
// the headers each host gets.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createPage } = require('../../../../HalvaneLib/www/tests/harness');

const MODULE = fs.readFileSync(path.join(__dirname, '..', 'http.js'), 'utf8');

function pageWithHttp() {
  const page = createPage();
  Object.assign(page.window, { FormData, Blob, TextEncoder, TextDecoder, Promise });
  page.run(MODULE);
  page.run('halvane.require("halvane-plugin-advanced-http.http"); window.http = halvane.require("halvane-plugin-advanced-http.http");');
  return page;
}
const turn = () => new Promise((resolve) => setImmediate(resolve));

describe('halvane.http', () => {
  it('sends each method with the module defaults and the page\'s own values', async () => {
    const page = pageWithHttp();
    page.run(`http.setHeader('X-App', 'demo'); http.setRequestTimeout(7); http.setFollowRedirect(false);
              http.setDataSerializer('json');
              window.p1 = http.get('https://h.test/a', { q: 'x y', b: 1 }, { 'X-Req': 2 });
              window.p2 = http.post('https://h.test/b', { a: 1 }, {}, { timeout: 3, responseType: 'json' });
              window.p3 = http.downloadFile('https://h.test/c', '/tmp/x.bin');`);
    await turn();
    const byAction = (action) => page.posted.find((c) => c[2] === action);
    const [get, post, download] = [byAction('get'), byAction('post'), byAction('downloadFile')];
    assert.equal(get[1], 'HalvaneHttpPlugin');
    assert.equal(get[2], 'get');
    assert.deepEqual(get[3].slice(0, 6), ['https://h.test/a?b=1&q=x%20y', { 'X-App': 'demo', 'X-Req': '2' }, 0, 7, false, 'text']);
    assert.equal(post[2], 'post');
    assert.deepEqual(post[3].slice(0, 8), ['https://h.test/b', { a: 1 }, 'json', { 'X-App': 'demo' }, 0, 3, false, 'json']);
    assert.equal(download[2], 'downloadFile');
    assert.deepEqual(download[3].slice(0, 6), ['https://h.test/c', { 'X-App': 'demo' }, '/tmp/x.bin', 0, 7, false]);
    // Every request id is distinct and is the promise's requestId.
    const ids = [get[3][6], post[3][8], download[3][6]];
    assert.equal(new Set(ids).size, 3);
    assert.deepEqual([page.run('p1.requestId'), page.run('p2.requestId'), page.run('p3.requestId')], ids);

    page.run('http.abort(p1.requestId)');
    assert.deepEqual(page.posted[3].slice(2), ['abort', [ids[0]]]);
  });

  it('shapes data by response type and rejects with the response record', async () => {
    const page = pageWithHttp();
    const results = {};
    page.window.keep = (name) => [(v) => { results[name] = { ok: v }; }, (e) => { results[name] = { fail: e }; }];
    page.run(`for (const type of ['text', 'json', 'arraybuffer', 'blob', 'badjson']) {
                http.get('https://h.test/', null, {}, { responseType: type === 'badjson' ? 'json' : type })
                  .then(...keep(type));
              }
              http.get('https://h.test/404').then(...keep('missing'));`);
    await turn();
    const deliver = (i, status, message) => page.deliver(page.posted[i][0], status, message);
    const record = (data) => ({ status: 200, url: 'https://h.test/', headers: { 'content-type': 'x/y' }, data });
    deliver(0, 1, record('{"a":1}'));
    deliver(1, 1, record('{"a":1}'));
    deliver(2, 1, record('AAH/'));
    deliver(3, 1, record('aGk='));
    deliver(4, 1, record('{oops'));
    deliver(5, 9, { status: 404, error: 'Not here' });
    await turn();
    assert.equal(results.text.ok.data, '{"a":1}');
    assert.deepEqual(JSON.parse(JSON.stringify(results.json.ok.data)), { a: 1 });
    assert.deepEqual([...new Uint8Array(results.arraybuffer.ok.data)], [0, 1, 255]);
    assert.equal(results.blob.ok.data.type, 'x/y');
    assert.equal(await results.blob.ok.data.text(), 'hi');
    assert.equal(results.badjson.fail.status, 200);
    assert.match(results.badjson.fail.error, /not JSON/);
    assert.deepEqual(JSON.parse(JSON.stringify(results.missing.fail)), { status: 404, error: 'Not here' });
  });

  it('sends FormData as the multipart record and bytes as an ArrayBuffer', async () => {
    const page = pageWithHttp();
    page.run(`const form = new FormData();
              form.append('field', 'välue');
              form.append('file', new Blob([new Uint8Array([1, 2, 3])], { type: 'image/png' }), 'p.png');
              http.post('https://h.test/m', form, {}, { serializer: 'multipart' });
              http.put('https://h.test/r', new Uint8Array([9, 8, 7]).subarray(1), {}, { serializer: 'raw' });`);
    for (let i = 0; i < 5 && page.posted.length < 2; i++) await turn();
    const multipart = page.posted.find((c) => c[2] === 'post')[3];
    assert.deepEqual(multipart[1], {
      buffers: [Buffer.from('välue').toString('base64'), 'AQID'],
      fileNames: [null, 'p.png'],
      names: ['field', 'file'],
      types: [null, 'image/png'],
    });
    assert.equal(multipart[2], 'multipart');
    const raw = page.posted.find((c) => c[2] === 'put')[3];
    assert.deepEqual(raw[1], { HLVType: 'ArrayBuffer', data: Buffer.from([8, 7]).toString('base64') });
  });
});

// Each call as apps write it, up to where the callbacks go: with ", ok, fail)"
// appended it calls back, with ")" it answers a promise. [name, call, action,
// the arguments before the request id].
const U = 'file:///data/a.png';
const forms = [
  ['get', `http.get('https://h.test/a', { q: 1 }, { 'X-R': 'r' }`, 'get',
    ['https://h.test/a?q=1', { 'X-R': 'r' }, 0, 60, true, 'text']],
  ['delete', `http.delete('https://h.test/a', null, null`, 'delete', ['https://h.test/a', {}, 0, 60, true, 'text']],
  ['head', `http.head('https://h.test/a', { b: 'x y' }, {}`, 'head', ['https://h.test/a?b=x%20y', {}, 0, 60, true, 'text']],
  ['options', `http.options('https://h.test/a', {}, {}`, 'options', ['https://h.test/a', {}, 0, 60, true, 'text']],
  ['post', `http.post('https://h.test/b', { a: 1 }, { 'X-P': '1' }`, 'post',
    ['https://h.test/b', { a: 1 }, 'urlencoded', { 'X-P': '1' }, 0, 60, true, 'text']],
  ['put', `http.put('https://h.test/b', { a: 2 }, {}`, 'put', ['https://h.test/b', { a: 2 }, 'urlencoded', {}, 0, 60, true, 'text']],
  ['patch', `http.patch('https://h.test/b', { a: 3 }, null`, 'patch',
    ['https://h.test/b', { a: 3 }, 'urlencoded', {}, 0, 60, true, 'text']],
  ['uploadFile', `http.uploadFile('https://h.test/u', { album: 'x' }, { 'X-U': '1' }, '${U}', 'pic'`, 'uploadFiles',
    ['https://h.test/u?album=x', { 'X-U': '1' }, [U], ['pic'], 0, 60, true, 'text']],
  ['uploadFile with lists', `http.uploadFile('https://h.test/u', null, null, ['${U}', 'file:///b'], ['pic', 'doc']`,
    'uploadFiles', ['https://h.test/u', {}, [U, 'file:///b'], ['pic', 'doc'], 0, 60, true, 'text']],
  ['downloadFile', `http.downloadFile('https://h.test/d', { v: 2 }, {}, '/data/a.bin'`, 'downloadFile',
    ['https://h.test/d?v=2', {}, '/data/a.bin', 0, 60, true]],
  ['sendRequest', `http.sendRequest('https://h.test/s', { method: 'put', data: { b: 2 }, serializer: 'json', timeout: 5 }`,
    'put', ['https://h.test/s', { b: 2 }, 'json', {}, 0, 5, true, 'text']],
  ['sendRequest upload of one file', `http.sendRequest('https://h.test/u', { method: 'upload', filePath: '${U}', name: 'pic' }`,
    'uploadFiles', ['https://h.test/u', {}, [U], ['pic'], 0, 60, true, 'text']],
  ['sendRequest upload by lists', `http.sendRequest('https://h.test/u', { method: 'upload', files: ['${U}'], names: ['pic'] }`,
    'uploadFiles', ['https://h.test/u', {}, [U], ['pic'], 0, 60, true, 'text']],
];

// Runs `script` in a page with `ok`/`fail` recording what they get.
function pageRunning(script) {
  const page = pageWithHttp();
  const got = [];
  page.window.ok = (response) => got.push(['ok', JSON.parse(JSON.stringify(response))]);
  page.window.fail = (error) => got.push(['fail', JSON.parse(JSON.stringify(error))]);
  page.run(`window.answer = ${script};`);
  return { page, got };
}
const RESPONSE = { status: 200, url: 'https://h.test/', headers: {}, data: 'done' };
const FAILURE = { status: 404, url: 'https://h.test/', headers: {}, error: 'Not here' };

describe('halvane.http calls with callbacks', () => {
  for (const [name, call, action, args] of forms) {
    it(`${name}: callbacks get the answer and the call answers the request id`, async () => {
      for (const [status, message, expected] of [[1, RESPONSE, ['ok', RESPONSE]], [9, FAILURE, ['fail', FAILURE]]]) {
        const { page, got } = pageRunning(`${call}, ok, fail)`);
        await turn();
        assert.equal(page.posted.length, 1);
        const [id, service, sentAction, sent] = page.posted[0];
        assert.deepEqual([service, sentAction, sent.slice(0, -1)], ['HalvaneHttpPlugin', action, args]);
        assert.equal(typeof page.run('answer'), 'string', 'not a promise');
        assert.equal(page.run('answer'), sent.at(-1), 'the request id abort() takes');
        page.deliver(id, status, message);
        await turn();
        assert.deepEqual(got, [expected]);
      }
    });

    it(`${name}: without callbacks answers a promise with the request id`, async () => {
      const { page } = pageRunning(`${call})`);
      await turn();
      const [id, , sentAction, sent] = page.posted[0];
      assert.deepEqual([sentAction, sent.slice(0, -1)], [action, args]);
      assert.equal(page.run('answer.requestId'), sent.at(-1));
      page.deliver(id, 1, RESPONSE);
      assert.deepEqual(JSON.parse(JSON.stringify(await page.run('answer'))), RESPONSE);
    });
  }

  it('takes a failure callback alone, a success callback alone, and reports a throwing callback', async () => {
    const { page, got } = pageRunning(`[
      http.get('https://h.test/1', null, null, null, fail),
      http.get('https://h.test/2', null, null, ok),
      http.post('https://h.test/3', {}, {}, function () { throw new Error('page bug'); }, fail)]`);
    await turn();
    const ids = page.posted.map((c) => c[0]);
    page.deliver(ids[0], 9, FAILURE);
    page.deliver(ids[1], 9, FAILURE);  // no failure callback: dropped, no unhandled rejection
    page.deliver(ids[2], 1, RESPONSE);
    await turn();
    assert.deepEqual(got, [['fail', FAILURE]], 'a throwing success callback does not call the failure callback');
    assert.deepEqual(page.errors.map((e) => e.message), ['page bug']);
    assert.ok(page.run('answer').every((id) => typeof id === 'string'));
  });

  it('keeps the promise forms it had: options in the fourth place, upload lists, download to a path', async () => {
    const { page } = pageRunning(`[
      http.get('https://h.test/g', null, {}, { timeout: 3, responseType: 'json' }),
      http.uploadFile('https://h.test/u', '${U}', 'pic', { 'X-U': '1' }, { timeout: 4 }),
      http.uploadFile('https://h.test/u', ['${U}', 'file:///b'], ['a', 'b']),
      http.downloadFile('https://h.test/d', '/data/a.bin', { 'X-D': '1' }, { followRedirect: false })]`);
    await turn();
    assert.deepEqual(page.posted.map((c) => [c[2], c[3].slice(0, -1)]), [
      ['get', ['https://h.test/g', {}, 0, 3, true, 'json']],
      ['uploadFiles', ['https://h.test/u', { 'X-U': '1' }, [U], ['pic'], 0, 4, true, 'text']],
      ['uploadFiles', ['https://h.test/u', {}, [U, 'file:///b'], ['a', 'b'], 0, 60, true, 'text']],
      ['downloadFile', ['https://h.test/d', { 'X-D': '1' }, '/data/a.bin', 0, 60, false]],
    ]);
    assert.ok(page.run('answer').every((p) => typeof p.then === 'function' && typeof p.requestId === 'string'));
  });

  it('calls back from abort and the trust and client-certificate modes', async () => {
    const { page, got } = pageRunning(`[
      http.abort('http-1', ok, fail),
      http.setServerTrustMode('pinned', ok, fail),
      http.setClientAuthMode('none', null, ok, fail),
      http.setClientAuthMode('none', ok, fail),
      http.setClientAuthMode('systemstore', ok, fail)]`);
    await turn();
    assert.deepEqual(page.posted.map((c) => [c[2], c[3]]), [
      ['abort', ['http-1']], ['setServerTrustMode', ['pinned']],
      ['setClientAuthMode', ['none', null, null, null]], ['setClientAuthMode', ['none', null, null, null]],
      ['setClientAuthMode', ['systemstore', null, null, null]],
    ]);
    assert.equal(page.run('answer.map(function (a) { return typeof a; }).join()'), Array(5).fill('undefined').join());
    page.posted.forEach((c, i) => page.deliver(c[0], i < 4 ? 1 : 9, i === 0 ? { aborted: true } : i < 4 ? null : 'not supported'));
    await turn();
    assert.deepEqual(got, [['ok', { aborted: true }], ['ok', null], ['ok', null], ['ok', null], ['fail', 'not supported']]);
  });
});

describe('halvane.http uploads without a file', () => {
  // [call, what the error names]
  const cases = [
    [`http.sendRequest('https://h.test/u', { method: 'upload' }`, /"filePath"/],
    [`http.sendRequest('https://h.test/u', { method: 'upload', files: [], names: [] }`, /"filePath"/],
    [`http.sendRequest('https://h.test/u', { method: 'upload', filePath: '${U}' }`, /"name".*missing/],
    [`http.sendRequest('https://h.test/u', { method: 'upload', files: ['${U}', 'file:///b'], names: ['a'] }`, /"name"/],
    [`http.uploadFile('https://h.test/u', {}, {}, null, 'pic'`, /"filePath"/],
    [`http.uploadFile('https://h.test/u', {}, {}, undefined, undefined`, /"filePath"/],
  ];
  for (const [call, names] of cases) {
    it(`fails at once, sending nothing: ${call})`, async () => {
      for (const tail of [', ok, fail)', ')']) {
        const { page, got } = pageRunning(`${call}${tail}`);
        if (tail === ')') page.run('answer.catch(fail)');
        await turn();
        assert.deepEqual(page.posted, [], 'no host call');
        assert.equal(got.length, 1);
        const [side, error] = got[0];
        assert.equal(side, 'fail');
        assert.deepEqual(Object.keys(error).sort(), ['error', 'status']);
        assert.equal(error.status, -1);
        assert.match(error.error, names);
      }
    });
  }
});

describe('halvane.http headers by host', () => {
  function pageWithHeaders() {
    const page = pageWithHttp();
    page.run(`http.setHeader('X-All', 'a');
              http.setHeader('X-Gone', 'g');
              http.setHeader('X-Gone', null);
              http.setHeader('API.test', 'X-Key', 'k');
              http.setHeader('api.test', 'x-all', 'mine');
              http.setHeader('api.test', 'X-Dropped', 'd');
              http.setHeader('api.test', 'x-dropped', null);
              http.setHeader('other.test', 'X-Other', 'o');`);
    return page;
  }

  it('answers the headers that apply to a host: every host\'s, the host\'s own winning', () => {
    const page = pageWithHeaders();
    const headers = (args) => JSON.parse(JSON.stringify(page.run(`http.getHeaders(${args})`)));
    assert.deepEqual(headers(''), { 'X-All': 'a' });
    assert.deepEqual(headers(`'*'`), { 'X-All': 'a' });
    assert.deepEqual(headers(`'api.test'`), { 'x-all': 'mine', 'X-Key': 'k' });
    assert.deepEqual(headers(`'Api.Test'`), { 'x-all': 'mine', 'X-Key': 'k' });
    assert.deepEqual(headers(`'other.test'`), { 'X-All': 'a', 'X-Other': 'o' });
    assert.deepEqual(headers(`'elsewhere.test'`), { 'X-All': 'a' });
  });

  // [url, the request's own headers, what is sent]
  const requests = [
    ['https://api.test/p', null, { 'x-all': 'mine', 'X-Key': 'k' }],
    ['https://API.test:8443/p?q=1', null, { 'x-all': 'mine', 'X-Key': 'k' }],
    ['https://user:pw@other.test/', {}, { 'X-All': 'a', 'X-Other': 'o' }],
    ['https://elsewhere.test/', { 'x-ALL': 'own' }, { 'x-ALL': 'own' }],
    ['https://api.test.evil.test/', null, { 'X-All': 'a' }],
    ['https://api.test/', { 'X-Key': 'own', 'X-New': 'n' }, { 'x-all': 'mine', 'X-Key': 'own', 'X-New': 'n' }],
  ];
  for (const [url, own, sent] of requests) {
    it(`sends the headers for the host of ${url}${own ? ' with its own' : ''}`, async () => {
      const page = pageWithHeaders();
      page.window.own = own;
      page.run(`http.get('${url}', null, own); http.post('${url}', {}, own, function () {});
                http.sendRequest('${url}', { method: 'download', filePath: '/data/x', headers: own });`);
      await turn();
      // post sends after its body is ready: compare by action.
      const byAction = Object.fromEntries(page.posted.map((c) => [c[2], c[2] === 'post' ? c[3][3] : c[3][1]]));
      assert.deepEqual(byAction, { get: sent, post: sent, downloadFile: sent });
    });
  }
});
