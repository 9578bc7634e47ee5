// FileReader with and without fileapi.js in the real web view. One page reads
// Blobs and Files in every way a page does (encodings, data URLs, array
// buffers, binary strings, empty and large data, abort in each state, reads
// twice and while busy, listeners of every kind) and logs what it sees; it
// runs once with the browser's reader alone and once with the module loaded,
// and the two logs must be equal. With the module, the same cases run again
// on Files of entries (read through the host), which must show what a Blob of
// the same bytes shows, apart from isTrusted.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeApp, runApp, sourceDir } from '../../../../tests/e2e/harness.mjs';

const LARGE = 5 * 1024 * 1024;

// Runs in the page: every case, in order, each logged as one REPORT line
// `CASE <mode> <name> <json>`, mode "blob" (Blobs and Files of the page) or
// "entry" (the same case on Files of entries, only with the module).
function pageMain(LARGE) {
  'use strict';
  const SETTLE_MS = 40;
  const TYPES = ['loadstart', 'progress', 'load', 'error', 'abort', 'loadend'];
  const TEXT = 'h\u00e9llo w\u00f6rld \u20ac \ud83d\ude00 \u2713';
  const utf8 = (s) => Array.from(new TextEncoder().encode(s));
  const utf16 = (s, bigEndian) => {
    const out = [];
    for (let i = 0; i < s.length; i++) {
      const c = s.charCodeAt(i);
      if (bigEndian) out.push(c >> 8, c & 255); else out.push(c & 255, c >> 8);
    }
    return out;
  };
  const range = (from, to) => Array.from({ length: to - from }, (_, i) => from + i);
  const BOM8 = [0xef, 0xbb, 0xbf];
  // 0x80..0xff differ between windows-1252 and a plain latin-1 reading of 0x80..0x9f.
  const HIGH = [0x61, 0x62, 0x63].concat(range(0x80, 0x100));
  const PNG = Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAIAAAA2iEnWAAAAEElEQVR4nGP4z8AARAwoFABE0AX7pM/egAAAAABJRU5ErkJggg=='),
    (c) => c.charCodeAt(0));
  function pattern(size) {
    const out = new Uint8Array(size);
    let x = 2463534242;
    for (let i = 0; i < size; i++) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; out[i] = x & 255; }
    return out;
  }
  const BIG = pattern(LARGE);
  const BIG_TEXT = Array.from(BIG, (b) => 0x20 + (b % 95));

  const windowErrors = [];
  window.addEventListener('error', (e) => { windowErrors.push(e.message); e.preventDefault(); });

  // Short, ASCII-only summaries of what a reader holds.
  function hash(at, n) {
    let h = 2166136261;
    for (let i = 0; i < n; i++) { h ^= at(i); h = Math.imul(h, 16777619) >>> 0; }
    return h;
  }
  function summary(v) {
    if (v === null) return null;
    if (v === undefined) return 'undefined';
    if (typeof v === 'string') {
      return v.length <= 400 ? v : { chars: v.length, head: v.slice(0, 48), hash: hash((i) => v.charCodeAt(i), v.length) };
    }
    if (v instanceof ArrayBuffer) {
      const b = new Uint8Array(v);
      return { bytes: b.length, head: Array.from(b.subarray(0, 24)), hash: hash((i) => b[i], b.length) };
    }
    return { other: Object.prototype.toString.call(v) };
  }
  function errorOf(e) {
    if (e === null) return null;
    if (e === undefined) return 'undefined';
    return { cls: e.constructor ? e.constructor.name : null, dom: e instanceof DOMException,
      isError: e instanceof Error, name: e.name, code: e.code, message: e.message };
  }
  const stateOf = (r) => ({ rs: r.readyState, result: summary(r.result), error: errorOf(r.error) });

  function recorder() {
    const log = [];
    const seen = new Map();  // reader -> { ends, last }
    const rec = {
      log,
      push(entry) {
        // Consecutive progress events are one entry (the last one), with
        // whether `loaded` never went down: how many there are is the loader's
        // business.
        const last = log[log.length - 1];
        if (entry.ev === 'progress') {
          const merge = last && last.ev === 'progress';
          entry.rising = merge ? last.rising && entry.loaded >= last.loaded : true;
          if (merge) { log[log.length - 1] = entry; return; }
        }
        log.push(entry);
      },
      note(what) { rec.push({ note: what }); },
      state(at, r) { rec.push({ at, ...stateOf(r) }); },
      call(at, r, fn) {
        let threw = null;
        try { fn(); } catch (e) { threw = errorOf(e); }
        rec.push({ at, threw, ...stateOf(r) });
      },
      // Logs every event of `r`, with the reader's state at that moment;
      // hooks[type] runs after the entry is logged.
      watch(r, hooks = {}) {
        const info = { ends: 0, last: performance.now() };
        seen.set(r, info);
        for (const type of TYPES) {
          r.addEventListener(type, function (e) {
            info.last = performance.now();
            if (type === 'loadend') info.ends++;
            // How much the browser has loaded when loadstart is dispatched
            // depends on its loading thread: only that it is within the total
            // is logged.
            const loaded = type === 'loadstart' && e.loaded >= 0 && e.loaded <= e.total ? 'within total' : e.loaded;
            rec.push({ ev: e.type, cls: e.constructor.name, progress: e instanceof ProgressEvent,
              computable: e.lengthComputable, loaded, total: e.total,
              target: e.target === r, current: e.currentTarget === r, self: this === r,
              phase: e.eventPhase, bubbles: e.bubbles, cancelable: e.cancelable, trusted: e.isTrusted,
              path: e.composedPath().length, ...stateOf(r) });
            if (hooks[type]) hooks[type](e);
          });
        }
      },
      // Settles once `r` has had `ends` loadends, is not loading and has been
      // quiet for a while.
      idle(r, ends = 1) {
        const info = seen.get(r);
        const started = performance.now();
        return new Promise((resolve) => {
          (function poll() {
            const now = performance.now();
            if (info.ends >= ends && r.readyState !== 1 && now - info.last >= SETTLE_MS) return resolve();
            if (now - started > 20000) { rec.note('timed out'); return resolve(); }
            setTimeout(poll, 10);
          })();
        });
      },
      quiet() { return new Promise((resolve) => setTimeout(resolve, SETTLE_MS)); },
    };
    return rec;
  }

  const args = (src, label) => (label === undefined ? [src] : [src, label]);
  const once = (fn) => { let done = false; return (e) => { if (!done) { done = true; fn(e); } }; };

  // One read from start to end, with the state right after the call and in
  // the microtask after it.
  async function readCase(make, rec, { method, bytes, type, label }) {
    const src = await make(bytes, type);
    const r = new FileReader();
    rec.watch(r);
    rec.call(method, r, () => r[method](...args(src, label)));
    Promise.resolve().then(() => rec.state('microtask', r));
    await rec.idle(r);
    rec.state('after', r);
    rec.push({ sameResult: r.result === r.result });
  }

  const cases = [];
  // entry: the case also runs on Files of entries (its type has an extension
  // the host knows, or it reads no data URL).
  const add = (name, run, entry = true) => cases.push({ name, run, entry });

  // --- Formats
  const formats = [
    ['text-utf8', 'readAsText', utf8(TEXT), 'text/plain'],
    ['text-utf8-label', 'readAsText', utf8(TEXT), '', 'UTF-8'],
    ['text-utf8-bom', 'readAsText', BOM8.concat(utf8(TEXT)), 'text/plain'],
    ['text-utf8-bom-label-1252', 'readAsText', BOM8.concat(utf8(TEXT)), 'text/plain', 'windows-1252'],
    ['text-utf16le-bom', 'readAsText', [0xff, 0xfe].concat(utf16(TEXT)), 'text/plain'],
    ['text-utf16le-bom-label', 'readAsText', [0xff, 0xfe].concat(utf16(TEXT)), 'text/plain', 'utf-16le'],
    ['text-utf16le-label', 'readAsText', utf16(TEXT), 'text/plain', 'utf-16le'],
    ['text-utf16-label', 'readAsText', utf16(TEXT), 'text/plain', 'utf-16'],
    ['text-utf16le-unlabelled', 'readAsText', utf16(TEXT), 'text/plain'],
    ['text-utf16be-bom', 'readAsText', [0xfe, 0xff].concat(utf16(TEXT, true)), 'text/plain'],
    ['text-utf16be-label', 'readAsText', utf16(TEXT, true), 'text/plain', 'utf-16be'],
    ['text-windows-1252', 'readAsText', HIGH, 'text/plain', 'windows-1252'],
    ['text-latin1', 'readAsText', HIGH, 'text/plain', 'latin1'],
    ['text-iso-8859-1', 'readAsText', HIGH, 'text/plain', ' ISO-8859-1 '],
    ['text-iso-8859-15', 'readAsText', HIGH, 'text/plain', 'iso-8859-15'],
    ['text-charset-in-type', 'readAsText', HIGH, 'text/plain;charset=windows-1252'],
    ['text-unknown-label', 'readAsText', utf8(TEXT), 'text/plain', 'no-such-charset'],
    ['text-unknown-label-charset-in-type', 'readAsText', HIGH, 'text/plain;charset=windows-1252', 'no-such-charset'],
    ['text-replacement-label', 'readAsText', utf8(TEXT), 'text/plain', 'iso-2022-kr'],
    ['text-invalid-utf8', 'readAsText', [0x61, 0xff, 0xc3, 0x28, 0xe2, 0x82, 0x41, 0xf0, 0x9f, 0x98], 'text/plain'],
    ['text-empty', 'readAsText', [], 'text/plain'],
    ['text-nul-and-controls', 'readAsText', [0, 1, 9, 10, 13, 0x1b, 0x7f, 0x41], 'text/plain'],
    ['dataurl-empty', 'readAsDataURL', [], ''],
    ['dataurl-empty-typed', 'readAsDataURL', [], 'text/plain'],
    ['dataurl-text', 'readAsDataURL', utf8(TEXT), 'text/plain'],
    ['dataurl-type-parameters', 'readAsDataURL', utf8(TEXT), 'text/plain;charset=utf-8'],
    ['dataurl-type-spaced-parameters', 'readAsDataURL', [1, 2, 3], 'application/x-thing; a=b; c="d e"'],
    ['dataurl-type-upper-case', 'readAsDataURL', [1, 2, 3], 'Text/HTML'],
    ['dataurl-no-type', 'readAsDataURL', range(0, 256), ''],
    ['dataurl-png', 'readAsDataURL', PNG, 'image/png'],
    ['dataurl-csv', 'readAsDataURL', utf8('a,b\n1,2\n'), 'text/csv'],
    ['dataurl-one-two-three-bytes', 'readAsDataURL', [0xfb, 0xff], 'text/plain'],
    ['arraybuffer-all-bytes', 'readAsArrayBuffer', range(0, 256), ''],
    ['arraybuffer-empty', 'readAsArrayBuffer', [], ''],
    ['binarystring-all-bytes', 'readAsBinaryString', range(0, 256), ''],
    ['binarystring-empty', 'readAsBinaryString', [], ''],
    ['large-arraybuffer', 'readAsArrayBuffer', BIG, ''],
    ['large-text', 'readAsText', BIG_TEXT, 'text/plain'],
    ['large-binarystring', 'readAsBinaryString', BIG, ''],
    ['large-dataurl', 'readAsDataURL', BIG, 'image/png'],
  ];
  const ENTRY_TYPES = ['', 'text/plain', 'image/png', 'text/csv'];
  for (const [name, method, bytes, type, label] of formats) {
    const entry = ENTRY_TYPES.includes(type) && !(type === '' && method === 'readAsDataURL');
    add(name, (make, rec) => readCase(make, rec, { method, bytes, type, label }), entry);
  }

  // Files made by the page, and slices.
  const fileCases = [
    ['file-text', 'readAsText', () => new File([TEXT], 'note.txt', { type: 'text/plain', lastModified: 5 })],
    ['file-dataurl', 'readAsDataURL', () => new File([TEXT], 'table.csv', { type: 'text/csv' })],
    ['file-dataurl-no-type', 'readAsDataURL', () => new File([new Uint8Array([1, 2, 3, 250])], 'x.bin')],
    ['file-arraybuffer', 'readAsArrayBuffer', () => new File([new Uint8Array([9, 8, 7]), 'ab'], 'x')],
    ['file-binarystring', 'readAsBinaryString', () => new File([new Uint8Array(HIGH)], 'high', { type: 'text/plain' })],
    ['file-of-blobs', 'readAsText', () => new File([new Blob(['a\u00e9']), new Blob([new Uint8Array([0xe2, 0x82])]), new Uint8Array([0xac])], 'parts')],
    ['slice-dataurl', 'readAsDataURL', () => new Blob(['abcdefghij'], { type: 'text/plain' }).slice(3, -2, 'text/x-piece')],
    ['slice-keeps-no-type', 'readAsDataURL', () => new Blob(['abcdefghij'], { type: 'text/plain' }).slice(1, 4)],
    ['slice-of-file-text', 'readAsText', () => new File([TEXT], 'n.txt').slice(1, 9)],
    ['slice-empty', 'readAsArrayBuffer', () => new Blob(['abc']).slice(2, 1)],
  ];
  for (const [name, method, makeFile] of fileCases) {
    add(name, async (make, rec) => {
      const r = new FileReader();
      rec.watch(r);
      rec.call(method, r, () => r[method](makeFile()));
      await rec.idle(r);
      rec.state('after', r);
    }, false);
  }
  // Slices of what `make` gives (Blobs, or Files of entries).
  const slices = [
    ['slice-range-text', [2, 9]], ['slice-negative', [-6, -1]], ['slice-past-end', [3, 1000]],
    ['slice-reversed', [5, 2]], ['slice-slice', [1, 12], [2, 6]],
  ];
  for (const [name, first, second] of slices) {
    add(name, async (make, rec) => {
      let piece = (await make(utf8(TEXT), 'text/plain')).slice(...first);
      if (second) piece = piece.slice(...second);
      const r = new FileReader();
      rec.watch(r);
      rec.call('readAsText', r, () => r.readAsText(piece));
      await rec.idle(r);
      rec.push({ size: piece.size });
    });
  }

  // --- abort() in each state
  add('abort-empty', async (make, rec) => {
    const r = new FileReader();
    rec.watch(r);
    rec.call('abort', r, () => r.abort());
    await rec.quiet();
    rec.state('later', r);
  }, false);
  add('abort-loading-then-read-again', async (make, rec) => {
    const src = await make(utf8(TEXT), 'text/plain');
    const r = new FileReader();
    rec.watch(r);
    r.readAsText(src);
    rec.call('abort', r, () => r.abort());
    rec.note('after abort');
    await rec.idle(r);
    rec.call('readAsArrayBuffer', r, () => r.readAsArrayBuffer(src));
    await rec.idle(r, 2);
    rec.state('after', r);
  });
  add('abort-twice', async (make, rec) => {
    const src = await make([1, 2, 3], 'image/png');
    const r = new FileReader();
    rec.watch(r);
    r.readAsDataURL(src);
    rec.call('abort', r, () => r.abort());
    rec.call('abort again', r, () => r.abort());
    await rec.idle(r);
  });
  // In progress: the only progress of a small read comes once all data is in.
  for (const type of ['loadstart', 'progress', 'load', 'loadend']) {
    add(`abort-in-${type}`, async (make, rec) => {
      const src = await make(utf8(TEXT), 'text/plain');
      const r = new FileReader();
      rec.watch(r, { [type]: once(() => { rec.call(`abort in ${type}`, r, () => r.abort()); rec.note('abort returned'); }) });
      r.readAsArrayBuffer(src);
      await rec.idle(r);
      rec.state('after', r);
    });
  }
  add('abort-done', async (make, rec) => {
    const src = await make(utf8(TEXT), 'text/plain');
    const r = new FileReader();
    rec.watch(r);
    r.readAsText(src);
    await rec.idle(r);
    rec.call('abort', r, () => r.abort());
    await rec.quiet();
    rec.state('later', r);
  });
  add('read-in-abort', async (make, rec) => {
    const src = await make(utf8(TEXT), 'text/plain');
    const r = new FileReader();
    rec.watch(r, { abort: once(() => rec.call('read in abort', r, () => r.readAsDataURL(src))) });
    r.readAsText(src);
    r.abort();
    await rec.idle(r);
    rec.state('after', r);
  });

  // --- Reading twice, and while busy
  add('read-twice', async (make, rec) => {
    const src = await make(utf8(TEXT), 'text/plain');
    const r = new FileReader();
    rec.watch(r);
    r.readAsText(src);
    await rec.idle(r);
    rec.call('readAsArrayBuffer', r, () => r.readAsArrayBuffer(src));
    rec.note('sync');
    await rec.idle(r, 2);
    rec.call('readAsBinaryString of a slice', r, () => r.readAsBinaryString(src.slice(0, 3)));
    await rec.idle(r, 3);
    rec.state('after', r);
  });
  for (const method of ['readAsText', 'readAsDataURL', 'readAsArrayBuffer', 'readAsBinaryString']) {
    add(`busy-${method}`, async (make, rec) => {
      const src = await make(utf8(TEXT), 'text/plain');
      const r = new FileReader();
      rec.watch(r);
      r.readAsText(src);
      rec.call(`then ${method}`, r, () => r[method](src));
      await rec.idle(r);
      rec.state('after', r);
    });
  }
  for (const type of ['loadstart', 'progress']) {
    add(`busy-in-${type}`, async (make, rec) => {
      const src = await make(utf8(TEXT), 'text/plain');
      const r = new FileReader();
      rec.watch(r, { [type]: once(() => rec.call(`read in ${type}`, r, () => r.readAsArrayBuffer(src))) });
      r.readAsText(src);
      await rec.idle(r);
    });
  }
  for (const type of ['load', 'loadend']) {
    add(`read-in-${type}`, async (make, rec) => {
      const src = await make(utf8(TEXT), 'text/plain');
      const r = new FileReader();
      rec.watch(r, { [type]: once(() => rec.call(`read in ${type}`, r, () => r.readAsDataURL(src))) });
      r.readAsText(src);
      await rec.idle(r, 2);
      rec.state('after', r);
    });
  }
  // A reader moves between Blobs and Files of entries (in blob mode both are Blobs).
  const blobOf = (bytes, type) => new Blob([new Uint8Array(bytes)], { type });
  for (const [name, firstIsEntry] of [['entry-then-blob', true], ['blob-then-entry', false]]) {
    add(`busy-${name}`, async (make, rec) => {
      const entry = await make(utf8(TEXT), 'text/plain');
      const blob = blobOf(utf8('other'), 'text/plain');
      const r = new FileReader();
      rec.watch(r);
      r.readAsText(firstIsEntry ? entry : blob);
      rec.call('second read', r, () => r.readAsText(firstIsEntry ? blob : entry));
      await rec.idle(r);
      rec.state('after', r);
    });
    add(`twice-${name}`, async (make, rec) => {
      const entry = await make(utf8(TEXT), 'text/plain');
      const blob = blobOf(utf8('other'), 'text/plain');
      const r = new FileReader();
      rec.watch(r);
      r.readAsText(firstIsEntry ? entry : blob);
      await rec.idle(r);
      rec.call('second read', r, () => r.readAsArrayBuffer(firstIsEntry ? blob : entry));
      await rec.idle(r, 2);
      rec.state('after', r);
      rec.call('abort when done', r, () => r.abort());
    });
  }
  add('busy-bad-argument', async (make, rec) => {
    const src = await make(utf8(TEXT), 'text/plain');
    const r = new FileReader();
    rec.watch(r);
    r.readAsText(src);
    rec.call('readAsText of a string', r, () => r.readAsText('text'));
    await rec.idle(r);
  });

  // --- Wrong arguments and wrong receivers
  add('arguments', async (make, rec) => {
    const blob = new Blob(['abc']);
    const proto = FileReader.prototype;
    const calls = [
      ['readAsText()', (r) => r.readAsText()],
      ['readAsText(string)', (r) => r.readAsText('abc')],
      ['readAsText(null)', (r) => r.readAsText(null)],
      ['readAsDataURL(object)', (r) => r.readAsDataURL({ size: 3, type: '', slice() { return this; } })],
      ['readAsArrayBuffer(ArrayBuffer)', (r) => r.readAsArrayBuffer(new ArrayBuffer(2))],
      ['readAsBinaryString(undefined)', (r) => r.readAsBinaryString(undefined)],
      ['readAsText on a plain object', () => proto.readAsText.call({}, blob)],
      ['readAsDataURL on a Blob', () => proto.readAsDataURL.call(blob, blob)],
      ['abort on a plain object', () => proto.abort.call({})],
      ['readyState of the prototype', () => proto.readyState],
      ['result getter on a plain object', () => Object.getOwnPropertyDescriptor(proto, 'result').get.call({})],
      ['error getter on an EventTarget', () => Object.getOwnPropertyDescriptor(proto, 'error').get.call(new EventTarget())],
      ['onload of the prototype', () => proto.onload],
      ['FileReader()', () => FileReader()],
      ['new readAsText', () => new proto.readAsText(blob)],
    ];
    for (const [what, fn] of calls) {
      const r = new FileReader();
      rec.watch(r);
      rec.call(what, r, () => fn(r));
    }
    await rec.quiet();
  }, false);

  // --- Listeners and handlers, as the browser orders and calls them
  const listenerCases = [
    ['attribute-between-listeners', (r, l) => { r.addEventListener('load', l('L1')); r.onload = l('H1'); r.addEventListener('load', l('L2')); }],
    ['attribute-replaced-keeps-its-place', (r, l) => { r.onload = l('H1'); r.addEventListener('load', l('L1')); r.onload = l('H2'); }],
    ['attribute-cleared-then-set-goes-last', (r, l) => { r.onload = l('H1'); r.addEventListener('load', l('L1')); r.onload = null; r.onload = l('H2'); }],
    ['duplicates-and-capture', (r, l) => {
      const L1 = l('L1');
      r.addEventListener('load', L1); r.addEventListener('load', L1); r.addEventListener('load', L1, { capture: true });
      r.addEventListener('load', L1, false); r.addEventListener('load', l('L2'), true);
    }],
    ['once', (r, l) => { r.addEventListener('load', l('L1'), { once: true }); r.addEventListener('load', l('L2')); }, 2],
    ['once-and-attribute', (r, l) => { r.onloadend = l('H1'); r.addEventListener('loadend', l('L1'), { once: true }); }, 2],
    ['handleEvent-object', (r, l, calls) => {
      const obj = { handleEvent(e) { calls.push('first:' + (this === obj) + ':' + e.type); } };
      r.addEventListener('load', obj);
      obj.handleEvent = function (e) { calls.push('looked up when called:' + (this === obj) + ':' + e.type); };
      r.addEventListener('loadend', { handleEvent: 5 });
      r.addEventListener('loadend', l('after a bad handleEvent'));
    }],
    ['remove-during-dispatch', (r, l) => {
      const L2 = l('L2');
      r.addEventListener('load', function () { l('L1').call(this); r.removeEventListener('load', L2); });
      r.addEventListener('load', L2);
    }, 2],
    ['add-during-dispatch', (r, l) => {
      const L2 = l('L2');
      r.addEventListener('load', function () { l('L1').call(this); r.addEventListener('load', L2); });
    }, 2],
    ['throwing-listener', (r, l) => {
      r.addEventListener('load', function () { l('L1').call(this); throw new Error('boom'); });
      r.onload = function () { l('H1').call(this); throw new TypeError('bang'); };
      r.addEventListener('load', l('L2'));
    }],
    ['stopImmediatePropagation', (r, l) => {
      r.addEventListener('load', function (e) { l('L1').call(this); e.stopImmediatePropagation(); });
      r.onload = l('H1');
      r.addEventListener('loadend', l('loadend still fires'));
    }],
    ['signal', (r, l) => {
      const gone = new AbortController();
      r.addEventListener('load', l('L1'), { signal: gone.signal });
      gone.abort();
      const later = new AbortController();
      r.addEventListener('load', function () { l('L2').call(this); later.abort(); }, { signal: later.signal });
      r.addEventListener('load', l('L3'));
    }, 2],
    ['attribute-values', (r, l, calls) => {
      r.onload = 'not a function';
      calls.push('string gives ' + String(r.onload));
      const obj = { handleEvent() { calls.push('object attribute called'); } };
      r.onload = obj;
      calls.push('object kept: ' + (r.onload === obj));
      r.onerror = l('E');
      r.onerror = undefined;
      calls.push('undefined gives ' + String(r.onerror));
    }],
    ['every-attribute', (r, l) => { for (const type of TYPES) r['on' + type] = l('on' + type); }],
    ['preventDefault', (r, l, calls) => {
      r.addEventListener('load', (e) => { e.preventDefault(); calls.push('prevented ' + e.defaultPrevented); });
      r.onload = () => false;
      r.addEventListener('load', (e) => calls.push('after false ' + e.defaultPrevented + ' ' + e.returnValue));
    }],
    ['removed-attribute-listener', (r, l) => {
      const H = l('H');
      r.onload = H;
      r.removeEventListener('load', H);
    }],
  ];
  for (const [name, setup, reads = 1] of listenerCases) {
    add(`listeners-${name}`, async (make, rec) => {
      const src = await make(utf8(TEXT), 'text/plain');
      const r = new FileReader();
      const calls = [];
      // Consecutive progress calls count once, as in the event log.
      const label = (who) => function (e) {
        const progress = !!(e && e.type === 'progress');
        const what = who + (this === r ? '' : ' (this is not the reader)') + (progress ? ' progress' : '');
        if (!progress || calls[calls.length - 1] !== what) calls.push(what);
      };
      setup(r, label, calls);
      rec.watch(r);
      windowErrors.length = 0;
      for (let i = 1; i <= reads; i++) {
        r.readAsText(src);
        await rec.idle(r, i);
      }
      rec.push({ calls, windowErrors: windowErrors.slice() });
    });
  }
  add('dispatched-by-the-page', async (make, rec) => {
    const r = new FileReader();
    const calls = [];
    r.onload = function (e) { calls.push([e.type, e.loaded, e.total, e.lengthComputable, this === r, e.isTrusted]); };
    rec.watch(r);
    rec.call('dispatchEvent', r, () => calls.push(r.dispatchEvent(new ProgressEvent('load', { loaded: 5, total: 9, lengthComputable: true }))));
    rec.call('plain Event', r, () => r.dispatchEvent(new Event('loadend')));
    rec.push({ calls });
  }, false);

  // --- The constructor, the prototype and instanceof
  function descriptors(o) {
    return Object.getOwnPropertyNames(o).sort().map((name) => {
      const d = Object.getOwnPropertyDescriptor(o, name);
      const fn = (f) => (typeof f === 'function' ? [f.name, f.length] : f === undefined ? 'none' : typeof f);
      const value = (v) => (typeof v === 'function' ? fn(v) : v !== null && typeof v === 'object' ? typeof v : v);
      return [name, 'value' in d ? ['value', value(d.value), d.writable]
        : ['accessor', fn(d.get), fn(d.set)], d.enumerable, d.configurable];
    });
  }
  add('shape', async (make, rec) => {
    const r = new FileReader();
    const captured = new window.CapturedFileReader();
    class Mine extends FileReader { hello() { return 'mine'; } }
    const mine = new Mine();
    let threw = null;
    try { FileReader.call({}); } catch (e) { threw = errorOf(e); }
    rec.push({
      same: FileReader === window.CapturedFileReader,
      instance: r instanceof FileReader, eventTarget: r instanceof EventTarget,
      capturedInstance: captured instanceof FileReader, capturedIsReader: captured.constructor === FileReader,
      constructorOfInstance: r.constructor === FileReader, protoConstructor: FileReader.prototype.constructor === FileReader,
      protoOfInstance: Object.getPrototypeOf(r) === FileReader.prototype,
      protoChain: Object.getPrototypeOf(FileReader.prototype) === EventTarget.prototype,
      constructorChain: Object.getPrototypeOf(FileReader) === EventTarget,
      name: FileReader.name, length: FileReader.length, native: /\[native code\]/.test(String(FileReader)),
      tag: Object.prototype.toString.call(r), protoTag: Object.prototype.toString.call(FileReader.prototype),
      ownKeys: Reflect.ownKeys(r).map(String), json: JSON.stringify(r), hasOwnReadyState: Object.prototype.hasOwnProperty.call(r, 'readyState'),
      inReadyState: 'readyState' in r, forIn: (() => { const k = []; for (const key in r) k.push(key); return k; })(),
      constants: [r.EMPTY, r.LOADING, r.DONE, FileReader.EMPTY, FileReader.LOADING, FileReader.DONE],
      initial: stateOf(r), initialHandlers: TYPES.map((t) => r['on' + t]),
      callWithoutNew: threw,
      subclass: [mine instanceof FileReader, mine instanceof Mine, mine.hello(), mine.readyState],
      prototype: descriptors(FileReader.prototype),
      statics: descriptors(FileReader),
      extensible: [Object.isExtensible(r), Object.isExtensible(FileReader.prototype)],
    });
    // The subclass and the captured constructor read like any reader.
    for (const [who, reader] of [['subclass', mine], ['captured', captured]]) {
      rec.watch(reader);
      rec.call(`${who} readAsText`, reader, () => reader.readAsText(new Blob([TEXT])));
      await rec.idle(reader);
    }
  }, false);

  // --- Running
  let fileCount = 0;
  const EXTENSIONS = { '': 'txt', 'text/plain': 'txt', 'image/png': 'png', 'text/csv': 'csv' };
  const makeBlob = async (bytes, type) => new Blob([bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes)], { type });
  // A File of an entry holding `bytes`, written with FileWriter.
  const makeEntryFile = (bytes, type) => new Promise((resolve, reject) => {
    const fail = (e) => reject(new Error('file error ' + (e && e.code)));
    requestFileSystem(LocalFileSystem.PERSISTENT, 0, (fs) => {
      fs.root.getFile(`case-${++fileCount}.${EXTENSIONS[type]}`, { create: true }, (entry) => {
        entry.createWriter((writer) => {
          writer.onwriteend = () => entry.file(resolve, fail);
          writer.onerror = () => fail(writer.error);
          writer.write(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes));
        }, fail);
      }, fail);
    }, fail);
  });
  const ascii = (value) => JSON.stringify(value).replace(/[\u007f-\uffff]/g,
    (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));

  async function runAll(mode, make) {
    for (const c of cases) {
      if (mode === 'entry' && !c.entry) continue;
      const rec = recorder();
      try {
        await c.run(make, rec);
      } catch (e) {
        rec.note('case threw ' + (e && e.stack || e));
      }
      report('CASE', mode, c.name, ascii(rec.log));
    }
  }

  document.addEventListener('deviceready', async () => {
    const module = !!(window.halvane && halvane.fileapi && typeof halvane.fileapi.File === 'function');
    report('MODULE', String(module));
    await runAll('blob', makeBlob);
    if (module) await runAll('entry', makeEntryFile);
    done();
  });
}

