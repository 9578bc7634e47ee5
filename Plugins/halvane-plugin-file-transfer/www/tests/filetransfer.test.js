'use strict';
// FileTransfer on the page: the argument lists the host gets, progress to
// onprogress only, answers shaped into FileUploadResult / FileTransferError,
// each instance its own id for abort.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createPage } = require('../../../../HalvaneLib/www/tests/harness');

const MODULE = fs.readFileSync(path.join(__dirname, '..', 'filetransfer.js'), 'utf8');

function pageWithTransfers() {
  const page = createPage();
  page.run(MODULE);
  page.run('halvane.require("halvane-plugin-file-transfer.FileTransfer"); window.log = [];');
  return page;
}
const OK = 1, ERROR = 9;

describe('FileTransfer', () => {
  it('uploads with the defaults in their positions and its own id', () => {
    const page = pageWithTransfers();
    page.run(`window.a = new FileTransfer(); window.b = new FileTransfer();
              a.upload('/f.jpg', 'https://h.test/up');
              b.upload('/g.txt', 'https://h.test/up', null, null,
                       { fileKey: 'doc', fileName: 'g.txt', mimeType: 'text/plain', params: { x: 1 },
                         headers: { 'X-A': 'b' }, chunkedMode: false, httpMethod: 'put' }, true);`);
    const [first, second] = page.posted.slice(-2);
    assert.equal(first[1], 'FileTransfer');
    assert.equal(first[2], 'upload');
    assert.deepEqual(first[3], ['/f.jpg', 'https://h.test/up', null, null, null, null, false, true, null, first[3][9], 'POST']);
    assert.deepEqual(second[3], ['/g.txt', 'https://h.test/up', 'doc', 'g.txt', 'text/plain', { x: 1 }, true, false,
      { 'X-A': 'b' }, second[3][9], 'PUT']);
    assert.notEqual(first[3][9], second[3][9]);
  });

  it('hands progress to onprogress and the result to success once', () => {
    const page = pageWithTransfers();
    page.run(`window.t = new FileTransfer();
              t.onprogress = (e) => log.push(['progress', e.lengthComputable, e.loaded, e.total, e.target === t]);
              t.upload('/f', 'https://h.test/up', (r) => log.push(['ok', r instanceof FileUploadResult, r.bytesSent,
                       r.responseCode, r.response, r.headers]), (e) => log.push(['error', e]));`);
    const id = page.lastId();
    page.deliver(id, OK, { lengthComputable: true, loaded: 5, total: 10 }, 1);
    page.deliver(id, OK, { response: 'done', headers: { A: 'b' }, bytesSent: 10, responseCode: 200 });
    assert.deepEqual(JSON.parse(page.run('JSON.stringify(log)')), [
      ['progress', true, 5, 10, true], ['ok', true, 10, 200, 'done', { A: 'b' }]]);
  });

  it('gives ids that do not repeat across the pages of one app', () => {
    // Two pages of the app (the main page and a pop-up), each with its first transfer.
    const ids = [pageWithTransfers(), pageWithTransfers()].map((page) => {
      page.run(`window.t = new FileTransfer(); window.u = new FileTransfer();
                t.download('https://h.test/f', '/a'); u.download('https://h.test/g', '/b');`);
      return page.posted.filter((p) => p[2] === 'download').map((p) => p[3][3]);
    });
    const all = ids.flat();
    assert.equal(new Set(all).size, 4, JSON.stringify(all));
    for (const id of all) assert.match(id, /^[0-9a-f]{16}-\d+$/);
  });

  it('downloads, fails with a FileTransferError and aborts by its id', () => {
    const page = pageWithTransfers();
    page.run(`window.t = new FileTransfer();
              t.download('https://h.test/f', 'hlvfile://localhost/persistent/f', (entry) => log.push(['ok', entry.fullPath]),
                         (e) => log.push(['error', e instanceof FileTransferError, e.code, e.http_status, e.body]),
                         false, { headers: { 'X-T': 1 } });`);
    const download = page.posted[page.posted.length - 1];
    assert.deepEqual(download[3], ['https://h.test/f', 'hlvfile://localhost/persistent/f', false, download[3][3], { 'X-T': 1 }]);
    page.run('t.abort();');
    const abort = page.posted[page.posted.length - 1];
    assert.equal(abort[2], 'abort');
    assert.deepEqual(abort[3], [download[3][3]]);
    page.deliver(download[0], ERROR, { code: 4, source: 'https://h.test/f', target: 'x' });
    page.run(`t.download('https://h.test/g', '/x', (entry) => log.push(['ok', entry.fullPath]));`);
    page.deliver(page.lastId(), OK, { isFile: true, isDirectory: false, name: 'x', fullPath: '/x',
                                       filesystemName: 'persistent', nativeURL: 'file:///x' });
    assert.deepEqual(JSON.parse(page.run('JSON.stringify(log)')), [['error', true, 4, null, null], ['ok', '/x']]);
    assert.equal(page.run('FileTransferError.NOT_MODIFIED_ERR'), 5);
  });
});
