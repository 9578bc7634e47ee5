// Page side of the "Vibration" service: navigator.vibrate where the web view
// has none. Any pattern gives one short haptic pulse (no sound); 0 or an
// empty pattern does nothing.
halvane.define('halvane-plugin-vibration.vibration', function (require, exports, module) {
  'use strict';
  var exec = require('halvane/exec');
  function vibrate(pattern) {
    var silent = pattern === 0 || (Array.isArray(pattern) && (pattern.length === 0 || pattern[0] === 0));
    if (!silent) exec(null, null, 'Vibration', 'vibrate', []);
    return true;
  }
  if (typeof navigator.vibrate !== 'function') {
    navigator.vibrate = vibrate;
  }
  module.exports = { vibrate: vibrate };
}, {});
