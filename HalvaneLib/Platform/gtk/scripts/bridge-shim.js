// Page world, every frame, document start: the message handler objects the
// page posts to, `window.webkit.messageHandlers.<name>.postMessage(body)`.
//
// The body travels as JSON text inside a DOM event on this frame's document,
// which the relay (bridge-relay.js, isolated world of the same frame) hears.
// Everything the shim relies on is taken before any page script runs, so a
// page that replaces JSON.stringify or dispatchEvent later changes nothing.
//
// This file is a function expression; the host calls it with JSON-encoded
// arguments: the channel names (array of strings) and the event name.
(function (names, eventName) {
  var EventCtor = window.CustomEvent, dispatch = EventTarget.prototype.dispatchEvent, stringify = JSON.stringify;
  var doc = document;
  var root = window.webkit;
  if (!root || typeof root !== 'object') {
    root = {};
    try { Object.defineProperty(window, 'webkit', { value: root, configurable: true }); } catch (e) { return; }
  }
  var handlers = root.messageHandlers;
  if (!handlers || typeof handlers !== 'object') {
    handlers = {};
    try { Object.defineProperty(root, 'messageHandlers', { value: handlers, configurable: true }); } catch (e) { return; }
  }
  names.forEach(function (name) {
    var handler = { postMessage: function (body) {
      // Cyclic values and BigInts throw here; undefined and functions give
      // no text: neither can be sent.
      var text = stringify(body);
      if (text === undefined) throw new TypeError('The message body cannot be sent');
      dispatch.call(doc, new EventCtor(eventName, { detail: name + '\n' + text }));
    } };
    // For a sender that already holds the body as JSON text (halvane.js
    // does): the text goes as it is, saving a parse and a second encoding.
    // Text that is not JSON is dropped by the host, as a bad body would be.
    Object.defineProperty(handler, 'postJSON', { value: function (text) {
      if (typeof text !== 'string') throw new TypeError('postJSON takes JSON text');
      dispatch.call(doc, new EventCtor(eventName, { detail: name + '\n' + text }));
    } });
    Object.defineProperty(handlers, name, { value: Object.freeze(handler), configurable: true, enumerable: true });
  });
})
