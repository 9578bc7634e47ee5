// Page side of the "AppAvailability" service: window.appAvailability.
// check(target, available, notAvailable): target is a scheme ("myapp"), a URL
// ("myapp://") or a desktop id ending in ".desktop".
halvane.define('halvane-plugin-appavailability.appAvailability', function (require, exports) {
  'use strict';
  var exec = require('halvane/exec');
  exports.check = function (target, available, notAvailable) {
    exec(available, notAvailable, 'AppAvailability', 'checkAvailability', [target]);
  };
  exports.checkBool = function (target, callback) {
    exec(function () { callback(true); }, function () { callback(false); }, 'AppAvailability', 'checkAvailability', [target]);
  };
}, { clobbers: 'appAvailability' });
