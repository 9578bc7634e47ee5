// Page side of the "CallNumber" service: window.plugins.CallNumber.
// callNumber(success, failure, number): failure gets "NoFeatureCallSupported"
// (no tel: handler) or "CouldNotCallPhoneNumber". The fourth argument of
// other platforms (bypassAppChooser) is accepted and ignored.
halvane.define('call-number.CallNumber', function (require, exports) {
  'use strict';
  var exec = require('halvane/exec');
  exports.callNumber = function (success, failure, number, bypassAppChooser) {
    exec(success, failure, 'CallNumber', 'callNumber', [number, !!bypassAppChooser]);
  };
  exports.isCallSupported = function (success, failure) {
    exec(success, failure, 'CallNumber', 'isCallSupported', []);
  };
}, { clobbers: 'plugins.CallNumber' });
