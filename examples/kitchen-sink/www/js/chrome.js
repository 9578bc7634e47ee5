// Device chrome section: the keyboard's events as they come, status-bar
// controls, and a toast gallery. Builds its own <section>. Run the app with
// `--profile phone` to see the status strip and the keyboard panel.
(() => {
  'use strict';
  const section = document.createElement('section');
  section.id = 'chrome';
  section.innerHTML = `
    <h2>Device chrome <small>Keyboard, StatusBar, Toast</small></h2>
    <p>Click the field to open the phone's keyboard; the rows log what the page hears.</p>
    <input id="chrome-field" type="text" placeholder="type here">
    <label><input id="chrome-accessory" type="checkbox"> accessory bar</label>
    <button id="chrome-close">Close keyboard</button>
    <table><tbody id="chrome-keyboard"></tbody></table>
    <p>Status bar: <strong id="chrome-status">?</strong></p>
    <button id="chrome-sb-hide">Hide</button>
    <button id="chrome-sb-show">Show</button>
    <button id="chrome-sb-light">Light text</button>
    <button id="chrome-sb-dark">Dark text</button>
    <button id="chrome-sb-below">Page below the bar, teal strip</button>
    <button id="chrome-sb-under">Page under the bar</button>
    <p>Toasts:</p>
    <button id="chrome-toast-top">Short, top</button>
    <button id="chrome-toast-center">Long, center</button>
    <button id="chrome-toast-bottom">Bottom, 40 up</button>
    <button id="chrome-toast-styled">Red, opaque, square</button>
    <button id="chrome-toast-hide">Hide</button>
    <table><tbody id="chrome-toasts"></tbody></table>`;
  document.body.append(section);

  const byId = (id) => document.getElementById(id);
  const keyboardRow = (label, value) => kitchenSinkRow('chrome-keyboard', label, value, true);
  const toastRow = (label, value, ok) => kitchenSinkRow('chrome-toasts', label, value, ok);

  for (const type of ['native.keyboardshow', 'native.keyboardhide']) {
    window.addEventListener(type, (event) => keyboardRow(type, event.keyboardHeight === undefined
      ? `isVisible ${halvane.plugins.Keyboard.isVisible}`
      : `${event.keyboardHeight} px, isVisible ${halvane.plugins.Keyboard.isVisible}`));
  }
  const showStatus = () => { byId('chrome-status').textContent = StatusBar.isVisible ? 'shown' : 'hidden'; };
  window.addEventListener('statusTap', () => keyboardRow('statusTap', 'the status bar was tapped'));

  function toast(options) {
    window.plugins.toast.showWithOptions(options,
      (event) => { if (event) toastRow(options.message, event.event + (event.data ? ' ' + JSON.stringify(event.data) : ''), true); },
      (error) => toastRow(options.message, error, false));
  }

  document.addEventListener('deviceready', () => {
    showStatus();
    byId('chrome-accessory').onchange = (e) => halvane.plugins.Keyboard.hideKeyboardAccessoryBar(!e.target.checked);
    byId('chrome-close').onclick = () => halvane.plugins.Keyboard.close();
    byId('chrome-sb-hide').onclick = () => { StatusBar.hide(); showStatus(); };
    byId('chrome-sb-show').onclick = () => { StatusBar.show(); showStatus(); };
    byId('chrome-sb-light').onclick = () => StatusBar.styleLightContent();
    byId('chrome-sb-dark').onclick = () => StatusBar.styleDefault();
    byId('chrome-sb-below').onclick = () => { StatusBar.backgroundColorByHexString('#008080'); StatusBar.overlaysWebView(false); };
    byId('chrome-sb-under').onclick = () => StatusBar.overlaysWebView(true);
    byId('chrome-toast-top').onclick = () => toast({ message: 'Saved', duration: 'short', position: 'top' });
    byId('chrome-toast-center').onclick = () => toast({ message: 'A longer message that wraps over more than one line when the window is narrow', duration: 'long', position: 'center', data: { n: 1 } });
    byId('chrome-toast-bottom').onclick = () => toast({ message: 'Bottom, 40 px up', duration: 2500, position: 'bottom', addPixelsY: -40 });
    byId('chrome-toast-styled').onclick = () => toast({ message: 'Styled', duration: 3000, position: 'center',
      styling: { backgroundColor: '#FF0000', textColor: '#FFFFFF', opacity: 1, cornerRadius: 0, textSize: 18 } });
    byId('chrome-toast-hide').onclick = () => window.plugins.toast.hide();
  });
})();
