// Page side of the toolkit engine's actions, as Vantric.WebView. The app's
// config.xml maps the service "VantricWebView" to HLVWKWebViewEngine:
//   <feature name="VantricWebView"><param name="ios-package" value="HLVWKWebViewEngine" /></feature>
halvane.define('halvane-plugin-vantric-webview.WebView', function (require, exports) {
  'use strict';
  var exec = require('halvane/exec');
  var SERVICE = 'VantricWebView';

  // The folder the server serves from. Answers a Promise; a callback, when
  // given, gets the path too.
  exports.getServerBasePath = function (callback) {
    return new Promise(function (resolve, reject) {
      exec(function (path) {
        if (typeof callback === 'function') callback(path);
        resolve(path);
      }, reject, SERVICE, 'getServerBasePath', []);
    });
  };

  // Serves from another folder (a deployed snapshot, or a folder of the
  // app's web folder) and reloads the app from the server's root. A folder
  // elsewhere is refused by the host (logged); nothing is answered.
  exports.setServerBasePath = function (path) {
    if (typeof path !== 'string') throw new TypeError('setServerBasePath: the path must be a string');
    exec(null, null, SERVICE, 'setServerBasePath', [path]);
  };

  // Keeps the current deployed snapshot for later launches of this binary.
  exports.persistServerBasePath = function () {
    exec(null, null, SERVICE, 'persistServerBasePath', []);
  };
}, { clobbers: 'Vantric.WebView' });
