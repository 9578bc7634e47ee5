// HTTP section: a request made by the host through HalvaneHttpPlugin.
(() => {
  'use strict';
  const call = (action, args) => halvane.execAsync('HalvaneHttpPlugin', action, args);
  let requestId = null;

  const row = (label, value, ok) => kitchenSinkRow('http-results', label, value, ok);

  async function runRequest() {
    document.getElementById('http-results').replaceChildren();
    const url = document.getElementById('http-url').value;
    const type = document.getElementById('http-type').value;
    requestId = 'kitchen-sink-' + Date.now();
    try {
      await call('setServerTrustMode', [document.getElementById('http-trust').value]);
      const response = await call('get', [url, { Accept: '*/*' }, 0, 15, true, type, requestId]);
      row('status', String(response.status), true);
      row('final URL', response.url, true);
      row('content-type', response.headers['content-type'] || '(none)', true);
      row('data', response.data === undefined ? '(none)' : response.data, true);
    } catch (error) {
      row('failed', error, false);
    }
  }

  document.addEventListener('deviceready', () => {
    document.getElementById('http-run').addEventListener('click', runRequest);
    document.getElementById('http-abort').addEventListener('click', async () => {
      if (requestId) row('abort', await call('abort', [requestId]), true);
    });
  });
})();
