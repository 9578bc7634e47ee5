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

// The browser's FileReader as the module meets it in a web view, small but
// with the shape that matters: an EventTarget whose readyState, result and
// error are getters of the prototype (they throw for anything but a reader),
// on<type> handlers that keep the place of their first assignment, read
// methods that check their receiver and argument and throw an
// InvalidStateError DOMException while loading, ProgressEvents, and abort()
// firing abort and loadend at once. Text follows the label (a BOM wins, an
// unknown label reads as UTF-8); data URLs use the Blob's type.
function browserFileReader() {
  const LOADING = 1;
  const DONE = 2;
  const TYPES = ['loadstart', 'progress', 'load', 'abort', 'error', 'loadend'];
  const states = new WeakMap();
  class ProgressEvent extends Event {
    constructor(type, init = {}) {
      super(type);
      Object.defineProperties(this, {
        lengthComputable: { value: !!init.lengthComputable }, loaded: { value: init.loaded || 0 }, total: { value: init.total || 0 },
      });
    }
  }
  const fire = (reader, type, loaded, total) =>
    reader.dispatchEvent(new ProgressEvent(type, { lengthComputable: true, loaded, total }));
  function stateOf(reader, what) {
    const state = states.get(reader);
    if (!state) throw new TypeError(`${what} can only be used on instances of FileReader`);
    return state;
  }
  function decode(bytes, label) {
    const boms = [['utf-8', [0xef, 0xbb, 0xbf]], ['utf-16le', [0xff, 0xfe]], ['utf-16be', [0xfe, 0xff]]];
    for (const [encoding, bom] of boms) {
      if (bom.every((b, i) => bytes[i] === b)) return new TextDecoder(encoding).decode(bytes.subarray(bom.length));
    }
    try {
      return new TextDecoder(label === undefined ? 'utf-8' : String(label)).decode(bytes);
    } catch {
      return new TextDecoder('utf-8').decode(bytes);
    }
  }
  const convert = {
    arraybuffer: (bytes) => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length),
    binarystring: (bytes) => Buffer.from(bytes).toString('latin1'),
    text: (bytes, blob, label) => decode(bytes, label),
    dataurl: (bytes, blob) => `data:${blob.type || 'application/octet-stream'};base64,${Buffer.from(bytes).toString('base64')}`,
  };
  function start(reader, method, kind, args) {
    const state = stateOf(reader, `FileReader.${method}`);
    if (args.length < 1) throw new TypeError('Not enough arguments');
    const [blob, label] = args;
    if (!(blob instanceof Blob)) throw new TypeError(`Argument 1 ('blob') to FileReader.${method} must be an instance of Blob`);
    if (state.readyState === LOADING) throw new DOMException('The object is in an invalid state.', 'InvalidStateError');
    const token = ++state.token;
    Object.assign(state, { readyState: LOADING, result: null, error: null });
    setTimeout(async () => {
      if (state.token !== token) return;
      fire(reader, 'loadstart', 0, blob.size);
      const bytes = new Uint8Array(await blob.arrayBuffer());
      if (state.token !== token) return;
      if (bytes.length) fire(reader, 'progress', bytes.length, blob.size);
      Object.assign(state, { readyState: DONE, result: convert[kind](bytes, blob, label) });
      fire(reader, 'load', bytes.length, blob.size);
      fire(reader, 'loadend', bytes.length, blob.size);
    });
  }
  class FileReader extends EventTarget {
    constructor() {
      super();
      states.set(this, { readyState: 0, result: null, error: null, token: 0, handlers: {} });
    }
    get readyState() { return stateOf(this, 'The FileReader.readyState getter').readyState; }
    get result() { return stateOf(this, 'The FileReader.result getter').result; }
    get error() { return stateOf(this, 'The FileReader.error getter').error; }
    readAsArrayBuffer(blob) { start(this, 'readAsArrayBuffer', 'arraybuffer', arguments); }
    readAsBinaryString(blob) { start(this, 'readAsBinaryString', 'binarystring', arguments); }
    readAsText(blob) { start(this, 'readAsText', 'text', arguments); }
    readAsDataURL(blob) { start(this, 'readAsDataURL', 'dataurl', arguments); }
    abort() {
      const state = stateOf(this, 'FileReader.abort');
      if (state.readyState !== LOADING) return;
      state.token++;
      Object.assign(state, { readyState: DONE, result: null, error: new DOMException('The operation was aborted.', 'AbortError') });
      fire(this, 'abort', 0, 0);
      fire(this, 'loadend', 0, 0);
    }
  }
  for (const type of TYPES) {
    Object.defineProperty(FileReader.prototype, 'on' + type, {
      get() { const h = stateOf(this, `The FileReader.on${type} getter`).handlers[type]; return h ? h.fn : null; },
      set(fn) {
        const handlers = stateOf(this, `The FileReader.on${type} setter`).handlers;
        if (typeof fn !== 'function' && !(fn && typeof fn === 'object')) fn = null;
        if (handlers[type] && fn) { handlers[type].fn = fn; return; }
        if (handlers[type]) this.removeEventListener(type, handlers[type].listener);
        handlers[type] = null;
        if (!fn) return;
        const handler = { fn, listener: (e) => (typeof handler.fn === 'function' ? handler.fn.call(this, e) : undefined) };
        handlers[type] = handler;
        this.addEventListener(type, handler.listener);
      },
      enumerable: true, configurable: true,
    });
  }
  ['EMPTY', 'LOADING', 'DONE'].forEach((name, value) => {
    for (const o of [FileReader, FileReader.prototype]) {
      Object.defineProperty(o, name, { value, enumerable: true });
    }
  });
  return { FileReader, ProgressEvent };
}

