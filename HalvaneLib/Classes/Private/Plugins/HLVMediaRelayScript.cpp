/*
 * Builds two pieces of JavaScript source for the page; the C++ side only assembles text. The
 * larger script catches a media "src" by three routes: a patched property setter, a patched
 * setAttribute, and a MutationObserver for markup and inserted nodes. Each route asks relayed()
 * for the new URL and leaves the value alone when it answers null.
 */
#include "HLVMediaRelayScript.h"

#include "Platform/Text.h"

namespace halvane {

std::string mediaRelayScript(const std::string& relayBase, const std::string& appOrigin) {
  // The raw string is a function expression, and the text appended after it supplies the two
  // arguments in parameter order. For path "/media/a.mp4" and query "?x=1", relayed() strips the
  // leading slash, because relayBase ends in one, and yields relayBase + "media/a.mp4?x=1".
  // Writing that back wakes the observer again; the relay's URL is not of the app's origin, so the
  // second pass gets null and the rewriting ends. The patched setters also cover elements never
  // inserted into the document, which the observer cannot see.
  return R"JS((function (relayBase, appOrigin) {
  'use strict';
  var app;
  try { app = new URL(appOrigin + '/'); } catch (e) { return; }
  // Only the app's own documents learn the relay's address.
  if (location.protocol !== app.protocol || location.host !== app.host) return;
  if (typeof HTMLMediaElement === 'undefined') return;
  var MediaElement = HTMLMediaElement, SourceElement = HTMLSourceElement;
  var setAttribute = Element.prototype.setAttribute, getAttribute = Element.prototype.getAttribute;
  function isMedia(node) { return node instanceof MediaElement || node instanceof SourceElement; }
  // The relay URL for an app URL, or null to leave the value alone.
  function relayed(value) {
    if (value === null || value === undefined) return null;
    var text = String(value);
    if (text === '') return null;
    var url;
    try { url = new URL(text, document.baseURI); } catch (e) { return null; }
    if (url.protocol !== app.protocol || url.host !== app.host) return null;
    return relayBase + url.pathname.replace(/^\/+/, '') + url.search;
  }
  function rewrite(element) {
    var target = relayed(getAttribute.call(element, 'src'));
    if (target === null) return;
    setAttribute.call(element, 'src', target);
    var parent = element.parentNode;
    // A media element that already gave up on this source tries again.
    if (element instanceof SourceElement && parent instanceof MediaElement && !parent.hasAttribute('src')) parent.load();
  }
  [MediaElement.prototype, SourceElement.prototype].forEach(function (proto) {
    var descriptor = Object.getOwnPropertyDescriptor(proto, 'src');
    if (!descriptor || !descriptor.set) return;
    Object.defineProperty(proto, 'src', {
      configurable: true, enumerable: descriptor.enumerable, get: descriptor.get,
      set: function (value) {
        var target = relayed(value);
        descriptor.set.call(this, target === null ? value : target);
      },
    });
  });
  Element.prototype.setAttribute = function (name, value) {
    if (isMedia(this) && String(name).toLowerCase() === 'src') {
      var target = relayed(value);
      if (target !== null) value = target;
    }
    return setAttribute.call(this, name, value);
  };
  function visit(node) {
    if (node.nodeType !== 1) return;
    if (isMedia(node)) rewrite(node);
    if (node.querySelectorAll) Array.prototype.forEach.call(node.querySelectorAll('video,audio,source'), rewrite);
  }
  new MutationObserver(function (records) {
    records.forEach(function (record) {
      if (record.type === 'attributes') {
        if (isMedia(record.target)) rewrite(record.target);
      } else {
        Array.prototype.forEach.call(record.addedNodes, visit);
      }
    });
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['src'] });
})()JS" + scriptStringLiteral(relayBase) + ", " + scriptStringLiteral(appOrigin) + ");";
}

std::string consoleServiceScript(const std::string& serviceName) {
  // scriptStringLiteral supplies the quotes as well as the escaping, so the name is passed bare.
  return "window.HLV_CONSOLE_SERVICE = " + scriptStringLiteral(serviceName) + ";";
}

}  // namespace halvane
