// Page side of the "Keyboard" service, merged into halvane.plugins.Keyboard
// (whose isVisible the host keeps current). The host fires window events
// as the soft keyboard opens and closes: "native.keyboardshow" and
// "native.showkeyboard" with { keyboardHeight }, "native.keyboardhide" and
// "native.hidekeyboard".
halvane.define('vantric-plugin-keyboard.keyboard', function (require, exports) {
  'use strict';
  var exec = require('halvane/exec');

  function send(action, args) {
    exec(null, null, 'Keyboard', action, args || []);
  }
  // A missing or null value leaves the setting as it is, on both sides.
  function flag(value) {
    return value == null ? null : !!value;
  }

  exports.hideKeyboardAccessoryBar = function (hide) { send('hideKeyboardAccessoryBar', [flag(hide)]); };
  exports.disableScroll = function (disable) { send('disableScroll', [flag(disable)]); };
  exports.close = function () { send('close'); };
  exports.show = function () { send('show'); };
}, { merges: 'halvane.plugins.Keyboard' });
