// Device section: device record, network type, badge and the small device
// actions. Builds its own <section> so it stands apart from the others.
(() => {
  'use strict';
  const section = document.createElement('section');
  section.id = 'device';
  section.innerHTML = `
    <h2>Device <small>Device, NetworkStatus, Badge, Vibration, CallNumber, AppAvailability, Launcher, Market</small></h2>
    <table><tbody id="device-results"></tbody></table>
    <p>Network: <strong id="device-network">?</strong></p>
    <button id="device-badge-up">Badge +1</button>
    <button id="device-badge-clear">Clear badge</button>
    <button id="device-vibrate">Vibrate</button>
    <button id="device-call">Call 112 (hands to the tel: handler)</button>
    <button id="device-store">Open org.gnome.Maps in the software centre</button>`;
  document.body.append(section);

  const row = (label, value, ok) => kitchenSinkRow('device-results', label, value, ok);
  const settle = (promise) => promise.then((value) => [true, value], (error) => [false, error]);

  async function run() {
    const [infoOk, info] = await settle(halvane.execAsync('Device', 'getDeviceInfo', []));
    row('device', infoOk ? `${info.manufacturer} ${info.model}, ${info.platform} ${info.version}` : info, infoOk);
    const [badgeOk, badge] = await settle(halvane.execAsync('Badge', 'get', []));
    row('badge', badge, badgeOk);
    const [, call] = await settle(halvane.execAsync('CallNumber', 'isCallSupported', []));
    row('tel: handler', call, true);
    const [https] = await settle(halvane.execAsync('AppAvailability', 'checkAvailability', ['https://']));
    row('https: handler', https, true);
    const [launchable, why] = await settle(halvane.execAsync('Launcher', 'canLaunch', [{ uri: 'org.gnome.Maps' }]));
    row('org.gnome.Maps installed', launchable ? true : why, true);
  }

  document.addEventListener('deviceready', () => {
    halvane.exec((type) => { document.getElementById('device-network').textContent = type; },
      (error) => { document.getElementById('device-network').textContent = 'error: ' + error; },
      'NetworkStatus', 'getConnectionInfo', []);
    run();
  });
  document.getElementById('device-badge-up').onclick = async () => {
    const badge = await halvane.execAsync('Badge', 'get', []);
    row('badge', await halvane.execAsync('Badge', 'set', [badge + 1]), true);
  };
  document.getElementById('device-badge-clear').onclick = async () => {
    row('badge', await halvane.execAsync('Badge', 'clear', []), true);
  };
  document.getElementById('device-vibrate').onclick = () => halvane.exec(null, null, 'Vibration', 'vibrate', []);
  document.getElementById('device-call').onclick = () =>
    settle(halvane.execAsync('CallNumber', 'callNumber', ['112'])).then(([ok, value]) => row('call', ok ? 'handed over' : value, ok));
  document.getElementById('device-store').onclick = () =>
    settle(halvane.execAsync('Market', 'open', ['org.gnome.Maps'])).then(([ok, value]) => row('store', ok ? 'opened' : value, ok));
})();
