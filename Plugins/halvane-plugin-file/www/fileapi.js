// The file-system object model hybrid apps call (entries, readers, writers),
// built on the "File" service. It puts these in the page:
//
//   window.requestFileSystem(type, size, success, error)
//   window.resolveLocalFileSystemURL(url, success, error)
//   window.resolveLocalFileSystemURI: the same function, its older name
//   window.LocalFileSystem / TEMPORARY / PERSISTENT
//   window.FileSystem, Entry, FileEntry, DirectoryEntry, DirectoryReader,
//   Metadata, FileError, FileWriter; and the browser's own FileReader, taught
//   to read the File objects of entry.file() through the host (Blobs and the
//   page's Files read exactly as without this module).
//   halvane.file.dataDirectory, documentsDirectory, ...: the app's folders,
//   filled in before "deviceready" (also on the exports).
//
// Callbacks are optional; every error callback gets a FileError. Reads and
// writes move at most `chunkSize` bytes per host call (progress events
// between chunks), so a large file never travels as one answer. Blobs are
// read in the page and sent as bytes. The promise form halvane.file.* stays
// beside this; the exports are also at halvane.fileapi.
halvane.define('halvane-plugin-file.FileApi', function (require, exports) {
  'use strict';
  var exec = require('halvane/exec');
  var win = window;
  // The browser's own reader and Blob.
  var NativeFileReader = win.FileReader;
  var NativeBlob = win.Blob;

  exports.chunkSize = 1024 * 1024;

  function later(fn) { setTimeout(fn, 0); }
  function invoke(fn) {
    if (typeof fn === 'function') fn.apply(null, Array.prototype.slice.call(arguments, 1));
  }
  function report(error) {
    if (typeof win.reportError === 'function') win.reportError(error);
    else setTimeout(function () { throw error; }, 0);
  }
  function isArrayBuffer(v) { return Object.prototype.toString.call(v) === '[object ArrayBuffer]'; }
  function isNativeBlob(v) {
    if (v == null || typeof v !== 'object') return false;
    if (NativeBlob && v instanceof NativeBlob) return true;
    var tag = Object.prototype.toString.call(v);
    return tag === '[object Blob]' || tag === '[object File]';
  }

  // ---------------------------------------------------------------------------
  // FileError

  var ERRORS = [
    null,
    ['NOT_FOUND_ERR', 'NotFoundError'],
    ['SECURITY_ERR', 'SecurityError'],
    ['ABORT_ERR', 'AbortError'],
    ['NOT_READABLE_ERR', 'NotReadableError'],
    ['ENCODING_ERR', 'EncodingError'],
    ['NO_MODIFICATION_ALLOWED_ERR', 'NoModificationAllowedError'],
    ['INVALID_STATE_ERR', 'InvalidStateError'],
    ['SYNTAX_ERR', 'SyntaxError'],
    ['INVALID_MODIFICATION_ERR', 'InvalidModificationError'],
    ['QUOTA_EXCEEDED_ERR', 'QuotaExceededError'],
    ['TYPE_MISMATCH_ERR', 'TypeMismatchError'],
    ['PATH_EXISTS_ERR', 'PathExistsError'],
  ];

  function FileError(code, message) {
    if (!(this instanceof FileError)) return new FileError(code, message);
    var known = ERRORS[code];
    this.code = code;
    this.name = known ? known[1] : 'UnknownError';
    this.message = message || (known ? known[0] : 'file error ' + code);
  }
  FileError.prototype = Object.create(Error.prototype, {
    constructor: { value: FileError, writable: true, configurable: true },
  });
  ERRORS.forEach(function (pair, code) {
    if (pair) FileError[pair[0]] = FileError.prototype[pair[0]] = code;
  });

  // What the host answered on failure, as a FileError. The host answers a
  // code; the few answers that carry a text (an action a file system does not
  // support, a photo-library failure) or nothing keep their text as the
  // message under INVALID_MODIFICATION_ERR.
  function toFileError(message) {
    if (message instanceof FileError) return message;
    if (typeof message === 'number') return new FileError(message);
    if (message != null && typeof message === 'object' && typeof message.code === 'number') {
      return new FileError(message.code, message.message);
    }
    return new FileError(FileError.INVALID_MODIFICATION_ERR,
      typeof message === 'string' && message ? message : undefined);
  }

  // One host call; `map` turns the OK answer into the success argument.
  function call(action, args, success, error, map) {
    exec(function (result) {
      if (map) invoke(success, map(result));
      else invoke(success);
    }, function (message) {
      invoke(error, toFileError(message));
    }, 'File', action, args);
  }

  function failLater(error, code) {
    later(function () { invoke(error, new FileError(code)); });
  }

  // ---------------------------------------------------------------------------
  // FileSystem and entries

  var fileSystems = Object.create(null);

  function FileSystem(name, root) {
    this.name = name;
    this.root = root || null;
  }
  FileSystem.prototype.toJSON = function () {
    return { name: this.name, root: this.root };
  };

  // One FileSystem object per name, so that every entry of a file system
  // shares it. A file system the page has not asked for yet gets a root made
  // from its name until the host's record of it arrives.
  function fileSystemNamed(name) {
    var fs = fileSystems[name];
    if (!fs) {
      fs = fileSystems[name] = new FileSystem(name, null);
      fs.root = new DirectoryEntry('', '/', fs);
    }
    return fs;
  }

  function fileSystemFromAnswer(answer) {
    var fs = fileSystemNamed(answer.name);
    fs.root = entryFromRecord(answer.root);
    return fs;
  }

  // An entry keeps the host's record fields as they are.
  function entryFromRecord(record) {
    var entry = Object.create(record.isDirectory ? DirectoryEntry.prototype : FileEntry.prototype);
    Object.keys(record).forEach(function (key) { entry[key] = record[key]; });
    entry.filesystem = fileSystemNamed(record.filesystemName);
    return entry;
  }

  // new Entry(isFile, isDirectory, name, fullPath, fileSystem, nativeURL)
  function Entry(isFile, isDirectory, name, fullPath, fileSystem, nativeURL) {
    this.isFile = !!isFile;
    this.isDirectory = !!isDirectory;
    this.name = name || '';
    this.fullPath = fullPath || '';
    this.filesystemName = fileSystem ? fileSystem.name : undefined;
    this.nativeURL = nativeURL || undefined;
    this.filesystem = fileSystem || null;
  }

  // As JSON an entry is its record: the file system by name, no cycle
  // through filesystem.root.
  Entry.prototype.toJSON = function () {
    var out = {};
    for (var key in this) {
      if (Object.prototype.hasOwnProperty.call(this, key) && key !== 'filesystem' && this[key] !== undefined) {
        out[key] = this[key];
      }
    }
    return out;
  };

  function fileSystemName(entry) {
    return entry.filesystemName || (entry.filesystem && entry.filesystem.name);
  }

  // hlvfile://localhost/<file system><full path>. Each path character that
  // would end the path is escaped, except in the photo library, whose query
  // names the asset.
  Entry.prototype.toInternalURL = function () {
    var name = fileSystemName(this);
    if (name === 'assets-library') return 'hlvfile://localhost/assets-library' + this.fullPath;
    return 'hlvfile://localhost/' + name + encodeURI(this.fullPath).replace(/[?#]/g, encodeURIComponent);
  };
  // The same URL: it loads in <img>, <video> and fetch() through the host.
  Entry.prototype.toURL = function () { return this.toInternalURL(); };

  function Metadata(modificationTime, size) {
    this.modificationTime = modificationTime;
    this.size = size;
  }

  function metadataFromAnswer(answer) {
    var time = answer && typeof answer.lastModifiedDate === 'number' ? new Date(answer.lastModifiedDate) : null;
    return new Metadata(time, answer ? answer.size : 0);
  }

  Entry.prototype.getMetadata = function (success, error) {
    call('getFileMetadata', [this.toInternalURL()], success, error, metadataFromAnswer);
  };
  Entry.prototype.setMetadata = function (success, error, metadataObject) {
    call('setMetadata', [this.toInternalURL(), metadataObject || {}], success, error);
  };
  Entry.prototype.remove = function (success, error) {
    call('remove', [this.toInternalURL()], success, error);
  };
  Entry.prototype.getParent = function (success, error) {
    call('getParent', [this.toInternalURL()], success, error, entryFromRecord);
  };

  function transfer(action, entry, parent, newName, success, error) {
    if (!parent || typeof parent.toInternalURL !== 'function') {
      return failLater(error, FileError.NOT_FOUND_ERR);
    }
    var args = [entry.toInternalURL(), parent.toInternalURL()];
    if (newName != null) args.push(String(newName));
    call(action, args, success, error, entryFromRecord);
  }
  Entry.prototype.moveTo = function (parent, newName, success, error) {
    transfer('moveTo', this, parent, newName, success, error);
  };
  Entry.prototype.copyTo = function (parent, newName, success, error) {
    transfer('copyTo', this, parent, newName, success, error);
  };

  function FileEntry(name, fullPath, fileSystem, nativeURL) {
    Entry.call(this, true, false, name, fullPath, fileSystem, nativeURL);
  }
  FileEntry.prototype = Object.create(Entry.prototype, {
    constructor: { value: FileEntry, writable: true, configurable: true },
  });

  // A File describing the entry (size, type, date) as the host reports them.
  FileEntry.prototype.file = function (success, error) {
    var entry = this;
    call('getFileMetadata', [this.toInternalURL()], success, error, function (meta) {
      var date = typeof meta.lastModifiedDate === 'number' ? new Date(meta.lastModifiedDate) : null;
      return new File(meta.name || entry.name, entry.toInternalURL(), meta.type || null, date, meta.size || 0);
    });
  };
  FileEntry.prototype.createWriter = function (success, error) {
    this.file(function (file) { invoke(success, new FileWriter(file)); }, error);
  };

  function DirectoryEntry(name, fullPath, fileSystem, nativeURL) {
    Entry.call(this, false, true, name, fullPath, fileSystem, nativeURL);
  }
  DirectoryEntry.prototype = Object.create(Entry.prototype, {
    constructor: { value: DirectoryEntry, writable: true, configurable: true },
  });

  function lookupOptions(options) {
    return options ? { create: !!options.create, exclusive: !!options.exclusive } : {};
  }
  DirectoryEntry.prototype.createReader = function () { return new DirectoryReader(this.toInternalURL()); };
  DirectoryEntry.prototype.getFile = function (path, options, success, error) {
    call('getFile', [this.toInternalURL(), path, lookupOptions(options)], success, error, entryFromRecord);
  };
  DirectoryEntry.prototype.getDirectory = function (path, options, success, error) {
    call('getDirectory', [this.toInternalURL(), path, lookupOptions(options)], success, error, entryFromRecord);
  };
  DirectoryEntry.prototype.removeRecursively = function (success, error) {
    call('removeRecursively', [this.toInternalURL()], success, error);
  };

  // Lists a directory: every entry on the first call, then an empty list.
  function DirectoryReader(localURL) {
    this.localURL = localURL || null;
    this.hasReadEntries = false;
  }
  DirectoryReader.prototype.readEntries = function (success, error) {
    var reader = this;
    if (this.hasReadEntries) {
      later(function () { invoke(success, []); });
      return;
    }
    call('readEntries', [this.localURL], success, error, function (records) {
      reader.hasReadEntries = true;
      return records.map(entryFromRecord);
    });
  };

  // ---------------------------------------------------------------------------
  // Opening file systems and resolving URLs

  var LocalFileSystem = { TEMPORARY: 0, PERSISTENT: 1 };

  function requestFileSystem(type, size, success, error) {
    call('requestFileSystem', [type, size || 0], success, error, fileSystemFromAnswer);
  }

  // Takes hlvfile:, assets-library: and file: URLs, and the bare name of a
  // registered file system ("documents", "cache", ...) for its root.
  function resolveLocalFileSystemURL(url, success, error) {
    if (typeof url !== 'string' || url === '') return failLater(error, FileError.ENCODING_ERR);
    if (/^[A-Za-z0-9_-]+$/.test(url)) url = 'hlvfile://localhost/' + url + '/';
    call('resolveLocalFileSystemURI', [url], success, error, entryFromRecord);
  }

  // ---------------------------------------------------------------------------
  // File and events

  // A file (or a range of it, after slice) read through the host.
  function File(name, localURL, type, lastModifiedDate, size) {
    this.name = name || '';
    this.localURL = localURL || null;
    this.type = type || null;
    this.lastModifiedDate = lastModifiedDate || null;
    this.lastModified = lastModifiedDate ? lastModifiedDate.getTime() : null;
    this.size = size || 0;
    this.start = 0;
    this.end = this.size;
  }
  // Blob.slice: offsets relative to this file, negative ones from its end.
  File.prototype.slice = function (start, end, contentType) {
    var size = this.end - this.start;
    function clamp(v, fallback) {
      if (v === undefined) return fallback;
      v = Math.trunc(Number(v)) || 0;
      return v < 0 ? Math.max(size + v, 0) : Math.min(v, size);
    }
    var from = clamp(start, 0);
    var to = Math.max(clamp(end, size), from);
    var part = new File(this.name, this.localURL, contentType === undefined ? this.type : contentType,
      this.lastModifiedDate, to - from);
    part.start = this.start + from;
    part.end = this.start + to;
    return part;
  };

  // Listeners and on<type> handlers of the writer.
  var EventSource = {
    addEventListener: function (type, listener) {
      if (typeof listener !== 'function' && !(listener && typeof listener.handleEvent === 'function')) return;
      var list = this._listeners[type] || (this._listeners[type] = []);
      if (list.indexOf(listener) < 0) list.push(listener);
    },
    removeEventListener: function (type, listener) {
      var list = this._listeners[type];
      if (list && list.indexOf(listener) >= 0) list.splice(list.indexOf(listener), 1);
    },
    _fire: function (type, loaded, total) {
      var event = {
        type: type, target: this, currentTarget: this,
        lengthComputable: typeof total === 'number', loaded: loaded || 0, total: total || 0,
      };
      var handler = this['on' + type];
      var all = (typeof handler === 'function' ? [handler] : []).concat(this._listeners[type] || []);
      for (var i = 0; i < all.length; i++) {
        try {
          if (typeof all[i] === 'function') all[i].call(this, event);
          else all[i].handleEvent(event);
        } catch (e) {
          report(e);
        }
      }
    },
  };
  function withEvents(proto, types) {
    Object.keys(EventSource).forEach(function (k) { proto[k] = EventSource[k]; });
    types.forEach(function (t) { proto['on' + t] = null; });
  }

  function binaryString(bytes) {
    var pieces = [];
    for (var i = 0; i < bytes.length; i += 0x8000) {
      pieces.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
    }
    return pieces.join('');
  }

  // ---------------------------------------------------------------------------
  // FileReader
  //
  // The page keeps the browser's FileReader: the same constructor, prototype
  // and objects, so a reader made before this module loaded, a subclass, and
  // every Blob or File of the page behave exactly as without the module. Only
  // the four read methods, abort and the readyState, result and error getters
  // of the prototype are wrapped: a File of an entry (this module's File) is
  // read through the host; anything else goes to the browser's own method,
  // untouched. The state of an entry read is kept beside the reader (in
  // `hostReads`, until the next read of a Blob), and its events are
  // ProgressEvents dispatched on the reader itself, so on<type> handlers and
  // listeners run in the order and with the values the browser gives them.
  // Where the browser's reader has an observable habit, an entry read has it
  // too: loadend still fires after abort or load when a handler started
  // another read (with loaded and total 0), abort fires with loaded and total
  // 0, abort once all data is in (during the last progress) does nothing, and
  // text and data URLs are made by the browser's reader from the bytes, so
  // encoding labels, byte order marks and types come out the same.

  var READ_KINDS = {
    readAsArrayBuffer: 'arraybuffer', readAsBinaryString: 'binarystring', readAsText: 'text', readAsDataURL: 'dataurl',
  };
  var LOADING = 1, DONE = 2;
  var hostReads = new WeakMap();

  function installFileReader(Reader) {
    var proto = Reader.prototype;
    var getters = {};
    var ok = ['readyState', 'result', 'error'].every(function (name) {
      var d = Object.getOwnPropertyDescriptor(proto, name);
      getters[name] = d && d.get;
      return typeof getters[name] === 'function';
    }) && Object.keys(READ_KINDS).concat('abort').every(function (name) {
      return typeof proto[name] === 'function';
    });
    var sizeOfBlob = NativeBlob && Object.getOwnPropertyDescriptor(NativeBlob.prototype, 'size');
    if (!ok || !sizeOfBlob || typeof win.EventTarget !== 'function' || typeof win.ProgressEvent !== 'function'
      || typeof win.DOMException !== 'function') {
      return false;
    }
    var original = {};
    Object.keys(READ_KINDS).concat('abort').forEach(function (name) { original[name] = proto[name]; });
    var dispatch = win.EventTarget.prototype.dispatchEvent;

    function isReader(v) {
      try { getters.readyState.call(v); return true; } catch (e) { return false; }
    }
    // What the browser's reader would take as a Blob (of any frame).
    function isBlob(v) {
      try { sizeOfBlob.get.call(v); return true; } catch (e) { return false; }
    }
    function readyStateOf(reader) {
      var state = hostReads.get(reader);
      return state ? state.readyState : getters.readyState.call(reader);
    }

    // The browser's own texts for a read while busy and for an abort, taken
    // once from a reader of our own.
    var messages = null;
    function nativeMessages() {
      if (messages) return messages;
      messages = { busy: 'The object is in an invalid state.', aborted: 'The operation was aborted.' };
      var probe = new Reader();
      original.readAsArrayBuffer.call(probe, new NativeBlob([]));
      try { original.readAsArrayBuffer.call(probe, new NativeBlob([])); } catch (e) { messages.busy = e.message; }
      original.abort.call(probe);
      var error = getters.error.call(probe);
      if (error) messages.aborted = error.message;
      return messages;
    }
    function busyError() { return new win.DOMException(nativeMessages().busy, 'InvalidStateError'); }
    function abortError() { return new win.DOMException(nativeMessages().aborted, 'AbortError'); }

    function fire(reader, type, loaded, total) {
      dispatch.call(reader, new win.ProgressEvent(type, { lengthComputable: true, loaded: loaded, total: total }));
    }

    // Text and data URLs as the browser's reader makes them from the bytes.
    function convert(kind, bytes, file, encoding, done) {
      var converter = new Reader();
      var blob = new NativeBlob([bytes], { type: file.type || '' });
      converter.addEventListener('loadend', function () {
        var error = getters.error.call(converter);
        done(error ? new FileError(FileError.NOT_READABLE_ERR, error.message) : null, getters.result.call(converter));
      });
      if (kind === 'dataurl') original.readAsDataURL.call(converter, blob);
      else if (encoding === undefined) original.readAsText.call(converter, blob);
      else original.readAsText.call(converter, blob, encoding);
    }

    // A File of an entry: read through the host, chunkSize bytes per call.
    function readHostFile(reader, kind, file, encoding) {
      var total = Math.max(file.end - file.start, 0);
      var state = { readyState: LOADING, result: null, error: null, loaded: 0, total: total, finished: false,
        aborted: false };
      hostReads.set(reader, state);
      var out = new Uint8Array(total);
      var current = function () { return hostReads.get(reader) === state && !state.aborted; };
      // After load or error: loadend, whose figures are 0 once a handler has
      // started another read.
      function end(type) {
        fire(reader, type, state.loaded, state.total);
        var same = hostReads.get(reader) === state;
        fire(reader, 'loadend', same ? state.loaded : 0, same ? state.total : 0);
      }
      function fail(error) {
        state.finished = true;
        state.readyState = DONE;
        state.result = null;
        state.error = error;
        end('error');
      }
      function succeed(result) {
        state.readyState = DONE;
        state.result = result;
        end('load');
      }
      function finish() {
        state.finished = true;
        var bytes = state.loaded === total ? out : out.slice(0, state.loaded);
        if (kind === 'arraybuffer') return succeed(bytes.buffer);
        if (kind === 'binarystring') return succeed(binaryString(bytes));
        convert(kind, bytes, file, encoding, function (error, result) {
          if (!current()) return;
          if (error) fail(error);
          else succeed(result);
        });
      }
      function next() {
        if (state.loaded >= total) return finish();
        var count = Math.min(exports.chunkSize, total - state.loaded);
        var start = file.start + state.loaded;
        exec(function (buffer) {
          if (!current()) return;
          var bytes = new Uint8Array(buffer);
          if (bytes.length > count) bytes = bytes.subarray(0, count);
          out.set(bytes, state.loaded);
          state.loaded += bytes.length;
          // The last chunk (or a short one: the file ended early) is all the
          // data there is; from here on abort() does nothing.
          var last = state.loaded >= total || bytes.length < count;
          if (last) state.finished = true;
          fire(reader, 'progress', state.loaded, total);
          if (!current()) return;
          if (last) finish();
          else next();
        }, function (message) {
          if (current()) fail(toFileError(message));
        }, 'File', 'readAsArrayBuffer', [file.localURL, start, start + count]);
      }
      later(function () {
        if (!current()) return;
        fire(reader, 'loadstart', 0, total);
        if (current()) next();
      });
    }

    // Method syntax: like the browser's methods, these are no constructors.
    var wrappers = {
      readAsArrayBuffer(blob) { return read(this, 'readAsArrayBuffer', arguments); },
      readAsBinaryString(blob) { return read(this, 'readAsBinaryString', arguments); },
      readAsText(blob) { return read(this, 'readAsText', arguments); },
      readAsDataURL(blob) { return read(this, 'readAsDataURL', arguments); },
      abort() {
        var state = hostReads.get(this);
        if (!state) return original.abort.apply(this, arguments);
        if (state.readyState !== LOADING || state.finished) return;
        state.aborted = true;
        state.readyState = DONE;
        state.result = null;
        state.error = abortError();
        fire(this, 'abort', 0, 0);
        fire(this, 'loadend', 0, 0);
      },
    };
    function read(reader, method, args) {
      var blob = args[0];
      if (blob instanceof File) {
        // The browser's own TypeError for a receiver that is no reader.
        if (!isReader(reader)) return original[method].apply(reader, args);
        if (readyStateOf(reader) === LOADING) throw busyError();
        var encoding = method === 'readAsText' && args.length > 1 && args[1] !== undefined ? '' + args[1] : undefined;
        readHostFile(reader, READ_KINDS[method], blob, encoding);
        return undefined;
      }
      var state = hostReads.get(reader);
      if (state && state.readyState === LOADING && isBlob(blob)) throw busyError();
      var result = original[method].apply(reader, args);
      hostReads.delete(reader);
      return result;
    }

    // Same names, lengths and property attributes as the browser's.
    function like(value, native) {
      Object.defineProperty(value, 'name', { value: native.name, configurable: true });
      Object.defineProperty(value, 'length', { value: native.length, configurable: true });
      return value;
    }
    Object.keys(wrappers).forEach(function (name) {
      var d = Object.getOwnPropertyDescriptor(proto, name);
      d.value = like(wrappers[name], original[name]);
      Object.defineProperty(proto, name, d);
    });
    var stateGetters = {
      readyState() { return readyStateOf(this); },
      result() {
        var state = hostReads.get(this);
        return state ? state.result : getters.result.call(this);
      },
      error() {
        var state = hostReads.get(this);
        return state ? state.error : getters.error.call(this);
      },
    };
    Object.keys(stateGetters).forEach(function (name) {
      var d = Object.getOwnPropertyDescriptor(proto, name);
      d.get = like(stateGetters[name], getters[name]);
      Object.defineProperty(proto, name, d);
    });
    return true;
  }

  if (NativeFileReader) installFileReader(NativeFileReader);

  // ---------------------------------------------------------------------------
  // FileWriter

  var WRITER_EVENTS = ['writestart', 'progress', 'write', 'writeend', 'error', 'abort'];

  function invalidState() { return new FileError(FileError.INVALID_STATE_ERR); }

  // Where the bytes of a write come from: read(offset, count) answers a
  // promise of a Uint8Array.
  function sourceOf(data) {
    function bytesSource(bytes) {
      return { size: bytes.length, read: function (o, n) { return Promise.resolve(bytes.subarray(o, o + n)); } };
    }
    if (typeof data === 'string') return bytesSource(new TextEncoder().encode(data));
    if (isArrayBuffer(data)) return bytesSource(new Uint8Array(data));
    if (ArrayBuffer.isView(data)) return bytesSource(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
    if (data instanceof File) {
      return {
        size: Math.max(data.end - data.start, 0),
        read: function (o, n) {
          return new Promise(function (resolve, reject) {
            exec(function (b) { resolve(new Uint8Array(b)); }, function (m) { reject(toFileError(m)); },
              'File', 'readAsArrayBuffer', [data.localURL, data.start + o, data.start + o + n]);
          });
        },
      };
    }
    if (isNativeBlob(data)) {
      return {
        size: data.size,
        read: function (o, n) {
          var part = data.slice(o, o + n);
          if (typeof part.arrayBuffer === 'function') {
            return part.arrayBuffer().then(function (b) { return new Uint8Array(b); });
          }
          return new Promise(function (resolve, reject) {
            var reader = new NativeFileReader();
            reader.onload = function () { resolve(new Uint8Array(reader.result)); };
            reader.onerror = function () { reject(reader.error); };
            reader.readAsArrayBuffer(part);
          });
        },
      };
    }
    throw new TypeError('FileWriter.write takes a Blob, an ArrayBuffer (or view) or a string');
  }

  // Writes into the file of `file` (a File from FileEntry.file). One
  // operation at a time: write, truncate, seek while WRITING throw
  // INVALID_STATE_ERR.
  function FileWriter(file) {
    this._listeners = {};
    this._op = null;
    this._busy = Promise.resolve();  // settles when no host call is in flight
    this.fileName = file ? file.name : '';
    this.localURL = file ? file.localURL : null;
    this.length = file ? file.size : 0;
    this.position = 0;
    this.readyState = FileWriter.INIT;
    this.error = null;
  }
  FileWriter.INIT = FileWriter.prototype.INIT = 0;
  FileWriter.WRITING = FileWriter.prototype.WRITING = 1;
  FileWriter.DONE = FileWriter.prototype.DONE = 2;
  withEvents(FileWriter.prototype, WRITER_EVENTS);

  // One host call of the writer; `_busy` follows it.
  FileWriter.prototype._send = function (action, args, done) {
    this._busy = new Promise(function (settle) {
      exec(function (result) { settle(); done(null, result); },
        function (message) { settle(); done(toFileError(message)); }, 'File', action, args);
    });
    return this._busy;
  };

  // Starts an operation: WRITING now; writestart and `run(op)` in a later
  // task, once the previous operation's last host call has settled (and its
  // abort and writeend have fired).
  FileWriter.prototype._begin = function (total, run) {
    if (this.readyState === FileWriter.WRITING) throw invalidState();
    var writer = this;
    var op = { aborted: false, inFlight: false, total: total, loaded: 0 };
    this._op = op;
    this.readyState = FileWriter.WRITING;
    this.error = null;
    var previous = this._busy;
    later(function () {
      previous.then(function () {
        if (op.aborted) return;
        writer._fire('writestart', 0, total);
        if (!op.aborted) run(op);
      });
    });
    return op;
  };

  FileWriter.prototype._end = function (op, error) {
    if (this._op !== op || op.aborted) return;
    this._op = null;
    this.readyState = FileWriter.DONE;
    if (error) {
      this.error = error;
      this._fire('error', op.loaded, op.total);
    } else {
      this._fire('write', op.loaded, op.total);
    }
    // No writeend when a handler has started the next operation.
    if (this._op === null) this._fire('writeend', op.loaded, op.total);
  };

  // Writes `data` at `position` with the host's write: the file is cut at the
  // position and the data written there, so whatever followed the position
  // is gone (`write` at 0 replaces the content). Chunk after chunk, each
  // write cuts the file where the previous one ended; `length` and
  // `position` end after the data. An empty write still cuts the file.
  FileWriter.prototype.write = function (data) {
    if (this.readyState === FileWriter.WRITING) throw invalidState();
    var source = sourceOf(data);
    var writer = this;
    this._begin(source.size, function (op) {
      var start = writer.position;

      function next() {
        var count = Math.min(exports.chunkSize, op.total - op.loaded);
        var read = count ? source.read(op.loaded, count) : Promise.resolve(new Uint8Array(0));
        read.then(function (bytes) {
          if (op.aborted) return op.settled();
          // Fewer bytes than asked: the source (a File of an entry) ended early.
          send(bytes, start + op.loaded, bytes.length < count);
        }, function (error) {
          if (op.aborted) return op.settled();
          writer._end(op, error instanceof FileError ? error : new FileError(FileError.NOT_READABLE_ERR));
        });
      }
      // One host call: an abort waits for it. The file ends after the chunk.
      function send(bytes, at, last) {
        op.inFlight = true;
        writer._send('write', [writer.localURL, bytes, at], function (error, written) {
          op.inFlight = false;
          if (!error) {
            var end = at + (typeof written === 'number' ? written : bytes.length);
            writer.length = end;
            // After an abort the page may have moved the position: a seek stays.
            if (writer.position === at) writer.position = end;
            op.loaded += bytes.length;
          }
          if (op.aborted) return op.settled();
          if (error) return writer._end(op, error);
          writer._fire('progress', op.loaded, op.total);
          if (op.aborted) return;
          if (last || op.loaded >= op.total) return writer._end(op, null);
          next();
        });
      }
      next();
    });
  };

  FileWriter.prototype.seek = function (offset) {
    if (this.readyState === FileWriter.WRITING) throw invalidState();
    offset = Math.trunc(Number(offset)) || 0;
    if (offset < 0) offset = Math.max(this.length + offset, 0);
    this.position = Math.min(offset, this.length);
  };

  FileWriter.prototype.truncate = function (size) {
    if (this.readyState === FileWriter.WRITING) throw invalidState();
    size = Math.max(Math.trunc(Number(size)) || 0, 0);
    var writer = this;
    this._begin(0, function (op) {
      op.inFlight = true;
      writer._send('truncate', [writer.localURL, size], function (error) {
        op.inFlight = false;
        if (!error) {
          writer.length = size;
          writer.position = Math.min(writer.position, size);
        }
        if (op.aborted) return op.settled();
        writer._end(op, error);
      });
    });
  };

  // Stops the operation after the host call in flight: the file ends at a
  // chunk boundary. readyState is DONE at once; abort and writeend follow
  // once that call has settled.
  FileWriter.prototype.abort = function () {
    if (this.readyState !== FileWriter.WRITING || !this._op) return;
    var writer = this;
    var op = this._op;
    op.aborted = true;
    this._op = null;
    this.readyState = FileWriter.DONE;
    this.error = new FileError(FileError.ABORT_ERR);
    var fired = false;
    op.settled = function () {
      if (fired) return;
      fired = true;
      var next = writer._op;
      writer._fire('abort', op.loaded, op.total);
      if (writer._op === next) writer._fire('writeend', op.loaded, op.total);
    };
    // With nothing in flight (not started, or reading the Blob) the events
    // come in the next task; otherwise when the host answers.
    if (!op.inFlight) later(op.settled);
  };

  // ---------------------------------------------------------------------------
  // Exports and globals

  exports.requestFileSystem = requestFileSystem;
  exports.resolveLocalFileSystemURL = resolveLocalFileSystemURL;
  exports.resolveLocalFileSystemURI = resolveLocalFileSystemURL;
  exports.LocalFileSystem = LocalFileSystem;
  exports.FileSystem = FileSystem;
  exports.Entry = Entry;
  exports.FileEntry = FileEntry;
  exports.DirectoryEntry = DirectoryEntry;
  exports.DirectoryReader = DirectoryReader;
  exports.Metadata = Metadata;
  exports.FileError = FileError;
  exports.File = File;
  // The browser's own constructor: the module changes its prototype only.
  exports.FileReader = NativeFileReader;
  exports.FileWriter = FileWriter;
  exports.entryFromRecord = entryFromRecord;

  win.requestFileSystem = requestFileSystem;
  win.resolveLocalFileSystemURL = resolveLocalFileSystemURL;
  win.resolveLocalFileSystemURI = resolveLocalFileSystemURL;
  win.LocalFileSystem = LocalFileSystem;
  win.TEMPORARY = LocalFileSystem.TEMPORARY;
  win.PERSISTENT = LocalFileSystem.PERSISTENT;
  ['FileSystem', 'Entry', 'FileEntry', 'DirectoryEntry', 'DirectoryReader', 'Metadata', 'FileError',
    'FileWriter'].forEach(function (name) { win[name] = exports[name]; });

  // ---------------------------------------------------------------------------
  // The app's folders
  //
  // dataDirectory, documentsDirectory, cacheDirectory, ...: file: URLs ending
  // in "/", from the host's requestAllPaths, in place before "deviceready".
  // null for a folder the desktop has none of, and for all of them when the
  // host could not answer. Apps read them on halvane.file: when file.js is in
  // the page it fills in its own object there (and says when its call
  // fails); otherwise halvane.file is made a plain object holding them.

  var FOLDERS = [
    'applicationDirectory', 'applicationStorageDirectory', 'dataDirectory', 'cacheDirectory',
    'externalApplicationStorageDirectory', 'externalDataDirectory', 'externalCacheDirectory',
    'externalRootDirectory', 'tempDirectory', 'syncedDataDirectory', 'documentsDirectory', 'sharedDirectory'
  ];
  FOLDERS.forEach(function (key) { exports[key] = null; });

  // Called with the answer, or with null and why there is none. Every plugin
  // module has been put in place by then (unless the page required this one
  // early), so file.js's object is at halvane.file if the page has it; a
  // plain object made here gives way to file.js's when that comes later.
  function fillFolders(paths, failure) {
    var api = win.halvane;
    var holders = [exports];
    var promiseModule = api.file != null && typeof api.file.requestAllPaths === 'function';
    if (!promiseModule) {
      if (api.file == null || (typeof api.file !== 'object' && typeof api.file !== 'function')) api.file = {};
      holders.push(api.file);
      if (failure) console.warn('halvane-plugin-file: requestAllPaths ' + failure + '; the folder paths stay null');
    }
    holders.forEach(function (holder) {
      FOLDERS.forEach(function (key) {
        holder[key] = paths && typeof paths[key] === 'string' && paths[key] !== '' ? paths[key] : null;
      });
    });
  }

  var releaseDeviceReady = win.halvane.holdDeviceReady();
  exec(function (paths) {
    if (paths === null || typeof paths !== 'object' || Array.isArray(paths)) {
      fillFolders(null, 'answered no record (' + JSON.stringify(paths) + ')');
    } else {
      fillFolders(paths, null);
    }
    releaseDeviceReady();
  }, function (error) {
    fillFolders(null, 'failed (' + (typeof error === 'string' ? error : JSON.stringify(error)) + ')');
    releaseDeviceReady();
  }, 'File', 'requestAllPaths', []);
}, { clobbers: 'halvane.fileapi' });