function appFor(withModule) {
  return makeApp({
    features: [{ name: 'File', className: 'HLVFile' }],
    // Taken before the module loads, as a page script may do.
    head: '<script>window.CapturedFileReader = window.FileReader;</script>',
    body: `${withModule ? '<script src="fileapi.js"></script>' : ''}<script>(${pageMain})(${LARGE});</script>`,
    files: { 'www/fileapi.js': fs.readFileSync(path.join(sourceDir, 'Plugins/halvane-plugin-file/www/fileapi.js'), 'utf8') },
    info: { CFBundleIdentifier: 'org.example.filereader' },
  });
}

async function run(withModule) {
  const app = appFor(withModule);
  const { reports, lines, dataHome } = await runApp(app, { timeoutMs: 240000 });
  fs.rmSync(app, { recursive: true, force: true });
  fs.rmSync(dataHome, { recursive: true, force: true });
  assert.equal(reports[reports.length - 1], 'DONE', lines.slice(-40).join('\n'));
  const out = { module: null, blob: new Map(), entry: new Map() };
  for (const line of reports) {
    const m = /^CASE (\w+) (\S+) (.*)$/.exec(line);
    if (m) out[m[1]].set(m[2], JSON.parse(m[3]));
    else if (line.startsWith('MODULE ')) out.module = line.slice(7);
  }
  return out;
}

