// Page side of the "Market" service: halvane.plugins.market.open(id) shows
// the application's page (appstream://<id>) in the software centre.
halvane.define('halvane-plugin-market.Market', function (require, exports) {
  'use strict';
  var exec = require('halvane/exec');
  exports.open = function (appId, callbacks) {
    callbacks = callbacks || {};
    exec(callbacks.success, callbacks.failure, 'Market', 'open', [appId === undefined ? null : appId]);
  };
}, { clobbers: 'halvane.plugins.market' });
