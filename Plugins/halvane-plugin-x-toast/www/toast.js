// Page side of the "Toast" service: window.plugins.toast. The success
// callback of a show gets "OK" first (no value), then one event record:
// { message, event: 'touch' | 'hide', data } — "data" only when given.
halvane.define('halvane-plugin-x-toast.toast', function (require, exports) {
  'use strict';
  var exec = require('halvane/exec');

  function showWithOptions(options, success, failure) {
    var given = options || {};
    var sent = {
      message: given.message,
      duration: given.duration === undefined ? 'short' : given.duration,
      position: given.position === undefined ? 'center' : given.position,
      addPixelsY: given.addPixelsY || 0
    };
    if (given.data !== undefined) sent.data = given.data;
    if (given.styling !== undefined) sent.styling = given.styling;
    exec(success, failure, 'Toast', 'show', [sent]);
  }

  exports.showWithOptions = showWithOptions;
  exports.show = function (message, duration, position, success, failure) {
    showWithOptions({ message: message, duration: duration, position: position }, success, failure);
  };
  [['short', 'Short'], ['long', 'Long']].forEach(function (length) {
    [['top', 'Top'], ['center', 'Center'], ['bottom', 'Bottom']].forEach(function (place) {
      exports['show' + length[1] + place[1]] = function (message, success, failure) {
        showWithOptions({ message: message, duration: length[0], position: place[0] }, success, failure);
      };
    });
  });
  exports.hide = function (success, failure) { exec(success, failure, 'Toast', 'hide', []); };
}, { clobbers: 'window.plugins.toast' });