let runs;
// One run after the other: both tests look at the same two runs.
const bothRuns = () => (runs ??= (async () => ({ browser: await run(false), module: await run(true) }))());

const eventsOf = (log) => log.filter((e) => e.ev).map((e) => e.ev);
const withoutTrusted = (log) => log.map(({ trusted, ...rest }) => rest);

test('Blobs and Files read the same with fileapi.js as with the browser reader alone', { timeout: 600000 }, async () => {
  const { browser, module } = await bothRuns();
  assert.deepEqual([browser.module, module.module], ['false', 'true'], 'the module is loaded in one run only');
  assert.deepEqual([...module.blob.keys()], [...browser.blob.keys()]);
  assert.ok(browser.blob.size >= 95, `${browser.blob.size} cases`);
  // The page did read: a few facts of the browser's log.
  const load = (name) => browser.blob.get(name).find((e) => e.ev === 'load');
  assert.equal(load('text-utf8').result, 'h\u00e9llo w\u00f6rld \u20ac \ud83d\ude00 \u2713');
  assert.equal(load('large-arraybuffer').result.bytes, LARGE);
  assert.deepEqual(eventsOf(browser.blob.get('abort-in-loadstart')), ['loadstart', 'abort', 'loadend']);
  const busy = browser.blob.get('busy-readAsText').find((e) => e.at === 'then readAsText').threw;
  assert.deepEqual([busy.dom, busy.name], [true, 'InvalidStateError']);
  for (const [name, log] of browser.blob) {
    assert.ok(!log.some((e) => e.note && e.note.startsWith('case threw') || e.note === 'timed out'), `${name}: ${JSON.stringify(log)}`);
    assert.deepEqual(module.blob.get(name), log, `case ${name}`);
  }
});

test('Files of entries read through the host show what a Blob of the same bytes shows', { timeout: 600000 }, async () => {
  const { browser, module } = await bothRuns();
  assert.ok(module.entry.size >= 70, `${module.entry.size} entry cases`);
  for (const [name, log] of module.entry) {
    if (/^(text|dataurl|arraybuffer|binarystring|large|slice)-/.test(name)) {
      assert.ok(log.some((e) => e.ev === 'loadend' && e.trusted === false), `${name} read through the host: ${JSON.stringify(log)}`);
    }
    assert.deepEqual(withoutTrusted(log), withoutTrusted(browser.blob.get(name)), `case ${name}`);
  }
});
