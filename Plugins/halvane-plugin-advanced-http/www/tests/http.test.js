'use strict';
// halvane.http on the page: module defaults in the argument lists, request
// ids for abort, answers shaped by response type, FormData as multipart.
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
