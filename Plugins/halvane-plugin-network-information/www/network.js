// Page side of the "NetworkStatus" service: navigator.connection.type, the
// Connection constants, and "offline" / "online" document events when the
// connection goes away and comes back. The first type is known before
// "deviceready"; "offline" fires then too when there is no network.
halvane.define('halvane-plugin-network-information.network', function (require, exports, module) {
  'use strict';
  var exec = require('halvane/exec');

  var Connection = {
    UNKNOWN: 'unknown',
    ETHERNET: 'ethernet', // never reported: wired routes count as wifi
    WIFI: 'wifi',
    CELL_2G: '2g',
    CELL_3G: '3g',
    CELL_4G: '4g',
    CELL: 'cellular',
    NONE: 'none'
  };

  function NetworkConnection() {
    this.type = Connection.UNKNOWN;
  }
  NetworkConnection.prototype.getInfo = function (success, failure) {
    exec(success, failure, 'NetworkStatus', 'getConnectionInfo', []);
  };

  var connection = new NetworkConnection();
  var release = halvane.holdDeviceReady();
  var first = true;
  connection.getInfo(function (type) {
    var previous = connection.type;
    connection.type = type;
    if (type === Connection.NONE) {
      if (first || previous !== Connection.NONE) {
        halvane.fireDocumentEvent('offline');
      }
    } else if (previous === Connection.NONE) {
      halvane.fireDocumentEvent('online');
    }
    first = false;
    release();
  }, function (error) {
    console.error('halvane-plugin-network-information: no connection type: ' + error);
    release();
  });

  window.Connection = Connection;
  module.exports = connection;
}, { clobbers: 'navigator.connection' });
