// Page side of the "InAppBrowser" service:
//
//   var ref = halvane.InAppBrowser.open(url, target, options);
//   ref.addEventListener('loadstop', function (event) { ... });
//
// target "_self" (default) loads in the app's own web view, "_system" hands
// the URL to the desktop, anything else ("_blank") opens the browser window.
// Events on the reference: loadstart, loadstop, loaderror, beforeload,
// message, exit; each listener gets the event object the host sends
// ({ type, url, code, message, data }). A beforeload listener also gets a
// function that resumes the held navigation:
//
//   ref.addEventListener('beforeload', function (event, resume) { resume(event.url); });
halvane.define('halvane-plugin-inappbrowser.inappbrowser', function (require, exports) {
  'use strict';
  var exec = require('halvane/exec');
  var SERVICE = 'InAppBrowser';
  var TYPES = ['loadstart', 'loadstop', 'loaderror', 'beforeload', 'message', 'exit'];

  function InAppBrowserReference() {
    var listeners = {};
    TYPES.forEach(function (type) { listeners[type] = []; });
    this._listeners = listeners;
  }

  // The second argument of beforeload listeners: resume(url) loads `url`
  // (the event's own when left out) with loadAfterBeforeload. The first call
  // of any listener resumes; later calls for the same event do nothing.
  function resumerFor(ref, event) {
    var resumed = false;
    return function resume(url) {
      if (resumed) return;
      resumed = true;
      ref.loadAfterBeforeload(url === undefined ? event.url : url);
    };
  }

  // Every event, "loaderror" (sent as a failure) included, reaches the
  // listeners of its type; a throwing listener does not stop the others.
  InAppBrowserReference.prototype._dispatch = function (event) {
    if (!event || typeof event !== 'object' || !Object.prototype.hasOwnProperty.call(this._listeners, event.type)) return;
    var self = this;
    var args = event.type === 'beforeload' ? [event, resumerFor(this, event)] : [event];
    this._listeners[event.type].slice().forEach(function (listener) {
      try {
        listener.apply(self, args);
      } catch (e) {
        console.error('InAppBrowser: a ' + event.type + ' listener failed: ' + e);
      }
    });
  };

  InAppBrowserReference.prototype.addEventListener = function (type, listener) {
    if (typeof listener !== 'function' || !Object.prototype.hasOwnProperty.call(this._listeners, type)) return;
    if (this._listeners[type].indexOf(listener) < 0) this._listeners[type].push(listener);
  };

  InAppBrowserReference.prototype.removeEventListener = function (type, listener) {
    if (!Object.prototype.hasOwnProperty.call(this._listeners, type)) return;
    var at = this._listeners[type].indexOf(listener);
    if (at >= 0) this._listeners[type].splice(at, 1);
  };

  InAppBrowserReference.prototype.close = function () { exec(null, null, SERVICE, 'close', []); };
  InAppBrowserReference.prototype.show = function () { exec(null, null, SERVICE, 'show', []); };
  InAppBrowserReference.prototype.hide = function () { exec(null, null, SERVICE, 'hide', []); };

  InAppBrowserReference.prototype.loadAfterBeforeload = function (url) {
    exec(null, null, SERVICE, 'loadAfterBeforeload', [url]);
  };
  // The name pages written for other hosts call.
  InAppBrowserReference.prototype._loadAfterBeforeload = function (url) { this.loadAfterBeforeload(url); };

  // details: { code } or { file }. The callback gets the script's value in a
  // one-element array (code), or no value (file, style).
  function inject(codeAction, fileAction, details, callback) {
    if (!details || (typeof details.code !== 'string' && typeof details.file !== 'string')) {
      throw new TypeError('executeScript and insertCSS take { code } or { file }');
    }
    if (callback != null && typeof callback !== 'function') throw new TypeError('the callback must be a function');
    var isCode = typeof details.code === 'string';
    var done = callback ? function (result) { callback(result); } : null;
    exec(done, null, SERVICE, isCode ? codeAction : fileAction, [isCode ? details.code : details.file]);
  }

  InAppBrowserReference.prototype.executeScript = function (details, callback) {
    inject('injectScriptCode', 'injectScriptFile', details, callback);
  };

  InAppBrowserReference.prototype.insertCSS = function (details, callback) {
    inject('injectStyleCode', 'injectStyleFile', details, callback);
  };

  exports.open = function (url, target, options) {
    var ref = new InAppBrowserReference();
    var dispatch = function (event) { ref._dispatch(event); };
    exec(dispatch, dispatch, SERVICE, 'open', [String(url), target == null ? '_self' : String(target),
      options == null ? '' : String(options)]);
    return ref;
  };
}, { clobbers: 'halvane.InAppBrowser' });
