// Page side of the "FilePicker" service: window.FilePicker.
//   pickFile(success(path), failure(error), [types], [rect])
//   pickFile([types], [rect])            -> Promise<path>
//   isAvailable(callback(available))      / isAvailable() -> Promise<boolean>
// types: a uniform type identifier ("public.image", "com.adobe.pdf"), a MIME
// type, a list of them, or null/undefined for every file. The answer is the
// path of the picked file's copy in the app's inbox; a cancel fails with
// "canceled".
halvane.define('halvane-plugin-filepicker.FilePicker', function (require, exports) {
  'use strict';
  var exec = require('halvane/exec');

  function types(value) {
    return value === undefined ? null : value;
  }

  exports.pickFile = function (success, failure, utis, rect) {
    if (typeof success !== 'function' && typeof failure !== 'function') {
      var args = [types(success), failure == null ? null : failure];
      return new Promise(function (resolve, reject) {
        exec(resolve, reject, 'FilePicker', 'pickFile', args);
      });
    }
    exec(function (path) {
      if (typeof success === 'function') success(path);
    }, function (error) {
      if (typeof failure === 'function') failure(error);
    }, 'FilePicker', 'pickFile', [types(utis), rect == null ? null : rect]);
    return undefined;
  };

  exports.isAvailable = function (callback) {
    var promise = new Promise(function (resolve, reject) {
      exec(function (available) { resolve(available === true); }, reject, 'FilePicker', 'isAvailable', []);
    });
    if (typeof callback !== 'function') return promise;
    promise.then(callback, function () { callback(false); });
    return undefined;
  };
}, { clobbers: 'FilePicker' });
