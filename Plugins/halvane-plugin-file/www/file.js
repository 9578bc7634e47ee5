// Page side of the "File" service: promise-returning calls on file-system
// URLs (hlvfile://localhost/<file system>/<path>). Entries are the plain
// records the host answers: { isFile, isDirectory, fullPath, name,
// filesystemName, nativeURL }. Failures reject with { code } (file error
// codes 1-12), or with the host's message where it answers a text.
//
// The app's folders are plain properties (dataDirectory, documentsDirectory,
// cacheDirectory, ...): file: URLs ending in "/", filled in from the host's
// requestAllPaths before "deviceready"; null for a folder the desktop has
// none of, and all null when the host could not answer.
halvane.define('halvane-plugin-file.File', function (require, exports) {
  'use strict';
  var exec = require('halvane/exec');

  var FOLDERS = [
    'applicationDirectory', 'applicationStorageDirectory', 'dataDirectory', 'cacheDirectory',
    'externalApplicationStorageDirectory', 'externalDataDirectory', 'externalCacheDirectory',
    'externalRootDirectory', 'tempDirectory', 'syncedDataDirectory', 'documentsDirectory', 'sharedDirectory'
  ];
  FOLDERS.forEach(function (key) { exports[key] = null; });
  var release = halvane.holdDeviceReady();
  exec(function (paths) {
    if (paths === null || typeof paths !== 'object' || Array.isArray(paths)) {
      console.warn('halvane-plugin-file: requestAllPaths answered no record (' + JSON.stringify(paths) +
        '); the folder paths stay null');
    } else {
      FOLDERS.forEach(function (key) {
        exports[key] = typeof paths[key] === 'string' && paths[key] !== '' ? paths[key] : null;
      });
    }
    release();
  }, function (error) {
    console.warn('halvane-plugin-file: requestAllPaths failed (' +
      (typeof error === 'string' ? error : JSON.stringify(error)) + '); the folder paths stay null');
    release();
  }, 'File', 'requestAllPaths', []);

  function call(action, args) {
    return new Promise(function (resolve, reject) {
      exec(resolve, function (error) {
        reject(typeof error === 'number' ? { code: error } : error);
      }, 'File', action, args || []);
    });
  }
  function opts(options) {
    return options ? { create: !!options.create, exclusive: !!options.exclusive } : {};
  }

  // Type numbers of requestFileSystem.
  exports.TEMPORARY = 0;
  exports.PERSISTENT = 1;

  exports.requestFileSystem = function (type, size) { return call('requestFileSystem', [type, size || 0]); };
  exports.requestAllFileSystems = function () { return call('requestAllFileSystems'); };
  exports.requestAllPaths = function () { return call('requestAllPaths'); };
  exports.resolveLocalFileSystemURL = function (url) { return call('resolveLocalFileSystemURI', [url]); };
  // The older name of the same call.
  exports.resolveLocalFileSystemURI = exports.resolveLocalFileSystemURL;
  exports.getLocalFilesystemPath = function (url) { return call('_getLocalFilesystemPath', [url]); };
  // The hlvfile: URL of an entry (usable in <img src> and fetch()).
  exports.toURL = function (entry) {
    return 'hlvfile://localhost/' + entry.filesystemName + encodeURI(entry.fullPath).replace(/[?#]/g, encodeURIComponent);
  };

  exports.getFile = function (dirURL, path, options) { return call('getFile', [dirURL, path, opts(options)]); };
  exports.getDirectory = function (dirURL, path, options) { return call('getDirectory', [dirURL, path, opts(options)]); };
  exports.getParent = function (url) { return call('getParent', [url]); };
  exports.readEntries = function (dirURL) { return call('readEntries', [dirURL]); };
  exports.getMetadata = function (url) { return call('getFileMetadata', [url]); };
  exports.setMetadata = function (url, metadata) { return call('setMetadata', [url, metadata]); };
  exports.remove = function (url) { return call('remove', [url]); };
  exports.removeRecursively = function (url) { return call('removeRecursively', [url]); };
  exports.moveTo = function (url, dirURL, newName) {
    return call('moveTo', newName === undefined ? [url, dirURL] : [url, dirURL, newName]);
  };
  exports.copyTo = function (url, dirURL, newName) {
    return call('copyTo', newName === undefined ? [url, dirURL] : [url, dirURL, newName]);
  };

  // start/end: byte range; end < 0 (the default) reads to the end.
  exports.readAsText = function (url, start, end) { return call('readAsText', [url, 'UTF-8', start || 0, end === undefined ? -1 : end]); };
  exports.readAsDataURL = function (url, start, end) { return call('readAsDataURL', [url, start || 0, end === undefined ? -1 : end]); };
  exports.readAsArrayBuffer = function (url, start, end) { return call('readAsArrayBuffer', [url, start || 0, end === undefined ? -1 : end]); };
  exports.readAsBinaryString = function (url, start, end) { return call('readAsBinaryString', [url, start || 0, end === undefined ? -1 : end]); };
  // data: a string (written as UTF-8) or an ArrayBuffer / typed array. The
  // file is cut at `position` (0 by default) and the data written there.
  exports.write = function (url, data, position) { return call('write', [url, data, position || 0]); };
  exports.truncate = function (url, length) { return call('truncate', [url, length]); };
  exports.getFreeDiskSpace = function () { return call('getFreeDiskSpace'); };
}, { clobbers: 'halvane.file' });
