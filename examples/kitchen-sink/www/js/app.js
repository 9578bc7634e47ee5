// The kitchen sink: one section per plugin, each calling it and showing the answer.
(function () {
  'use strict';

  const started = performance.now();

  function row(tbody, label) {
    const tr = document.createElement('tr');
    const name = document.createElement('td');
    const value = document.createElement('td');
    name.textContent = label;
    value.textContent = '…';
    value.className = 'pending';
    tr.append(name, value);
    tbody.append(tr);
    return {
      ok(text) { value.textContent = text; value.className = 'ok'; },
      fail(text) { value.textContent = text; value.className = 'fail'; },
    };
  }

  async function check(tbody, label, run) {
    const r = row(tbody, label);
    try {
      r.ok(await run());
    } catch (error) {
      r.fail(String(error && error.message || error));
    }
  }

  async function runBridge() {
    const tbody = document.getElementById('bridge-results');
    tbody.textContent = '';
    const echo = (action, args) => halvane.execAsync('Echo', action, args);
    await check(tbody, 'echo', async () => JSON.stringify(await echo('echo', [{ hello: 'world', n: 42, ok: true }])));
    await check(tbody, 'error result', async () => {
      const message = await echo('fail', ['an expected failure']).then(() => 'resolved?', (m) => m);
      if (message !== 'an expected failure') throw new Error('got ' + message);
      return 'rejected with "' + message + '"';
    });
    await check(tbody, 'ArrayBuffer round trip', async () => {
      const back = await echo('echoArrayBuffer', [new Uint8Array([1, 2, 3, 250]).buffer]);
      return Array.from(new Uint8Array(back)).join(', ');
    });
    await check(tbody, 'kept callback (stream)', () => new Promise((resolve, reject) => {
      const seen = [];
      halvane.exec((v) => { seen.push(v); if (v === 5) resolve(seen.join(' → ')); }, reject, 'Echo', 'stream', [5]);
    }));
    await check(tbody, 'answer from a background thread', async () => echo('echoFromBackground', ['from the pool']));
    await check(tbody, '500 round trips', async () => {
      const t0 = performance.now();
      for (let i = 0; i < 500; i++) await echo('noop', []);
      return ((performance.now() - t0) * 1000 / 500).toFixed(0) + ' µs each';
    });
  }

  document.addEventListener('deviceready', () => {
    const ready = document.getElementById('ready');
    ready.textContent = 'deviceready after ' + (performance.now() - started).toFixed(0) + ' ms, served from ' +
      (window.HLV_ASSETS_URL || location.origin);
    ready.className = 'ok';
    document.getElementById('bridge-run').addEventListener('click', runBridge);
    runBridge().then(() => {
      const cells = document.querySelectorAll('#bridge-results td:last-child');
      const passed = [...cells].filter((cell) => cell.className === 'ok').length;
      console.log(`kitchen sink: ${passed} of ${cells.length} bridge checks passed`);
    });
  });
})();
