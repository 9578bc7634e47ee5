// Toolkit engine section: which engine serves this page and, under the
// toolkit engine (HalvaneWebViewEngine = HLVWKWebViewEngine), the folder its
// server serves. examples/toolkit-snapshot switches to a bundled snapshot.
(() => {
  'use strict';
  const section = document.createElement('section');
  section.id = 'toolkit';
  section.innerHTML = `
    <h2>Toolkit engine <small>HLVWKWebViewEngine, Vantric.WebView</small></h2>
    <table><tbody id="toolkit-results"></tbody></table>`;
  document.body.append(section);
  const row = (label, value, ok) => kitchenSinkRow('toolkit-results', label, value, ok);

  document.addEventListener('deviceready', async () => {
    if (!window.WEBVIEW_SERVER_URL) {
      row('engine', 'the default engine serves this page (see examples/toolkit-snapshot)', true);
      return;
    }
    row('server', window.WEBVIEW_SERVER_URL, true);
    try {
      row('base folder', await Vantric.WebView.getServerBasePath(), true);
    } catch (error) {
      row('base folder', error, false);
    }
  });
})();
