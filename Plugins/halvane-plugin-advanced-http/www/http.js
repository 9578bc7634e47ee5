// Page side of "HalvaneHttpPlugin" (halvane.http): HTTP requests made by the
// host outside the web view, with module-wide defaults (headers, body
// serializer, timeout, redirects).
//
//   const response = halvane.http.sendRequest(url, { method: 'post', data: { a: 1 }, serializer: 'json' });
//   halvane.http.abort(response.requestId);
//   const { status, headers, data } = await response;
//
// The same calls take callbacks where apps pass them, and then answer the
// request id instead of a promise:
//
//   halvane.http.get(url, params, headers, function (response) {...}, function (error) {...});
//
// A request resolves with { status, url, headers, data } (downloadFile: { ..., file })
// and rejects with { status, url?, headers?, error }. responseType "text"
// gives a string, "json" a parsed value, "arraybuffer" an ArrayBuffer, "blob"
// a Blob. data may be FormData with serializer "multipart".
halvane.define('halvane-plugin-advanced-http.http', function (require, exports) {
  'use strict';
  var exec = require('halvane/exec');
  var SERVICE = 'HalvaneHttpPlugin';

  var defaults = { serializer: 'urlencoded', timeout: 60, followRedirect: true };
  var counter = 0;

  function nextRequestId() {
    counter += 1;
    return 'http-' + Date.now().toString(36) + '-' + counter;
  }
  function call(action, args) {
    return new Promise(function (resolve, reject) { exec(resolve, reject, SERVICE, action, args); });
  }

  function base64ToBytes(text) {
    var binary = atob(text || '');
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }
  function bytesToBase64(bytes) {
    var binary = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }
  function utf8(text) { return new TextEncoder().encode(String(text)); }

  // The answer's "data" as the page asked for it.
  function shapeData(response, responseType) {
    if (!response || typeof response.data !== 'string') return response;
    if (responseType === 'json') {
      try {
        response.data = response.data === '' ? null : JSON.parse(response.data);
      } catch (error) {
        throw { status: response.status, url: response.url, headers: response.headers,
                error: 'The response is not JSON: ' + error.message };
      }
    } else if (responseType === 'arraybuffer') {
      response.data = base64ToBytes(response.data).buffer;
    } else if (responseType === 'blob') {
      var type = response.headers && response.headers['content-type'];
      response.data = new Blob([base64ToBytes(response.data)], type ? { type: type } : {});
    }
    return response;
  }

  // FormData (or a plain { buffers, fileNames, names, types } record) as the
  // host's multipart record.
  function multipartRecord(data) {
    if (typeof FormData === 'undefined' || !(data instanceof FormData)) return Promise.resolve(data);
    var entries = [];
    data.forEach(function (value, name) { entries.push([name, value]); });
    return Promise.all(entries.map(function (entry) {
      var value = entry[1];
      if (typeof value === 'string') return { name: entry[0], bytes: utf8(value), fileName: null, type: null };
      return value.arrayBuffer().then(function (buffer) {
        return { name: entry[0], bytes: new Uint8Array(buffer), fileName: value.name || 'blob',
                 type: value.type || 'application/octet-stream' };
      });
    })).then(function (parts) {
      return {
        buffers: parts.map(function (p) { return bytesToBase64(p.bytes); }),
        fileNames: parts.map(function (p) { return p.fileName; }),
        names: parts.map(function (p) { return p.name; }),
        types: parts.map(function (p) { return p.type; }),
      };
    });
  }

  function rawBody(data) {
    if (data instanceof ArrayBuffer) return data;
    if (ArrayBuffer.isView(data)) return data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength);
    return data;
  }

  // Headers set with setHeader, by host name ("*": every host).
  var hostHeaders = Object.create(null);
  hostHeaders['*'] = {};

  // The host name of an absolute URL, lower-cased ('' when it names none).
  function hostOf(url) {
    var m = /^[A-Za-z][A-Za-z0-9+.-]*:\/\/(?:[^@\/?#]*@)?(\[[^\]]*\]|[^:\/?#]*)/.exec(String(url));
    return m ? m[1].toLowerCase() : '';
  }
  // Header names are compared without case: one replaces or removes
  // another of the same name in any case.
  function removeHeader(out, name) {
    var lower = String(name).toLowerCase();
    Object.keys(out).forEach(function (k) { if (k.toLowerCase() === lower) delete out[k]; });
  }
  function putHeader(out, name, value) {
    removeHeader(out, name);
    out[name] = String(value);
  }
  // The headers for a host: "*", then the host's own on top.
  function headersForHost(host) {
    var out = {};
    var layers = [hostHeaders['*']];
    host = String(host || '').toLowerCase();
    if (host && host !== '*' && hostHeaders[host]) layers.push(hostHeaders[host]);
    layers.forEach(function (layer) {
      Object.keys(layer).forEach(function (k) { putHeader(out, k, layer[k]); });
    });
    return out;
  }
  // What a request sends: the headers for its URL's host, then its own.
  function mergedHeaders(url, headers) {
    var out = headersForHost(hostOf(url));
    Object.keys(headers || {}).forEach(function (k) { putHeader(out, k, headers[k]); });
    return out;
  }

  function isFunction(value) { return typeof value === 'function'; }
  function report(error) {
    if (typeof window !== 'undefined' && isFunction(window.reportError)) window.reportError(error);
    else setTimeout(function () { throw error; }, 0);
  }
  function callBack(fn, value) {
    if (!isFunction(fn)) return;
    try {
      fn(value);
    } catch (error) {
      report(error);  // a throwing callback is the page's error, not the request's
    }
  }
  // The promise when no callback is given; otherwise the callbacks get the
  // outcome and the call answers `answer` (a request's id, for abort).
  function deliver(promise, success, failure, answer) {
    if (!isFunction(success) && !isFunction(failure)) return promise;
    promise.then(function (value) { callBack(success, value); }, function (error) { callBack(failure, error); });
    return answer;
  }
  function failed(text) {
    return Promise.reject({ status: -1, error: text });
  }
  function list(value) {
    return value === undefined || value === null ? [] : [].concat(value);
  }

  // options: method, data, params (query parameters, appended to the URL),
  // serializer, headers, timeout (seconds), followRedirect, responseType,
  // filePath (download: the target; upload: the file, or files for several)
  // and name (upload: its part name, or names for several).
  function request(url, options) {
    options = options || {};
    var method = String(options.method || 'get').toLowerCase();
    var requestId = nextRequestId();
    var headers = mergedHeaders(url, options.headers);
    var timeout = options.timeout === undefined ? defaults.timeout : options.timeout;
    var follow = options.followRedirect === undefined ? defaults.followRedirect : !!options.followRedirect;
    var responseType = options.responseType || 'text';
    var serializer = options.serializer || defaults.serializer;
    if (options.params) {
      var query = Object.keys(options.params).sort().map(function (k) {
        return encodeURIComponent(k) + '=' + encodeURIComponent(options.params[k]);
      }).join('&');
      if (query) url += (url.indexOf('?') >= 0 ? '&' : '?') + query;
    }
    var started;
    if (method === 'get' || method === 'delete' || method === 'head' || method === 'options') {
      started = call(method, [url, headers, 0, timeout, follow, responseType, requestId]);
    } else if (method === 'post' || method === 'put' || method === 'patch') {
      var data = options.data === undefined ? {} : options.data;
      var body = serializer === 'multipart' ? multipartRecord(data)
        : Promise.resolve(serializer === 'raw' ? rawBody(data) : data);
      started = body.then(function (value) {
        return call(method, [url, value, serializer, headers, 0, timeout, follow, responseType, requestId]);
      });
    } else if (method === 'upload') {
      // The lists win over the single file; an upload of nothing is not sent.
      var files = list(options.files !== undefined && options.files !== null ? options.files : options.filePath);
      var names = list(options.names !== undefined && options.names !== null ? options.names : options.name);
      if (!files.length) {
        started = failed('upload needs a file: the "filePath" option (or "files" for several) is missing');
      } else if (names.length !== files.length) {
        started = failed('upload needs one part name per file: the "name" option (or "names" for several) ' +
                         (names.length ? 'does not match the files' : 'is missing'));
      } else {
        started = call('uploadFiles', [url, headers, files, names, 0, timeout, follow, responseType, requestId]);
      }
    } else if (method === 'download') {
      started = call('downloadFile', [url, headers, options.filePath, 0, timeout, follow, requestId]);
    } else {
      started = failed('unsupported method: ' + method);
    }
    var promise = started.then(function (response) { return shapeData(response, responseType); });
    promise.requestId = requestId;
    return promise;
  }

  // sendRequest(url, options) answers the request's promise (with requestId);
  // sendRequest(url, options, success, failure) calls back instead and
  // answers the request id.
  exports.sendRequest = function (url, options, success, failure) {
    var promise = request(url, options);
    return deliver(promise, success, failure, promise.requestId);
  };

  // (url, params or data, headers, success, failure), or
  // (url, params or data, headers, options) for the promise.
  function shortcut(method, field) {
    return function (url, value, headers, optionsOrSuccess, failure) {
      var callbacks = isFunction(optionsOrSuccess) || isFunction(failure);
      var options = Object.assign({}, callbacks ? null : optionsOrSuccess, { method: method, headers: headers });
      options[field] = value;
      var promise = request(url, options);
      return callbacks ? deliver(promise, optionsOrSuccess, failure, promise.requestId) : promise;
    };
  }
  exports.get = shortcut('get', 'params');
  exports.delete = shortcut('delete', 'params');
  exports.head = shortcut('head', 'params');
  exports.options = shortcut('options', 'params');
  exports.post = shortcut('post', 'data');
  exports.put = shortcut('put', 'data');
  exports.patch = shortcut('patch', 'data');

  // uploadFile(url, params, headers, filePath, name[, success, failure]):
  // filePath a file: URL (or a list), name its part name (or a list).
  // uploadFile(url, files, names, headers, options): the same by lists.
  exports.uploadFile = function (url, a, b, c, d, success, failure) {
    if (typeof a === 'string' || Array.isArray(a)) {
      return request(url, Object.assign({}, d, { method: 'upload', files: a, names: b, headers: c }));
    }
    var promise = request(url, { method: 'upload', params: a, headers: b, filePath: c, name: d });
    return deliver(promise, success, failure, promise.requestId);
  };
  // downloadFile(url, params, headers, filePath[, success, failure]), or
  // downloadFile(url, filePath, headers, options).
  exports.downloadFile = function (url, a, b, c, success, failure) {
    if (typeof a === 'string') {
      return request(url, Object.assign({}, c, { method: 'download', filePath: a, headers: b }));
    }
    var promise = request(url, { method: 'download', params: a, headers: b, filePath: c });
    return deliver(promise, success, failure, promise.requestId);
  };
  exports.abort = function (requestId, success, failure) {
    return deliver(call('abort', [requestId]), success, failure);
  };

  // Module defaults. setHeader(name, value) is for every host ("*");
  // setHeader(host, name, value) for one host name. A null value removes it.
  exports.setHeader = function (host, name, value) {
    if (arguments.length < 3) {
      value = name;
      name = host;
      host = '*';
    }
    host = String(host).toLowerCase();
    var headers = hostHeaders[host] || (hostHeaders[host] = {});
    if (value === null || value === undefined) removeHeader(headers, name);
    else putHeader(headers, name, value);
  };
  // The headers a request to `host` gets from setHeader (all hosts' without one).
  exports.getHeaders = function (host) { return headersForHost(host); };
  exports.setDataSerializer = function (name) { defaults.serializer = name; };
  exports.getDataSerializer = function () { return defaults.serializer; };
  exports.setRequestTimeout = function (seconds) { defaults.timeout = seconds; };
  exports.getRequestTimeout = function () { return defaults.timeout; };
  exports.setFollowRedirect = function (follow) { defaults.followRedirect = !!follow; };
  exports.getFollowRedirect = function () { return defaults.followRedirect; };

  // "default" | "legacy" | "nocheck" | "pinned" (www/certificates/*.cer).
  exports.setServerTrustMode = function (mode, success, failure) {
    return deliver(call('setServerTrustMode', [mode]), success, failure);
  };
  // "none" | "buffer" with { rawPkcs: ArrayBuffer, pkcsPassword: string }.
  exports.setClientAuthMode = function (mode, options, success, failure) {
    if (isFunction(options)) {  // (mode, success, failure): no options
      failure = success;
      success = options;
      options = null;
    }
    options = options || {};
    return deliver(call('setClientAuthMode', [mode, null, options.rawPkcs ? rawBody(options.rawPkcs) : null,
                                              options.pkcsPassword === undefined ? null : options.pkcsPassword]),
                   success, failure);
  };
}, { clobbers: 'halvane.http' });
