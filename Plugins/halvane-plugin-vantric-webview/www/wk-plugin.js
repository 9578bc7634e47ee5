// The page-side helpers of the toolkit engine, injected at document start
// into the top document when the app's web folder has no wk-plugin.js of
// its own. The engine appends "window.WEBVIEW_SERVER_URL = '<origin>';".
//
//   Vantric.convertFileSrc(pathOrFileURL)  the server URL of a device file
//   Vantric.stopScroll()                   asks the engine to stop scrolling
//   VantricStopScroll.fire()               called by the engine afterwards:
//                                          runs the listeners added with
//                                          VantricStopScroll.addListener(fn)
//                                          and dispatches "vantricstopscroll"
(function (win) {
  'use strict';
  var vantric = win.Vantric = win.Vantric || {};

  vantric.convertFileSrc = function (url) {
    if (typeof url !== 'string' || !url) return url;
    var server = win.WEBVIEW_SERVER_URL || '';
    if (url.indexOf('file://') === 0) url = url.slice('file://'.length);
    if (url.charAt(0) !== '/') return url;
    return server + '/_app_file_' + url;
  };

  vantric.stopScroll = function () {
    var handlers = win.webkit && win.webkit.messageHandlers;
    if (handlers && handlers.stopScroll) handlers.stopScroll.postMessage({});
  };

  var listeners = [];
  win.VantricStopScroll = {
    addListener: function (fn) {
      if (typeof fn === 'function' && listeners.indexOf(fn) < 0) listeners.push(fn);
    },
    removeListener: function (fn) {
      var at = listeners.indexOf(fn);
      if (at >= 0) listeners.splice(at, 1);
    },
    fire: function () {
      listeners.slice().forEach(function (fn) {
        try { fn(); } catch (e) { setTimeout(function () { throw e; }); }
      });
      if (typeof win.dispatchEvent === 'function' && typeof win.Event === 'function') {
        win.dispatchEvent(new win.Event('vantricstopscroll'));
      }
    },
  };
})(window);
