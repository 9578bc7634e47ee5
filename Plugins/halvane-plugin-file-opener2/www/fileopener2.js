// Page side of the "FileOpener2" service: halvane.plugins.fileOpener2.
//   open(path, mimeType, [{ success, error }])       the default application
//   showOpenWithDialog(path, mimeType, [{ success, error }])   "open with"
// Without callbacks both answer a Promise. path: a local path or file URL
// of the app's own files; mimeType "" takes the type from the extension.
// Errors are { status: "9", message: "File does not exist" | "Could not handle UTI" }.
halvane.define('halvane-plugin-file-opener2.FileOpener2', function (require, exports) {
  'use strict';
  var exec = require('halvane/exec');

  function open(path, mimeType, callbacks, preview) {
    var args = [path, mimeType == null ? '' : String(mimeType), preview];
    if (callbacks == null || (typeof callbacks.success !== 'function' && typeof callbacks.error !== 'function')) {
      return new Promise(function (resolve, reject) {
        exec(function () { resolve(); }, reject, 'FileOpener2', 'open', args);
      });
    }
    exec(function () {
      if (typeof callbacks.success === 'function') callbacks.success();
    }, function (error) {
      if (typeof callbacks.error === 'function') callbacks.error(error);
    }, 'FileOpener2', 'open', args);
    return undefined;
  }

  exports.open = function (path, mimeType, callbacks) {
    return open(path, mimeType, callbacks, true);
  };
  exports.showOpenWithDialog = function (path, mimeType, callbacks) {
    return open(path, mimeType, callbacks, false);
  };
}, { clobbers: 'halvane.plugins.fileOpener2' });
