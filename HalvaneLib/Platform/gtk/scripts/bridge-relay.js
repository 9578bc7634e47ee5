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
// A page opened by another page (window.open) runs with its opener's
// channels, so the host cannot tell the two apart by where a message
// arrives. The host hands each such document a token naming its own view
// (__halvaneSetViewToken, called in this world once the load commits); its
// messages wait for the token and then start with "#<token>\n".
//
// This file is a function expression; the host calls it with the JSON-encoded
// event name.
(function (eventName) {
  var opened = window === window.top && window.opener != null;
  var token = window.__halvaneEarlyViewToken || null;
  var held = [];
  window.__halvaneSetViewToken = function (value) {
    token = String(value);
    var waiting = held;
    held = [];
    waiting.forEach(function (send) { send(); });
  };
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
    var text = (window === window.top ? '1' : '0') + origin + '\n' + detail;
    var send = function () { handler.postMessage(token ? '#' + token + '\n' + text : text); };
    if (opened && !token) held.push(send);
    else send();
  }, true);
})
