// Page side of "HalvaneHttpPlugin" (halvane.http): HTTP requests made by the
// host outside the web view, with module-wide defaults (headers, body
// serializer, timeout, redirects).
//
//   const response = halvane.http.sendRequest(url, { method: 'post', data: { a: 1 }, serializer: 'json' });
//   halvane.http.abort(response.requestId);
//   const { status, headers, data } = await response;
//
// A request resolves with { status, url, headers, data } (downloadFile: { ..., file })
// and rejects with { status, url?, headers?, error }. responseType "text"
// gives a string, "json" a parsed value, "arraybuffer" an ArrayBuffer, "blob"
// a Blob. data may be FormData with serializer "multipart".
halvane.define('halvane-plugin-advanced-http.http', function (require, exports) {
  'use strict';
  var exec = require('halvane/exec');
  var SERVICE = 'HalvaneHttpPlugin';

  var defaults = { headers: {}, serializer: 'urlencoded', timeout: 60, followRedirect: true };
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

  function mergedHeaders(headers) {
    var out = {};
    Object.keys(defaults.headers).forEach(function (k) { out[k] = defaults.headers[k]; });
    Object.keys(headers || {}).forEach(function (k) { out[k] = String(headers[k]); });
    return out;
  }

  // options: method, data, params (query for body-less methods), serializer,
  // headers, timeout (seconds), followRedirect, responseType, filePath
  // (download), files + names (upload).
  exports.sendRequest = function (url, options) {
    options = options || {};
    var method = String(options.method || 'get').toLowerCase();
    var requestId = nextRequestId();
    var headers = mergedHeaders(options.headers);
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
      started = call('uploadFiles', [url, headers, [].concat(options.files || []), [].concat(options.names || []), 0,
                                     timeout, follow, responseType, requestId]);
    } else if (method === 'download') {
      started = call('downloadFile', [url, headers, options.filePath, 0, timeout, follow, requestId]);
    } else {
      started = Promise.reject({ status: -1, error: 'unsupported method: ' + method });
    }
    var promise = started.then(function (response) { return shapeData(response, responseType); });
    promise.requestId = requestId;
    return promise;
  };

  function bodyless(method) {
    return function (url, params, headers, options) {
      return exports.sendRequest(url, Object.assign({}, options, { method: method, params: params, headers: headers }));
    };
  }
  function withBody(method) {
    return function (url, data, headers, options) {
      return exports.sendRequest(url, Object.assign({}, options, { method: method, data: data, headers: headers }));
    };
  }
  exports.get = bodyless('get');
  exports.delete = bodyless('delete');
  exports.head = bodyless('head');
  exports.options = bodyless('options');
  exports.post = withBody('post');
  exports.put = withBody('put');
  exports.patch = withBody('patch');
  // files: file: URLs; names: one part name per file.
  exports.uploadFile = function (url, files, names, headers, options) {
    return exports.sendRequest(url, Object.assign({}, options, { method: 'upload', files: files, names: names, headers: headers }));
  };
  exports.downloadFile = function (url, filePath, headers, options) {
    return exports.sendRequest(url, Object.assign({}, options, { method: 'download', filePath: filePath, headers: headers }));
  };
  exports.abort = function (requestId) { return call('abort', [requestId]); };

  // Module defaults.
  exports.setHeader = function (name, value) {
    if (value === null || value === undefined) delete defaults.headers[name];
    else defaults.headers[name] = String(value);
  };
  exports.getHeaders = function () { return Object.assign({}, defaults.headers); };
  exports.setDataSerializer = function (name) { defaults.serializer = name; };
  exports.getDataSerializer = function () { return defaults.serializer; };
  exports.setRequestTimeout = function (seconds) { defaults.timeout = seconds; };
  exports.getRequestTimeout = function () { return defaults.timeout; };
  exports.setFollowRedirect = function (follow) { defaults.followRedirect = !!follow; };
  exports.getFollowRedirect = function () { return defaults.followRedirect; };

  // "default" | "legacy" | "nocheck" | "pinned" (www/certificates/*.cer).
  exports.setServerTrustMode = function (mode) { return call('setServerTrustMode', [mode]); };
  // "none" | "buffer" with { rawPkcs: ArrayBuffer, pkcsPassword: string }.
  exports.setClientAuthMode = function (mode, options) {
    options = options || {};
    return call('setClientAuthMode', [mode, null, options.rawPkcs ? rawBody(options.rawPkcs) : null,
                                      options.pkcsPassword === undefined ? null : options.pkcsPassword]);
  };
}, { clobbers: 'halvane.http' });
