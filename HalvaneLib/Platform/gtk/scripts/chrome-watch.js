// Isolated world "halvane-chrome", every frame, document start: what the
// device chrome needs to know of the page and may ask of it.
//
// - Editable focus: focusin / focusout of a text-like input, a textarea or a
//   contenteditable element go to the channel as {focus, user}; `user` is
//   true when the focus follows the user's own press or key (a trusted input
//   event less than a second before). The window losing focus keeps the
//   element focused and reports nothing; so does focus moving into another
//   frame (that frame reports its own).
// - End editing: blurs the focused element of this frame and, through a
//   message carrying the session's token, of the frame it holds focus in.
// - Scroll lock (top frame only): while locked, every scroll of the document
//   is undone.
// - Moving focus to the previous / next editable element of the top document.
//
// Page scripts cannot see this world's functions or its channel.
//
// This file is a function expression; the host calls it with the channel
// name, the end-editing token and whether scrolling starts locked.
(function (channel, token, initiallyLocked) {
  var lastInput = 0;
  var isTop = window === window.top;
  var locked = isTop && initiallyLocked;
  var textTypes = {
    '': 1, text: 1, search: 1, url: 1, tel: 1, email: 1, password: 1, number: 1,
    date: 1, 'datetime-local': 1, month: 1, time: 1, week: 1
  };

  function noteInput(event) {
    if (event.isTrusted) lastInput = Date.now();
  }
  ['pointerdown', 'mousedown', 'touchstart', 'keydown'].forEach(function (type) {
    window.addEventListener(type, noteInput, true);
  });

  function editable(element) {
    if (!element || element.nodeType !== 1) return false;
    if (element.isContentEditable) return true;
    var tag = element.tagName;
    if (tag === 'TEXTAREA') return !element.readOnly && !element.disabled;
    if (tag === 'INPUT') {
      var type = String(element.getAttribute('type') || '').toLowerCase();
      return !element.readOnly && !element.disabled && textTypes[type] === 1;
    }
    return false;
  }

  function post(body) {
    var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[channel];
    if (handler) handler.postMessage(body);
  }

  document.addEventListener('focusin', function (event) {
    if (!editable(event.target)) return;
    post({ focus: true, user: Date.now() - lastInput < 1000 });
  }, true);
  document.addEventListener('focusout', function (event) {
    var element = event.target;
    if (!editable(element)) return;
    // Reported only when no editable took focus: the window losing focus
    // keeps the element focused; an editable here, or in a frame of this
    // document, reports its own focus; a subframe that lost focus to
    // another frame leaves it to that frame.
    setTimeout(function () {
      var now = document.activeElement;
      if (now === element || editable(now)) return;
      if (now && (now.tagName === 'IFRAME' || now.tagName === 'FRAME')) return;
      if (!isTop && !document.hasFocus()) return;
      post({ focus: false, user: false });
    }, 0);
  }, true);

  function endEditing() {
    var active = document.activeElement;
    if (!active) return;
    if (active.tagName === 'IFRAME' || active.tagName === 'FRAME') {
      try { active.contentWindow.postMessage('halvane-end-editing:' + token, '*'); } catch (e) {}
      return;
    }
    if (active !== document.body && typeof active.blur === 'function') active.blur();
  }
  window.addEventListener('message', function (event) {
    if (event.data === 'halvane-end-editing:' + token) endEditing();
  }, false);

  function holdTop() {
    if (locked && (window.scrollX !== 0 || window.scrollY !== 0)) window.scrollTo(0, 0);
  }
  if (isTop) {
    window.addEventListener('scroll', holdTop, true);
    window.__halvaneChrome = {
      endEditing: endEditing,
      setScrollLocked: function (value) {
        locked = !!value;
        holdTop();
      },
      moveFocus: function (direction) {
        var all = Array.prototype.filter.call(
          document.querySelectorAll('input, textarea, [contenteditable]'), editable);
        var at = all.indexOf(document.activeElement);
        var next = all[at + direction];
        if (at >= 0 && next) next.focus();
      }
    };
  }
})
