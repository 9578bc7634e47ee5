// In-app browser section: opens a window, logs its events, injects into it
// and lets the shown page post a message back.
(() => {
  'use strict';
  let ref = null;
  const row = (label, value, ok) => kitchenSinkRow('iab-results', label, value, ok);

  function open() {
    const url = document.getElementById('iab-url').value;
    const target = document.getElementById('iab-target').value;
    let options = document.getElementById('iab-options').value;
    const beforeload = document.getElementById('iab-beforeload').checked;
    if (beforeload) options += (options ? ',' : '') + 'beforeload=yes';
    ref = halvane.InAppBrowser.open(url, target, options);
    for (const type of ['loadstart', 'loadstop', 'loaderror', 'message']) {
      ref.addEventListener(type, (event) => row(type, event, type !== 'loaderror'));
    }
    ref.addEventListener('beforeload', (event) => {
      row('beforeload', event, true);
      // Confirmed at once here; an app would ask or check the address first.
      ref.loadAfterBeforeload(event.url);
    });
    ref.addEventListener('exit', () => {
      row('exit', '', true);
      ref = null;
    });
  }

  function inject() {
    if (!ref) return row('inject', 'open a window first', false);
    ref.executeScript({ code: 'document.title' }, (result) => row('executeScript', result, true));
    ref.insertCSS({ code: 'body { outline: 4px solid #3c88e6; }' }, () => row('insertCSS', 'applied', true));
    ref.executeScript({
      code: "webkit.messageHandlers.halvane_iab.postMessage(JSON.stringify({ from: location.href }))",
    });
  }

  document.addEventListener('deviceready', () => {
    document.getElementById('iab-open').addEventListener('click', open);
    document.getElementById('iab-inject').addEventListener('click', inject);
    document.getElementById('iab-close').addEventListener('click', () => ref && ref.close());
  });
})();
