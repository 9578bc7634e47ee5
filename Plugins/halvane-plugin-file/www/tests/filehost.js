'use strict';
// A page with halvane.js and the file-API module, and a scripted "File"
// service behind its channel: every command is recorded and answered in a
// later turn by `answer(action, args)`, which returns [status, message] or
// `undefined` to hold the command until the test releases it.
const fs = require('node:fs');
const path = require('node:path');
const { createPage } = require('../../../../HalvaneLib/www/tests/harness');

const MODULE = fs.readFileSync(path.join(__dirname, '..', 'fileapi.js'), 'utf8');

const OK = 1;
const IO = 6;
const bin = (bytes) => ({ HLVType: 'ArrayBuffer', data: Buffer.from(bytes).toString('base64') });
const unbin = (arg) => (arg && arg.HLVType === 'ArrayBuffer' ? Buffer.from(arg.data, 'base64') : arg);

// A file system held in memory, answering the few actions readers and
// writers use the way the host does (a write cuts the file at its position,
// then appends).
function memoryFiles(files = {}) {
  const store = new Map(Object.entries(files).map(([k, v]) => [k, Buffer.from(v)]));
  const answer = (action, args) => {
    const [url] = args;
    switch (action) {
      case 'getFileMetadata':
        if (!store.has(url)) return [IO, 1];
        return [OK, { size: store.get(url).length, name: url.split('/').pop(), type: 'text/plain',
                      fullPath: url, lastModifiedDate: 1000 }];
      case 'readAsArrayBuffer': {
        if (!store.has(url)) return [IO, 1];
        const data = store.get(url);
        const [, start, end] = args;
        return [OK, bin(end < 0 || end < start ? data.subarray(start) : data.subarray(start, end))];
      }
      case 'write': {
        const [, data, position] = args;
        const old = store.get(url) || Buffer.alloc(0);
        const bytes = typeof data === 'string' ? Buffer.from(data) : unbin(data);
        store.set(url, Buffer.concat([old.subarray(0, position), Buffer.alloc(Math.max(position - old.length, 0)), bytes]));
        return [OK, bytes.length];
      }
      case 'truncate': {
        const old = store.get(url) || Buffer.alloc(0);
        const n = args[1];
        store.set(url, Buffer.concat([old.subarray(0, n), Buffer.alloc(Math.max(n - old.length, 0))]));
        return [OK, n];
      }
      default:
        return [9, `no scripted answer for ${action}`];
    }
  };
  return { store, answer };
}

/**
 * page.run(...)   runs page script; `api` is the module's exports
 * host.calls      [action, args] of every command, binary args decoded to Buffers
 * host.held       commands held back: { action, args, release(status, message) }
 * host.turn()     waits until every answer scheduled so far has been delivered
 */
function fileHost(answer, { nativeFileReader, chunkSize } = {}) {
  const page = createPage();
  const host = { calls: [], held: [] };
  let pending = Promise.resolve();
  let delivered = 0;
  page.window.webkit.messageHandlers.halvane.postMessage = (body) => {
    const [id, service, action, rawArgs] = JSON.parse(JSON.stringify(body));
    if (service !== 'File') throw new Error(`unexpected service ${service}`);
    const args = rawArgs.map(unbin);
    host.calls.push([action, args]);
    const deliver = (status, message) => { delivered++; page.deliver(id, status, message); };
    const reply = answer(action, rawArgs);
    if (reply === undefined) {
      host.held.push({ action, args, rawArgs, release: (s, m) => deliver(s, m) });
      return;
    }
    pending = pending.then(() => new Promise((r) => setImmediate(r))).then(() => deliver(...reply));
  };
  Object.assign(page.window, { TextEncoder, TextDecoder, Blob, Uint8Array });
  if (nativeFileReader) page.window.FileReader = nativeFileReader;
  page.run(MODULE);
  const api = page.run(`halvane.require('halvane-plugin-file.FileApi')`);
  if (chunkSize) api.chunkSize = chunkSize;
  // Settled when three rounds in a row brought no new command and no answer.
  host.turn = async () => {
    let last = '';
    for (let quiet = 0; quiet < 3;) {
      await pending;
      await new Promise((r) => setTimeout(r, 0));
      const now = `${host.calls.length}:${delivered}`;
      quiet = now === last ? quiet + 1 : 0;
      last = now;
    }
  };
  return { page, api, host, window: page.window };
}

// Records the events an object fires (handlers and listeners), with a
// snapshot of fields of the target at that moment.
function recordEvents(target, types, fields = []) {
  const seen = [];
  for (const type of types) {
    target['on' + type] = (event) => {
      const snap = { type: event.type, loaded: event.loaded, total: event.total, target: event.target === target };
      for (const f of fields) snap[f] = target[f];
      seen.push(snap);
    };
  }
  return seen;
}

module.exports = { fileHost, memoryFiles, recordEvents, bin, OK, IO };
