// Page side of the "Launcher" service: window.plugins.launcher.
// canLaunch({ uri }, success, failure) and launch({ uri }, success, failure);
// uri is a URL ("myapp://x") or a desktop id ("org.gnome.Maps").
halvane.define('halvane-plugin-app-launcher.Launcher', function (require, exports) {
  'use strict';
  var exec = require('halvane/exec');
  exports.canLaunch = function (options, success, failure) {
    exec(success, failure, 'Launcher', 'canLaunch', [options || {}]);
  };
  exports.launch = function (options, success, failure) {
    exec(success, failure, 'Launcher', 'launch', [options || {}]);
  };
}, { clobbers: 'plugins.launcher' });
