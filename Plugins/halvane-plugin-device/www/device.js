// Page side of the "Device" service: window.device, filled in from the host
// before "deviceready" ({ manufacturer, model, platform, version, uuid,
// halvane, isVirtual }, plus available: true once filled).
halvane.define('halvane-plugin-device.device', function (require, exports, module) {
  'use strict';
  var exec = require('halvane/exec');
  var FIELDS = ['manufacturer', 'model', 'platform', 'version', 'uuid', 'halvane', 'isVirtual'];

  function Device() {
    var self = this;
    self.available = false;
    FIELDS.forEach(function (key) { self[key] = null; });
    var release = halvane.holdDeviceReady();
    self.getInfo(function (info) {
      FIELDS.forEach(function (key) { self[key] = info && info[key] !== undefined ? info[key] : null; });
      self.available = true;
      release();
    }, function (error) {
      console.error('halvane-plugin-device: no device record: ' + error);
      release();
    });
  }

  Device.prototype.getInfo = function (success, failure) {
    exec(success, failure, 'Device', 'getDeviceInfo', []);
  };

  module.exports = new Device();
}, { clobbers: 'device' });
