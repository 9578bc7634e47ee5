// Isolated world, every frame, document start: hears the shim's events on
// this frame's document and forwards them to the real channel, which exists
// only in this world, with the frame's position and origin:
//
//   "1" (top frame) or "0" (subframe), origin, "\n", channel, "\n", JSON body
//
// The origin is "scheme://host[:port]"; a file page reports its URL without
// query or fragment instead, so the host can tell the app's own files from
// others.
//
// `window` and `window.top` are this world's, so page scripts cannot change
// what the relay reports.
//
// This file is a function expression; the host calls it with the JSON-encoded
// event name.
(function (eventName) {
  document.addEventListener(eventName, function (event) {
    var detail = event.detail;
    if (typeof detail !== 'string') return;
    var cut = detail.indexOf('\n');
    if (cut < 0) return;
    var handler = window.webkit && window.webkit.messageHandlers[detail.slice(0, cut)];
    if (!handler) return;
    var origin = '';
    try {
      if (location.protocol === 'file:') origin = 'file://' + location.pathname;
      else if (location.origin && location.origin !== 'null') origin = String(location.origin);
      else if (location.host) origin = location.protocol + '//' + location.host;
    } catch (e) {}
    handler.postMessage((window === window.top ? '1' : '0') + origin + '\n' + detail);
  }, true);
})
