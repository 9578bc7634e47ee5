// Page side of the "EmailComposer" service: halvane.plugins.email.
//   isAvailable([app], [success(hasMail, hasApp)], [failure])
//   open([options], [success], [failure])
// Without callbacks both answer a Promise (isAvailable's resolves with
// { hasMail, hasApp }). `defaults` holds what open() fills in; "app"
// "mailto" is the desktop's mail client, any other text another mail app's
// URL scheme.
halvane.define('halvane-plugin-email-composer.EmailComposer', function (require, exports) {
  'use strict';
  var exec = require('halvane/exec');

  exports.defaults = {
    app: 'mailto', subject: '', body: '', to: [], cc: [], bcc: [], attachments: [], isHtml: false,
  };

  // Multipart answers arrive as several arguments: callbacks get them as
  // they are, a promise resolves with `shape` of their list.
  function call(action, args, success, failure, shape) {
    if (typeof success !== 'function' && typeof failure !== 'function') {
      return new Promise(function (resolve, reject) {
        exec(function () {
          var parts = Array.prototype.slice.call(arguments);
          resolve(shape ? shape(parts) : parts[0]);
        }, reject, 'EmailComposer', action, args);
      });
    }
    exec(function () {
      if (typeof success === 'function') success.apply(null, arguments);
    }, function (error) {
      if (typeof failure === 'function') failure(error);
    }, 'EmailComposer', action, args);
    return undefined;
  }

  function list(value) {
    if (value == null) return [];
    return Array.isArray(value) ? value.slice() : [value];
  }

  // The draft sent to the host: the defaults, then the options; lists may be
  // given as one text.
  exports.draft = function (options) {
    var draft = {};
    var given = options != null && typeof options === 'object' ? options : {};
    Object.keys(exports.defaults).forEach(function (key) {
      draft[key] = Object.prototype.hasOwnProperty.call(given, key) ? given[key] : exports.defaults[key];
    });
    ['to', 'cc', 'bcc', 'attachments'].forEach(function (key) { draft[key] = list(draft[key]); });
    draft.isHtml = draft.isHtml === true;
    return draft;
  };

  exports.isAvailable = function (app, success, failure) {
    if (typeof app === 'function') {
      failure = success;
      success = app;
      app = null;
    }
    return call('isAvailable', [app == null ? null : String(app)], success, failure, function (parts) {
      return { hasMail: !!parts[0], hasApp: !!parts[1] };
    });
  };

  exports.open = function (options, success, failure) {
    if (typeof options === 'function') {
      failure = success;
      success = options;
      options = {};
    }
    return call('open', [exports.draft(options)], success, failure);
  };
}, { clobbers: 'halvane.plugins.email' });
