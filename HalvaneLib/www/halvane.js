/*
 * halvane.js: the page side of the Halvane bridge.
 *
 * Include it with one script tag before any script that uses it:
 *
 *     <script src="halvane.js"></script>
 *
 * It defines the global `halvane`: a small module system, the module
 * 'halvane/exec' that sends commands to native plugins and receives their
 * results, the event helpers the host calls, the plugin-module loader and the
 * "deviceready" document event. docs/page-api.md is the guide for app and
 * plugin developers.
 *
 * Wire forms shared with the host:
 * - a command is the array [callbackId, service, action, args], posted as one
 *   message on the channel "halvane" (window.webkit.messageHandlers.halvane);
 * - commands issued while a host script runs (nativeEvalAndFetch) are posted
 *   on the channel, in order, once the script is done; the host never reads
 *   the value of a script it evaluates. nativeFetchMessages answers the queued
 *   commands as the JSON text of an array (a batch), for pages without a
 *   channel;
 * - binary values travel as {"HLVType": "ArrayBuffer", "data": Base64}, and a
 *   result may also be {"HLVType": "MultiPart", "messages": [...]}.
 */
(function () {
  'use strict';

  // Included twice (injected by the host and also by a script tag): the first
  // copy stays in charge, its pending callbacks and modules included.
  if (window.halvane && typeof window.halvane.define === 'function') {
    return;
  }

  // Where halvane.js was loaded from; the plugin manifest and plugin files are
  // found relative to it. A host that injects this file itself rewrites the
  // following line with the folder's URL, so keep it exactly as it is.
  var pathPrefix = findHalvanePath();

  var PLUGIN_MANIFEST = 'halvane_plugins.js';
  var PLUGIN_LIST_MODULE = 'halvane/plugin_list';
  var CHANNEL_NAME = 'halvane';
  var NO_ANSWER_ID = 'INVALID'; // the host drops results for this id silently
  var MAX_CALLBACK_ID = 100;
  var STATUS_NO_RESULT = 0;
  var STATUS_OK = 1;

  function findHalvanePath() {
    var script = document.currentScript;
    if (!script || !script.src) {
      script = null;
      var scripts = typeof document.getElementsByTagName === 'function' ?
        document.getElementsByTagName('script') : [];
      for (var i = 0; i < scripts.length; i++) {
        if (/(^|\/)halvane\.js([?#]|$)/.test(scripts[i].src || '')) {
          script = scripts[i];
          break;
        }
      }
    }
    if (!script || !script.src) {
      return ''; // relative to the page
    }
    return String(script.src).replace(/[?#].*$/, '').replace(/[^\/]*$/, '');
  }

  // Errors thrown by app code that the bridge calls (callbacks, plugin
  // factories, host scripts) are reported like uncaught errors and never stop
  // the bridge.
  function report(error) {
    if (typeof window.reportError === 'function') {
      try {
        window.reportError(error);
        return;
      } catch (ignored) { /* fall through */ }
    }
    setTimeout(function () { throw error; }, 0);
  }

  // ---------------------------------------------------------------------------
  // Module system

  var modules = new Map(); // id -> { factory, built, building, exports }
  var requireChain = [];

  function define(id, factory, pluginDeclaration) {
    if (typeof id !== 'string' || id === '') {
      throw new TypeError('halvane.define: the module id must be a non-empty string');
    }
    if (typeof factory !== 'function') {
      throw new TypeError('halvane.define: the factory of "' + id + '" must be a function');
    }
    if (modules.has(id)) {
      throw new Error('halvane.define: module "' + id + '" is already defined');
    }
    var declaration = pluginDeclaration != null ? parseDeclaration(id, pluginDeclaration) : null;
    modules.set(id, { factory: factory, built: false, building: false, exports: undefined });
    if (declaration) {
      addPluginModule(id, declaration);
    }
  }

  function require(id) {
    var entry = modules.get(id);
    if (!entry) {
      throw new Error('halvane.require: module "' + id + '" is not defined');
    }
    if (entry.built) {
      return entry.exports;
    }
    if (entry.building) {
      throw new Error('halvane.require: cycle ' + requireChain.concat(id).join(' -> '));
    }
    entry.building = true;
    requireChain.push(id);
    try {
      var module = { id: id, exports: {} };
      var returned = entry.factory(require, module.exports, module);
      entry.exports = returned !== undefined ? returned : module.exports;
      entry.built = true;
    } finally {
      entry.building = false;
      requireChain.pop();
    }
    return entry.exports;
  }

  // ---------------------------------------------------------------------------
  // Binary values

  function isBinary(value) {
    return value != null && typeof value === 'object' &&
      (ArrayBuffer.isView(value) ||
       Object.prototype.toString.call(value) === '[object ArrayBuffer]');
  }

  function bytesOf(value) {
    return ArrayBuffer.isView(value) ?
      new Uint8Array(value.buffer, value.byteOffset, value.byteLength) :
      new Uint8Array(value);
  }

  function bytesToBase64(bytes) {
    var CHUNK = 0x8000;
    var pieces = [];
    for (var i = 0; i < bytes.length; i += CHUNK) {
      pieces.push(String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK)));
    }
    return btoa(pieces.join(''));
  }

  function base64ToArrayBuffer(text) {
    var binary = atob(text);
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) {
      bytes[i] = binary.charCodeAt(i);
    }
    return bytes.buffer;
  }

  // Only top-level arguments are converted: the host decodes only those.
  function encodeArgument(arg) {
    return isBinary(arg) ? { HLVType: 'ArrayBuffer', data: bytesToBase64(bytesOf(arg)) } : arg;
  }

  function isArrayBufferMessage(m) {
    return m != null && typeof m === 'object' && m.HLVType === 'ArrayBuffer' &&
      typeof m.data === 'string';
  }

  // Turns a result message into the list of callback arguments.
  function decodeResult(message, spreadParts) {
    if (isArrayBufferMessage(message)) {
      return [base64ToArrayBuffer(message.data)];
    }
    if (message != null && typeof message === 'object' && message.HLVType === 'MultiPart' &&
        Array.isArray(message.messages)) {
      var parts = message.messages.map(function (part) {
        return isArrayBufferMessage(part) ? base64ToArrayBuffer(part.data) : part;
      });
      return spreadParts ? parts : [parts];
    }
    return [message];
  }

  // ---------------------------------------------------------------------------
  // Commands and results

  var callbacks = new Map(); // callback id -> { success, fail, spreadParts }
  // A random start keeps ids of a reloaded page apart from ids of the previous
  // one, whose kept callbacks the host may still answer.
  var callbackCounter = Math.floor(Math.random() * 2000000000);
  var queue = [];            // JSON texts of commands waiting for the host to fetch them
  var hostScriptDepth = 0;   // > 0 while a host-evaluated script runs
  var warnedNoChannel = false;

  function makeCallbackId(service) {
    var counter = String(callbackCounter++);
    var prefix = service.replace(/[^A-Za-z0-9._-]/g, '_');
    return prefix.slice(0, MAX_CALLBACK_ID - counter.length) + counter;
  }

  function checkCallback(fn, name) {
    if (fn != null && typeof fn !== 'function') {
      throw new TypeError('exec: ' + name + ' must be a function, null or undefined');
    }
  }

  function send(success, fail, service, action, args, spreadParts) {
    checkCallback(success, 'success');
    checkCallback(fail, 'fail');
    if (typeof service !== 'string' || service === '') {
      throw new TypeError('exec: service must be a non-empty string');
    }
    if (typeof action !== 'string' || action === '') {
      throw new TypeError('exec: action must be a non-empty string');
    }
    if (args == null) {
      args = [];
    } else if (!Array.isArray(args)) {
      throw new TypeError('exec: args must be an array');
    }
    var wantsAnswer = success != null || fail != null;
    var callbackId = wantsAnswer ? makeCallbackId(service) : NO_ANSWER_ID;
    // Serialised once, at call time: the host sees the arguments as they were
    // when exec was called, and both roads (post and batch) carry the same
    // plain JSON values (undefined becomes null, dates become strings...).
    var text = JSON.stringify([callbackId, service, action, args.map(encodeArgument)]);
    if (wantsAnswer) {
      callbacks.set(callbackId, { success: success, fail: fail, spreadParts: spreadParts });
    }
    try {
      deliver(text);
    } catch (e) {
      callbacks.delete(callbackId);
      throw e;
    }
  }

  function findChannel() {
    var webkit = window.webkit;
    var handlers = webkit && webkit.messageHandlers;
    var channel = handlers && handlers[CHANNEL_NAME];
    return channel && typeof channel.postMessage === 'function' ? channel : null;
  }

  // Posts a command, or queues it:
  // - while a host-evaluated script runs, commands are queued and posted in
  //   order once the script is done (nativeEvalAndFetch);
  // - without a channel (a plain browser), commands wait in the queue, and go
  //   out first, in order, once a channel is there.
  function deliver(text) {
    var channel = hostScriptDepth === 0 ? findChannel() : null;
    if (!channel) {
      if (hostScriptDepth === 0 && !warnedNoChannel) {
        warnedNoChannel = true;
        console.warn('halvane: no message channel "' + CHANNEL_NAME + '"; commands are queued');
      }
      queue.push(text);
      return;
    }
    while (queue.length > 0) {
      post(channel, queue[0]);
      queue.shift();
    }
    post(channel, text);
  }

  // The host's own channel takes the JSON text as it is; any other channel
  // gets the value.
  function post(channel, text) {
    if (typeof channel.postJSON === 'function') channel.postJSON(text);
    else channel.postMessage(JSON.parse(text));
  }

  function exec(success, fail, service, action, args) {
    send(success, fail, service, action, args, true);
  }

  // Called by the host with every result. Answers nothing: any string handed
  // back to the host would be run as a command batch.
  function nativeCallback(callbackId, status, message, keepCallback) {
    var entry = callbacks.get(callbackId);
    if (!entry) {
      return;
    }
    if (!keepCallback) {
      callbacks.delete(callbackId);
    }
    var fn = status === STATUS_OK ? entry.success :
      status === STATUS_NO_RESULT ? null : entry.fail;
    if (typeof fn !== 'function') {
      return;
    }
    try {
      fn.apply(null, decodeResult(message, entry.spreadParts));
    } catch (e) {
      report(e);
    }
  }

  function nativeFetchMessages() {
    if (queue.length === 0) {
      return '';
    }
    var batch = '[' + queue.join(',') + ']';
    queue = [];
    return batch;
  }

  // Runs a script of the host, then posts the commands it issued on the
  // channel, in order. The host never reads a script's value (a page that
  // is not the app's could answer anything), so it hands back "". Without a
  // channel the commands stay queued for the next post or fetch.
  function nativeEvalAndFetch(fn) {
    hostScriptDepth++;
    try {
      fn();
    } catch (e) {
      report(e);
    } finally {
      hostScriptDepth--;
    }
    if (hostScriptDepth === 0 && queue.length > 0) {
      var channel = findChannel();
      if (channel) {
        while (queue.length > 0) {
          post(channel, queue[0]);
          queue.shift();
        }
      }
    }
    return '';
  }

  exec.nativeCallback = nativeCallback;
  // The host answers through this one global, called with a single JSON
  // array, [callbackId, status, message, keepCallback]: JavaScriptCore runs a
  // script of that shape without compiling it, which a fresh script per
  // answer would otherwise cost. It cannot be replaced or removed; it hands
  // the answer to exec.nativeCallback, so a page that wraps that still sees
  // every result.
  try {
    Object.defineProperty(window, '__halvaneCallback', {
      value: function (answer) {
        if (Array.isArray(answer)) exec.nativeCallback(answer[0], answer[1], answer[2], answer[3]);
      }
    });
  } catch (e) {
    // Already defined by an earlier copy of this file in the same page.
  }
  exec.nativeEvalAndFetch = nativeEvalAndFetch;
  exec.nativeFetchMessages = nativeFetchMessages;

  function execAsync(service, action, args) {
    return new Promise(function (resolve, reject) {
      send(resolve, reject, service, action, args, false);
    });
  }

  // ---------------------------------------------------------------------------
  // Events

  function makeEvent(type, data) {
    var event = new Event(type, { bubbles: false, cancelable: false });
    if (data != null && typeof data === 'object') {
      Object.keys(data).forEach(function (key) {
        if (!(key in event)) { // never shadow type, target...
          event[key] = data[key];
        }
      });
    }
    return event;
  }

  // The third argument ("pause" passes true) asks for synchronous dispatch;
  // dispatch is always synchronous, so listeners have run when this returns.
  function fireDocumentEvent(type, data) {
    document.dispatchEvent(makeEvent(type, data));
  }

  function fireWindowEvent(type, data) {
    window.dispatchEvent(makeEvent(type, data));
  }

  // ---------------------------------------------------------------------------
  // Plugin modules

  var pluginModules = new Map(); // id -> { clobbers: [], merges: [] }, in registration order
  var pluginsApplied = false;

  function toPathList(value, what, id) {
    if (value == null) {
      return [];
    }
    var list = Array.isArray(value) ? value : [value];
    list.forEach(function (path) {
      if (typeof path !== 'string' || !/^[^.]+(\.[^.]+)*$/.test(path)) {
        throw new TypeError('halvane: ' + what + ' of "' + id + '" must be dotted paths');
      }
    });
    return list;
  }

  // A declaration says what a plugin module provides: { clobbers, merges }
  // (each a dotted path or a list of them). Any declaration, even an empty
  // one, makes the module run before "deviceready".
  function parseDeclaration(id, meta) {
    if (typeof meta !== 'object') {
      throw new TypeError('halvane: the plugin declaration of "' + id + '" must be an object');
    }
    return {
      clobbers: toPathList(meta.clobbers, 'clobbers', id),
      merges: toPathList(meta.merges, 'merges', id)
    };
  }

  function addPluginModule(id, declaration) {
    var known = pluginModules.get(id);
    if (known) {
      known.clobbers = known.clobbers.concat(declaration.clobbers);
      known.merges = known.merges.concat(declaration.merges);
      return;
    }
    var plugin = { id: id, clobbers: declaration.clobbers, merges: declaration.merges };
    pluginModules.set(id, plugin);
    if (pluginsApplied && modules.has(id)) {
      applyPluginModule(plugin); // declared after "deviceready": applied at once
    }
  }

  function setProperty(target, key, value) {
    try {
      target[key] = value;
    } catch (ignored) { /* read-only: defined below */ }
    if (target[key] !== value) {
      Object.defineProperty(target, key,
        { value: value, writable: true, configurable: true, enumerable: true });
    }
  }

  function isObject(value) {
    return value != null && typeof value === 'object' && !Array.isArray(value);
  }

  // Walks a dotted path from window, creating missing objects; answers the
  // object that holds the last name, and that name.
  function resolvePath(path) {
    var names = path.split('.');
    var target = window;
    for (var i = 0; i < names.length - 1; i++) {
      var next = target[names[i]];
      if (next == null || (typeof next !== 'object' && typeof next !== 'function')) {
        next = {};
        setProperty(target, names[i], next);
      }
      target = next;
    }
    return { target: target, name: names[names.length - 1] };
  }

  function mergeInto(target, source) {
    Object.keys(source).forEach(function (key) {
      if (isObject(source[key]) && isObject(target[key])) {
        mergeInto(target[key], source[key]);
      } else {
        setProperty(target, key, source[key]);
      }
    });
  }

  function applyPluginModule(plugin) {
    try {
      var exports = require(plugin.id);
      plugin.clobbers.forEach(function (path) {
        var place = resolvePath(path);
        setProperty(place.target, place.name, exports);
      });
      plugin.merges.forEach(function (path) {
        var place = resolvePath(path);
        if (!isObject(place.target[place.name]) && typeof place.target[place.name] !== 'function') {
          setProperty(place.target, place.name, {});
        }
        mergeInto(place.target[place.name], exports);
      });
    } catch (e) {
      report(e);
    }
  }

  function resolveFile(file) {
    return /^([a-z][a-z0-9+.-]*:|\/)/i.test(file) ? file : pathPrefix + file;
  }

  function appendWhenPossible(element) {
    var parent = document.head || document.documentElement;
    if (parent) {
      parent.appendChild(element);
    } else { // injected at document start, before the document has elements
      whenDomReady(function () {
        (document.head || document.documentElement).appendChild(element);
      });
    }
  }

  function loadScript(src, done) {
    var script = document.createElement('script');
    script.src = src;
    script.async = false; // run in insertion order
    script.halvaneLoader = true; // its failure is reported by the loader, or not at all (the manifest)
    script.onload = function () { done(true); };
    script.onerror = function () { done(false); };
    appendWhenPossible(script);
  }

  // Loads the manifest (optional) and then every plugin file it lists.
  function loadPlugins(done) {
    loadScript(pathPrefix + PLUGIN_MANIFEST, function (found) {
      var list = [];
      if (found && !modules.has(PLUGIN_LIST_MODULE)) {
        console.warn('halvane: ' + PLUGIN_MANIFEST + ' does not define "' + PLUGIN_LIST_MODULE + '"');
      } else if (found) {
        try {
          list = require(PLUGIN_LIST_MODULE);
          if (!Array.isArray(list)) {
            throw new TypeError('halvane: "' + PLUGIN_LIST_MODULE + '" must export an array');
          }
        } catch (e) {
          report(e);
          list = [];
        }
      }
      var files = [];
      list.forEach(function (entry) {
        try {
          if (entry.id) {
            addPluginModule(entry.id, parseDeclaration(entry.id, entry));
          }
          if (entry.file) {
            files.push(resolveFile(entry.file));
          }
        } catch (e) {
          report(e);
        }
      });
      var pending = files.length;
      if (pending === 0) {
        done();
        return;
      }
      files.forEach(function (src) {
        loadScript(src, function (loaded) {
          if (!loaded) {
            console.error('halvane: could not load plugin file ' + src);
          }
          if (--pending === 0) {
            done();
          }
        });
      });
    });
  }

  // ---------------------------------------------------------------------------
  // Start-up and "deviceready"

  var nativeAddEventListener = document.addEventListener;
  var deviceReadyEvent = null;

  function whenDomReady(fn) {
    if (document.readyState === 'loading') {
      nativeAddEventListener.call(document, 'DOMContentLoaded', function () { fn(); }, { once: true });
    } else {
      fn();
    }
  }

  // A "deviceready" listener added after the event has fired still gets it,
  // right after the current script (in a microtask).
  document.addEventListener = function (type, listener) {
    if (type === 'deviceready' && deviceReadyEvent !== null && listener != null) {
      Promise.resolve().then(function () {
        try {
          if (typeof listener === 'function') {
            listener.call(document, deviceReadyEvent);
          } else if (typeof listener.handleEvent === 'function') {
            listener.handleEvent(deviceReadyEvent);
          }
        } catch (e) {
          report(e);
        }
      });
      return undefined;
    }
    return nativeAddEventListener.apply(this, arguments);
  };

  var waitingFor = { dom: true, plugins: true };
  var deviceReadyHolds = 0;

  // A plugin module that fills something in from the host before the page
  // may use it (the device record) holds "deviceready" until it calls the
  // returned function (once; later calls do nothing).
  function holdDeviceReady() {
    deviceReadyHolds++;
    var released = false;
    return function releaseDeviceReady() {
      if (released) {
        return;
      }
      released = true;
      deviceReadyHolds--;
      ready(null);
    };
  }

  function ready(what) {
    if (what !== null) {
      if (!waitingFor[what]) {
        return;
      }
      waitingFor[what] = false;
    }
    if (waitingFor.dom || waitingFor.plugins || deviceReadyEvent !== null) {
      return;
    }
    if (!pluginsApplied) {
      pluginModules.forEach(function (plugin) {
        if (modules.has(plugin.id)) {
          applyPluginModule(plugin);
        } else {
          console.error('halvane: plugin module "' + plugin.id + '" was declared but never defined');
        }
      });
      pluginsApplied = true;
    }
    if (deviceReadyHolds > 0) {
      return;
    }
    deviceReadyEvent = makeEvent('deviceready');
    document.dispatchEvent(deviceReadyEvent);
  }

  // ---------------------------------------------------------------------------
  // Console forwarding
  //
  // When the app maps a service to the host's logger, the host names it in
  // window.HLV_CONSOLE_SERVICE (a document-start script) and stops echoing
  // the console itself. Console lines then also go to that service's
  // "logLevel" action: [level, text], levels LOG, INFO, WARN, ERROR, DEBUG.
  // The browser's own console (the inspector) still gets every line.

  var CONSOLE_LEVELS = { log: 'LOG', info: 'INFO', warn: 'WARN', error: 'ERROR', debug: 'DEBUG' };

  function consoleText(args) {
    var parts = [];
    for (var i = 0; i < args.length; i++) {
      var value = args[i];
      if (typeof value === 'string') {
        parts.push(value);
      } else if (value !== null && typeof value === 'object' && typeof value.message === 'string' &&
                 typeof value.stack === 'string') {
        parts.push(String(value)); // an Error: "TypeError: message"
      } else {
        var text;
        try {
          text = JSON.stringify(value);
        } catch (e) {
          text = undefined; // cyclic or otherwise not JSON
        }
        parts.push(text === undefined ? String(value) : text);
      }
    }
    return parts.join(' ');
  }

  function forwardConsole(service) {
    var target = window.console;
    if (!target) {
      return;
    }
    var forwarding = false; // a line logged while forwarding is not sent again
    function send(level, text) {
      if (forwarding) {
        return;
      }
      forwarding = true;
      try {
        exec(null, null, service, 'logLevel', [level, text]);
      } catch (e) {
        // the console must never throw for the bridge's sake
      } finally {
        forwarding = false;
      }
    }
    Object.keys(CONSOLE_LEVELS).forEach(function (method) {
      var original = target[method];
      target[method] = function () {
        if (typeof original === 'function') {
          original.apply(target, arguments);
        }
        send(CONSOLE_LEVELS[method], consoleText(arguments));
      };
    });
    // Uncaught errors, which the host's echo would have shown too.
    if (typeof window.addEventListener === 'function') {
      window.addEventListener('error', function (event) {
        var where = event && event.filename ? ' (' + event.filename + ':' + event.lineno + ')' : '';
        send('ERROR', 'Uncaught ' + (event && event.message ? event.message : 'error') + where);
      });
    }
  }

  if (typeof window.HLV_CONSOLE_SERVICE === 'string' && window.HLV_CONSOLE_SERVICE !== '') {
    forwardConsole(window.HLV_CONSOLE_SERVICE);
  }

  // ---------------------------------------------------------------------------
  // The global object

  var halvane = {
    define: define,
    require: require,
    exec: exec,
    execAsync: execAsync,
    fireDocumentEvent: fireDocumentEvent,
    fireWindowEvent: fireWindowEvent,
    holdDeviceReady: holdDeviceReady,
    plugins: {
      Keyboard: { isVisible: false }
    }
  };
  window.halvane = halvane;

  define('halvane/exec', function () { return exec; });

  // A plugin module (or any script) of the page that does not load says so
  // with its URL, in the console the terminal shows.
  if (typeof window.addEventListener === 'function') {
    window.addEventListener('error', function (event) {
      var target = event && event.target;
      if (target && target !== window && target.tagName === 'SCRIPT' && target.src && !target.halvaneLoader) {
        console.error('halvane: could not load the script ' + target.src);
      }
    }, true);
  }

  loadPlugins(function () { ready('plugins'); });
  whenDomReady(function () { ready('dom'); });
})();