// What the host answers requestAllPaths with on the desktop.
const FOLDER_URLS = {
  applicationDirectory: 'file:///opt/app/',
  applicationStorageDirectory: 'file:///data/',
  dataDirectory: 'file:///data/Library/NoCloud/',
  syncedDataDirectory: 'file:///data/Library/Cloud/',
  documentsDirectory: 'file:///data/Documents/',
  cacheDirectory: 'file:///data/Library/Caches/',
  tempDirectory: 'file:///data/tmp/',
};

/**
 * page.run(...)   runs page script; `api` is the module's exports
 * host.calls      [action, args] of every command, binary args decoded to Buffers,
 *                 except the module's start-up requestAllPaths: that one is
 *                 answered with FOLDER_URLS (folders.test.js tests it)
 * host.held       commands held back: { action, args, release(status, message) }
 * host.turn()     waits until every answer scheduled so far has been delivered
 * beforeModule(window) runs before the module loads (to watch the browser's reader)
 */
function fileHost(answer, { chunkSize, beforeModule } = {}) {
  const page = createPage();
  const host = { calls: [], held: [] };
  let pending = Promise.resolve();
  let delivered = 0;
  page.window.webkit.messageHandlers.halvane.postMessage = (body) => {
    const [id, service, action, rawArgs] = JSON.parse(JSON.stringify(body));
    if (service !== 'File') throw new Error(`unexpected service ${service}`);
    const args = rawArgs.map(unbin);
    const deliver = (status, message) => { delivered++; page.deliver(id, status, message); };
    if (action === 'requestAllPaths') {
      pending = pending.then(() => new Promise((r) => setImmediate(r))).then(() => deliver(OK, FOLDER_URLS));
      return;
    }
    host.calls.push([action, args]);
    const reply = answer(action, rawArgs);
    if (reply === undefined) {
      host.held.push({ action, args, rawArgs, release: (s, m) => deliver(s, m) });
      return;
    }
    pending = pending.then(() => new Promise((r) => setImmediate(r))).then(() => deliver(...reply));
  };
  Object.assign(page.window, { TextEncoder, TextDecoder, Blob, Uint8Array, EventTarget, DOMException },
    browserFileReader());
  if (beforeModule) beforeModule(page.window);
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
