// Page side of "FileTransfer": the FileTransfer object hybrid apps use to
// upload a file to a server and download a URL into a file, with progress
// events and abort. It puts these in the page (and at halvane.filetransfer):
//
//   const ft = new FileTransfer();
//   ft.onprogress = (e) => { if (e.lengthComputable) show(e.loaded / e.total); };
//   ft.download(url, 'hlvfile://localhost/persistent/a.zip', (entry) => ..., (error) => ...);
//   ft.upload(fileURL, serverURL, (result) => ..., (error) => ..., new FileUploadOptions('file', 'a.jpg'));
//   ft.abort();   // the transfer's error callback gets FileTransferError.ABORT_ERR
//
// Every FileTransfer has its own id, which the host uses for abort; one
// instance runs one transfer at a time (a second one while the first runs
// fails with INVALID_URL_ERR). A download succeeds with a FileEntry when the
// file API module (fileapi.js) is in the page, else with the entry record.
halvane.define('halvane-plugin-file-transfer.FileTransfer', function (require, exports) {
  'use strict';
  var exec = require('halvane/exec');
  var SERVICE = 'FileTransfer';
  var idCounter = 0;
  // The host keeps one table of running transfers for the whole app, so an
  // id must not repeat across its pages (a pop-up's first transfer beside the
  // main page's): a random part per page, then the page's own counter.
  var idPrefix = (function () {
    var bytes = new Uint8Array(8);
    var cryptoApi = typeof crypto !== 'undefined' ? crypto : null;
    if (cryptoApi && typeof cryptoApi.getRandomValues === 'function') {
      cryptoApi.getRandomValues(bytes);
    } else {
      for (var i = 0; i < bytes.length; i++) bytes[i] = Math.floor(Math.random() * 256);
    }
    return Array.prototype.map.call(bytes, function (b) { return (b < 16 ? '0' : '') + b.toString(16); }).join('');
  })();

  function FileTransferError(code, source, target, status, body, exception) {
    this.code = code || null;
    this.source = source || null;
    this.target = target || null;
    this.http_status = status || null;
    this.body = body || null;
    this.exception = exception || null;
  }
  FileTransferError.FILE_NOT_FOUND_ERR = 1;
  FileTransferError.INVALID_URL_ERR = 2;
  FileTransferError.CONNECTION_ERR = 3;
  FileTransferError.ABORT_ERR = 4;
  FileTransferError.NOT_MODIFIED_ERR = 5;

  function FileUploadOptions(fileKey, fileName, mimeType, params, headers, httpMethod) {
    this.fileKey = fileKey || null;
    this.fileName = fileName || null;
    this.mimeType = mimeType || null;
    this.params = params || null;
    this.headers = headers || null;
    this.httpMethod = httpMethod || null;
  }

  function FileUploadResult(size, code, content) {
    this.bytesSent = size;
    this.responseCode = code;
    this.response = content;
  }

  function errorFrom(answer) {
    var e = answer && typeof answer === 'object' ? answer : { code: null, body: String(answer) };
    return new FileTransferError(e.code, e.source, e.target, e.http_status, e.body, e.exception);
  }

  function isProgress(answer) {
    return answer && typeof answer === 'object' && typeof answer.lengthComputable !== 'undefined';
  }

  function progressEvent(transfer, answer) {
    return { type: 'progress', lengthComputable: !!answer.lengthComputable, loaded: answer.loaded || 0,
             total: answer.total || 0, target: transfer };
  }

  function entryFrom(record) {
    var api = typeof halvane !== 'undefined' && halvane.fileapi;
    return api && typeof api.entryFromRecord === 'function' ? api.entryFromRecord(record) : record;
  }

  function FileTransfer() {
    idCounter += 1;
    this._id = idPrefix + '-' + idCounter;
    this.onprogress = null;
  }

  FileTransfer.prototype._run = function (action, args, done, errorCallback) {
    var self = this;
    exec(function (answer) {
      if (isProgress(answer)) {
        if (typeof self.onprogress === 'function') self.onprogress(progressEvent(self, answer));
        return;
      }
      if (typeof done === 'function') done(answer);
    }, function (answer) {
      if (typeof errorCallback === 'function') errorCallback(errorFrom(answer));
    }, SERVICE, action, args);
  };

  // upload(fileURL, server, success, error, options, trustAllHosts)
  FileTransfer.prototype.upload = function (filePath, server, successCallback, errorCallback, options, trustAllHosts) {
    options = options || {};
    var params = options.params || null;
    var headers = options.headers || (params && typeof params.headers === 'object' ? params.headers : null);
    var chunkedMode = typeof options.chunkedMode === 'boolean' ? options.chunkedMode : true;
    var httpMethod = options.httpMethod ? String(options.httpMethod).toUpperCase() : 'POST';
    this._run('upload', [filePath, server, options.fileKey || null, options.fileName || null,
      options.mimeType || null, params, !!trustAllHosts, chunkedMode, headers, this._id, httpMethod],
    function (answer) {
      var result = new FileUploadResult(answer.bytesSent, answer.responseCode, answer.response);
      result.headers = answer.headers;
      if (typeof successCallback === 'function') successCallback(result);
    }, errorCallback);
  };

  // download(source, target, success, error, trustAllHosts, options)
  FileTransfer.prototype.download = function (source, target, successCallback, errorCallback, trustAllHosts, options) {
    var headers = options && options.headers ? options.headers : null;
    this._run('download', [source, target, !!trustAllHosts, this._id, headers], function (record) {
      if (typeof successCallback === 'function') successCallback(entryFrom(record));
    }, errorCallback);
  };

  // The running transfer's error callback gets ABORT_ERR; nothing else answers.
  FileTransfer.prototype.abort = function () {
    exec(null, null, SERVICE, 'abort', [this._id]);
  };

  exports.FileTransfer = FileTransfer;
  exports.FileTransferError = FileTransferError;
  exports.FileUploadOptions = FileUploadOptions;
  exports.FileUploadResult = FileUploadResult;
  window.FileTransfer = FileTransfer;
  window.FileTransferError = FileTransferError;
  window.FileUploadOptions = FileUploadOptions;
  window.FileUploadResult = FileUploadResult;
}, { clobbers: 'halvane.filetransfer' });
