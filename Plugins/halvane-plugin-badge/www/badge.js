// Page side of the "Badge" service: the number on the app's launcher icon.
// Callbacks get the number (or the boolean of hasPermission/requestPermission).
// increase/decrease read the number and end in "set". configure() keeps the
// module's configuration ({ autoClear }) in the host; with autoClear the
// badge is cleared whenever the app comes back to the foreground.
halvane.define('halvane-plugin-badge.badge', function (require, exports) {
  'use strict';
  var exec = require('halvane/exec');

  function call(action, args, callback, scope) {
    exec(function (value) {
      if (typeof callback === 'function') callback.call(scope || null, value);
    }, function (error) {
      console.error('halvane-plugin-badge: ' + action + ': ' + error);
    }, 'Badge', action, args || []);
  }
  function toNumber(value) {
    var number = parseInt(value, 10);
    return isNaN(number) ? 0 : number;
  }

  var config = { autoClear: false };

  exports.set = function (badge, callback, scope) { call('set', [toNumber(badge)], callback, scope); };
  exports.get = function (callback, scope) { call('get', [], callback, scope); };
  exports.clear = function (callback, scope) { call('clear', [], callback, scope); };
  exports.increase = function (count, callback, scope) {
    exports.get(function (badge) { exports.set(badge + toNumber(count), callback, scope); });
  };
  exports.decrease = function (count, callback, scope) {
    exports.get(function (badge) { exports.set(Math.max(0, badge - toNumber(count)), callback, scope); });
  };
  exports.hasPermission = function (callback, scope) { call('check', [], callback, scope); };
  exports.requestPermission = function (callback, scope) { call('request', [], callback, scope); };
  exports.configure = function (options) {
    if (options && typeof options === 'object') {
      Object.keys(options).forEach(function (key) { config[key] = options[key]; });
      exec(null, null, 'Badge', 'save', [config]);
    }
    return config;
  };

  exec(function (stored) {
    if (stored && typeof stored === 'object') {
      Object.keys(stored).forEach(function (key) { config[key] = stored[key]; });
    }
  }, null, 'Badge', 'load', []);
  document.addEventListener('resume', function () {
    if (config.autoClear) exports.clear();
  });
}, { clobbers: 'halvane.plugins.notification.badge' });
