'use strict';
// A small stand-in for a web view page: runs halvane.js in a vm context with a
// fake window, document, message channel and script loader, and plays the
// host's side by evaluating the same script texts the host evaluates.

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SOURCE = fs.readFileSync(path.join(__dirname, '..', 'halvane.js'), 'utf8');

// The scripts the host evaluates, as the host builds them.
const hostScripts = {
  callback: (id, status, messageJson, keep) =>
    `__halvaneCallback(["${id}",${status},${messageJson},${keep}])`,
  evalWrapper: (script) =>
    `try{halvane.require('halvane/exec').nativeEvalAndFetch(function(){${script}})}` +
    `catch(e){console.log('exception nativeEvalAndFetch : '+e);};`,
  fetch: () => `halvane.require('halvane/exec').nativeFetchMessages()`,
};

// Event targets that behave like the browser's: listeners run in order, a
// throwing listener is reported and does not stop the others.
function eventTarget(page) {
  const listeners = new Map();
  return {
    addEventListener(type, fn, options) {
      if (fn == null) return;
      const list = listeners.get(type) || [];
      if (!list.some((l) => l.fn === fn)) list.push({ fn, once: !!(options && options.once) });
      listeners.set(type, list);
    },
    removeEventListener(type, fn) {
      const list = listeners.get(type) || [];
      listeners.set(type, list.filter((l) => l.fn !== fn));
    },
    dispatchEvent(event) {
      for (const l of [...(listeners.get(event.type) || [])]) {
        if (l.once) this.removeEventListener(event.type, l.fn);
        try {
          if (typeof l.fn === 'function') l.fn.call(this, event);
          else l.fn.handleEvent(event);
        } catch (e) {
          page.errors.push(e);
        }
      }
      return true;
    },
  };
}

class FakeEvent {
  #type;
  constructor(type) { this.#type = String(type); }
  get type() { return this.#type; }
}

// Copies a posted message body into this realm, failing on anything that is
// not a plain JSON value (what the host's JSON conversion can take).
function toPlainJson(value, pagePrototypes, where = 'body') {
  if (value === null || typeof value === 'string' || typeof value === 'boolean') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  if (Array.isArray(value)) return Array.from(value, (v, i) => toPlainJson(v, pagePrototypes, `${where}[${i}]`));
  if (typeof value === 'object' && pagePrototypes.has(Object.getPrototypeOf(value))) {
    const out = {};
    for (const key of Object.keys(value)) out[key] = toPlainJson(value[key], pagePrototypes, `${where}.${key}`);
    return out;
  }
  throw new TypeError(`posted ${where} is not a plain JSON value: ${Object.prototype.toString.call(value)}`);
}

const nextTurn = () => new Promise((resolve) => setImmediate(resolve));

/**
 * Creates a page and runs halvane.js in it.
 * options:
 *   files       map of script URL -> source text the fake loader serves (others fail to load)
 *   readyState  document.readyState at start ('loading' by default)
 *   scriptSrc   URL of the script tag that loaded halvane.js (null: injected, no tag)
 *   channel     false: no window.webkit channel
 *   source      the module's text (default: halvane.js as it is)
 */
function createPage(options = {}) {
  const {
    files = {},
    readyState = 'loading',
    scriptSrc = 'app://localhost/halvane.js',
    channel = true,
    source = SOURCE,
  } = options;

  const page = {
    posted: [],      // message bodies, copied as plain JSON
    errors: [],      // errors reported to the page (reportError, throwing listeners)
    logs: [],        // console output: [level, text]
    requested: [],   // script URLs the page asked to load
  };

  const sandbox = {};
  const document = eventTarget(page);
  document.readyState = readyState;
  document.currentScript = scriptSrc ? { src: scriptSrc } : null;
  document.getElementsByTagName = () => [];
  document.createElement = (tag) => ({ tagName: tag.toUpperCase(), src: '', onload: null, onerror: null });

  let loading = Promise.resolve();
  let context;
  document.head = {
    appendChild(element) {
      page.requested.push(element.src);
      // Scripts run one after another, in the order they were added.
      loading = loading.then(nextTurn).then(() => {
        const text = files[element.src];
        if (text === undefined) {
          element.onerror && element.onerror();
          return;
        }
        document.currentScript = element;
        try {
          vm.runInContext(text, context, { filename: element.src });
        } catch (e) {
          page.errors.push(e);
        } finally {
          document.currentScript = null;
        }
        element.onload && element.onload();
      });
    },
  };

  Object.assign(sandbox, eventTarget(page), {
    document,
    navigator: {},
    console: {
      log: (...a) => page.logs.push(['log', a.join(' ')]),
      warn: (...a) => page.logs.push(['warn', a.join(' ')]),
      error: (...a) => page.logs.push(['error', a.join(' ')]),
    },
    btoa,
    atob,
    setTimeout,
    clearTimeout,
    Event: FakeEvent,
    reportError: (e) => page.errors.push(e),
  });
  sandbox.window = sandbox;

  context = vm.createContext(sandbox);
  const pagePrototypes = new Set([vm.runInContext('Object.prototype', context), null]);

  page.window = sandbox;
  page.document = document;
  page.setChannel = (on) => {
    sandbox.webkit = on ? {
      messageHandlers: {
        halvane: { postMessage: (body) => page.posted.push(toPlainJson(body, pagePrototypes)) },
      },
    } : undefined;
  };
  page.setChannel(channel);

  /** Runs script text in the page; answers its completion value. */
  page.run = (script) => vm.runInContext(script, context);
  /** Evaluates a script the way the host's evalJs does; answers what the host gets back. */
  page.hostEval = (script) => page.run(hostScripts.evalWrapper(script));
  /** Delivers a plugin result the way the host does; answers what the host gets back. */
  page.deliver = (id, status, message, keep = 0) =>
    page.run(hostScripts.callback(id, status, JSON.stringify(message === undefined ? null : message), keep));
  /** Ends parsing: DOMContentLoaded. */
  page.domReady = () => {
    document.readyState = 'interactive';
    document.dispatchEvent(new FakeEvent('DOMContentLoaded'));
  };
  /** Waits until every script added so far has loaded and its follow-ups have run. */
  page.settle = async () => {
    let seen;
    do {
      seen = page.requested.length;
      await loading;
      await nextTurn();
    } while (seen !== page.requested.length);
  };
  /** The last posted command's callback id. */
  page.lastId = () => page.posted[page.posted.length - 1][0];

  page.run(source);
  return page;
}

module.exports = { createPage, hostScripts, SOURCE };
