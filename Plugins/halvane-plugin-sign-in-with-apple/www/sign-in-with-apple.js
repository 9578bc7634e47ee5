// Page side of the "SignInWithApple" service: halvane.plugins.SignInWithApple.
// signin({ requestedScopes: [0 (full name), 1 (e-mail)] }) answers the
// credential record or the error record ({ error, code,
// localizedDescription, localizedFailureReason }).
halvane.define('halvane-plugin-sign-in-with-apple.SignInWithApple', function (require, exports) {
  'use strict';
  var exec = require('halvane/exec');

  exports.signin = function (options, success, failure) {
    exec(success, failure, 'SignInWithApple', 'signin', [options && typeof options === 'object' ? options : {}]);
  };
}, { clobbers: 'halvane.plugins.SignInWithApple' });
