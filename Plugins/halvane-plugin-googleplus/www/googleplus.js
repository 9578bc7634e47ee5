// Page side of the "GooglePlus" service: window.plugins.googleplus.
// login/trySilentLogin answer the user record ({ email, idToken,
// serverAuthCode, accessToken, refreshToken, userId, displayName,
// givenName, familyName, imageUrl }) or an error text.
halvane.define('halvane-plugin-googleplus.GooglePlus', function (require, exports, module) {
  'use strict';
  var exec = require('halvane/exec');

  function options(value) {
    return value && typeof value === 'object' ? value : {};
  }

  function GooglePlus() {}

  // callback(true) when the service is there; callback(false) otherwise.
  GooglePlus.prototype.isAvailable = function (callback) {
    exec(function (available) { callback(available === true); }, function () { callback(false); },
      'GooglePlus', 'isAvailable', []);
  };
  GooglePlus.prototype.login = function (opts, success, failure) {
    exec(success, failure, 'GooglePlus', 'login', [options(opts)]);
  };
  GooglePlus.prototype.trySilentLogin = function (opts, success, failure) {
    exec(success, failure, 'GooglePlus', 'trySilentLogin', [options(opts)]);
  };
  GooglePlus.prototype.logout = function (success, failure) {
    exec(success, failure, 'GooglePlus', 'logout', []);
  };
  GooglePlus.prototype.disconnect = function (success, failure) {
    exec(success, failure, 'GooglePlus', 'disconnect', []);
  };

  module.exports = new GooglePlus();
}, { clobbers: 'window.plugins.googleplus' });
