// Page side of the "Camera" service: navigator.camera.getPicture / cleanup,
// the constant tables (Camera.DestinationType, ...), CameraPopoverOptions and
// the handle getPicture answers (setPosition moves a tablet popover; a
// desktop has none, so it only records the placement).
halvane.define('halvane-plugin-camera.camera', function (require, exports, module) {
  'use strict';
  var exec = require('halvane/exec');

  var Camera = {
    DestinationType: { DATA_URL: 0, FILE_URI: 1, NATIVE_URI: 2 },
    EncodingType: { JPEG: 0, PNG: 1 },
    MediaType: { PICTURE: 0, VIDEO: 1, ALLMEDIA: 2 },
    PictureSourceType: { PHOTOLIBRARY: 0, CAMERA: 1, SAVEDPHOTOALBUM: 2 },
    PopoverArrowDirection: { ARROW_UP: 1, ARROW_DOWN: 2, ARROW_LEFT: 4, ARROW_RIGHT: 8, ARROW_ANY: 15 },
    Direction: { BACK: 0, FRONT: 1 }
  };

  function CameraPopoverOptions(x, y, width, height, arrowDir, popoverWidth, popoverHeight) {
    this.x = x || 0;
    this.y = y || 32;
    this.width = width || 320;
    this.height = height || 480;
    this.arrowDir = arrowDir || Camera.PopoverArrowDirection.ARROW_ANY;
    this.popoverWidth = popoverWidth || 0;
    this.popoverHeight = popoverHeight || 0;
  }

  function CameraPopoverHandle() {}
  CameraPopoverHandle.prototype.setPosition = function (popoverOptions) {
    exec(null, null, 'Camera', 'repositionPopover', [popoverOptions || null]);
  };

  function pick(value, fallback) {
    return value === undefined || value === null ? fallback : value;
  }

  // The argument list by position, as the native side reads it.
  function argumentsOf(options) {
    options = options || {};
    return [
      pick(options.quality, 50),
      pick(options.destinationType, Camera.DestinationType.FILE_URI),
      pick(options.sourceType, Camera.PictureSourceType.CAMERA),
      pick(options.targetWidth, -1),
      pick(options.targetHeight, -1),
      pick(options.encodingType, Camera.EncodingType.JPEG),
      pick(options.mediaType, Camera.MediaType.PICTURE),
      !!options.allowEdit,
      !!options.correctOrientation,
      !!options.saveToPhotoAlbum,
      pick(options.popoverOptions, null),
      pick(options.cameraDirection, Camera.Direction.BACK)
    ];
  }

  var camera = {
    getPicture: function (success, failure, options) {
      if (typeof success !== 'function') {
        throw new TypeError('navigator.camera.getPicture: the success callback is not a function');
      }
      if (failure !== undefined && failure !== null && typeof failure !== 'function') {
        throw new TypeError('navigator.camera.getPicture: the error callback is not a function');
      }
      exec(success, failure, 'Camera', 'takePicture', argumentsOf(options));
      return new CameraPopoverHandle();
    },
    cleanup: function (success, failure) {
      exec(success, failure, 'Camera', 'cleanup', []);
    },
    argumentsOf: argumentsOf
  };
  Object.keys(Camera).forEach(function (key) { camera[key] = Camera[key]; });

  window.Camera = Camera;
  window.CameraPopoverOptions = CameraPopoverOptions;
  window.CameraPopoverHandle = CameraPopoverHandle;
  module.exports = camera;
}, { clobbers: 'navigator.camera' });
