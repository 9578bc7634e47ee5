// Page side of the "StatusBar" service: window.StatusBar. isVisible follows
// the host's visibility events; a tap on the status bar fires the window
// event "statusTap".
halvane.define('halvane-plugin-statusbar.statusbar', function (require, exports) {
  'use strict';
  var exec = require('halvane/exec');

  function send(action, args) {
    exec(null, null, 'StatusBar', action, args || []);
  }

  exports.isVisible = true;
  exports.overlaysWebView = function (overlay) { send('overlaysWebView', [overlay]); };
  exports.styleDefault = function () { send('styleDefault'); };
  exports.styleLightContent = function () { send('styleLightContent'); };
  exports.styleBlackTranslucent = function () { send('styleBlackTranslucent'); };
  exports.styleBlackOpaque = function () { send('styleBlackOpaque'); };
  exports.backgroundColorByName = function (name) { send('backgroundColorByName', [name]); };
  exports.backgroundColorByHexString = function (hex) { send('backgroundColorByHexString', [hex]); };
  exports.hide = function () { exports.isVisible = false; send('hide'); };
  exports.show = function () { exports.isVisible = true; send('show'); };

  exec(function (event) {
    if (event && typeof event === 'object') {
      if (event.type === 'tap') halvane.fireWindowEvent('statusTap');
      return;
    }
    exports.isVisible = event === true;
  }, null, 'StatusBar', '_ready', []);
}, { clobbers: 'window.StatusBar' });
