// Google sign-in end to end: the real host, an OpenID provider on
// 127.0.0.1 (oidc-provider, tests/oidc), a scripted browser as the desktop's
// http(s) handler and GNOME Keyring on a private session bus.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { halvaneBin, makeApp, runApp, sourceDir, startBuses } from '../../../../tests/e2e/harness.mjs';
import { REVERSED_ID, startProvider } from '../../../../tests/oidc/provider.mjs';
import { startSignInDesktop } from '../../../../tests/oidc/desktop.mjs';

const MODULE = fs.readFileSync(path.join(sourceDir, 'Plugins/halvane-plugin-googleplus/www/googleplus.js'), 'utf8');
const BUNDLE = 'org.example.e2e.google';
let buses, desktop, provider, dataHome;
const everyLine = [];

before(async () => {
  buses = await startBuses();
  desktop = await startSignInDesktop(buses);
  provider = await startProvider();
  dataHome = fs.mkdtempSync(path.join(buses.dir, 'data-home-'));
});
after(async () => {
  await provider?.stop();
  desktop?.stop();
  await buses?.stop();
});

function infoPlist(bundle) {
  return `<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>${bundle}</string><key>CFBundleDisplayName</key><string>E2E</string>
<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLName</key><string>REVERSED_CLIENT_ID</string>
<key>CFBundleURLSchemes</key><array><string>${REVERSED_ID}</string></array></dict></array></dict></plist>`;
}

// A page that runs `script` after deviceready; `show(user)` reports a user
// record without its tokens.
function googleApp({ script, preferences, bundle = BUNDLE }) {
  return makeApp({
    features: [{ name: 'GooglePlus', className: 'GooglePlus' }],
    preferences: { GooglePlusIssuer: provider.issuer, ...preferences },
    head: '<script src="googleplus.js"></script>',
    files: { 'www/googleplus.js': MODULE, 'Info.plist': infoPlist(bundle) },
    body: `<script>
const g = () => window.plugins.googleplus;
const call = (action, options) => new Promise((ok, fail) => g()[action](options, ok, fail));
function show(u) {
  return { email: u.email, userId: u.userId, displayName: u.displayName, givenName: u.givenName,
           serverAuthCode: u.serverAuthCode, idToken: !!u.idToken, accessToken: !!u.accessToken,
           refreshToken: !!u.refreshToken, keys: Object.keys(u).join(',') };
}
document.addEventListener('deviceready', async () => {
  try { ${script} } catch (e) { report('error', String(e)); }
  done();
});</script>`,
  });
}

const desktopClient = { GooglePlusDesktopClientId: 'desk-1', GooglePlusDesktopClientSecret: 'desk-secret' };

async function run(app, options = {}) {
  const result = await runApp(app, { env: desktop.env, dataHome, timeoutMs: 60000, ...options });
  everyLine.push(...result.lines);
  return result;
}

// Runs the app and, once the browser has done what it was told to, presses
// Cancel in the "Continue in your browser" window (through its verb).
async function runAndCancel(app, browserDone) {
  desktop.clearBrowserLog();
  let pressed = false;
  return run(app, {
    args: ['--stdin-commands'],
    onLine: (line, child) => {
      if (!line.endsWith('REPORT started') || pressed) return;
      pressed = true;
      const poll = setInterval(() => {
        if (!browserDone(desktop.browserLog())) return;
        clearInterval(poll);
        setTimeout(() => child.stdin.write('sign-in-window cancel\n'), 300);
      }, 100);
    },
  });
}

test('login in the browser, then a restart signs in silently with the kept refresh token', async () => {
  desktop.setMode('login ada');
  desktop.clearBrowserLog();
  const first = await run(googleApp({ preferences: desktopClient,
    script: "report('login', show(await call('login', { scopes: 'openid  email', loginHint: 'ada' })));" }));
  assert.deepEqual(first.reports, ['login {"email":"ada@example.org","userId":"ada","displayName":"ada Tester",' +
    '"givenName":"ada","serverAuthCode":"","idToken":true,"accessToken":true,"refreshToken":true,' +
    '"keys":"email,idToken,serverAuthCode,accessToken,refreshToken,userId,displayName,givenName,familyName,imageUrl"}',
    'DONE'], first.lines.join('\n'));
  assert.ok(first.lines.includes('GooglePlus pluginInitizalize'));
  const log = desktop.browserLog();
  assert.match(log[0].launched, /\/auth\?.*code_challenge_method=S256/);
  assert.match(log[0].launched, /login_hint=ada/);
  assert.match(log[0].launched, /scope=openid%20email%20profile(&|$)/);
  assert.deepEqual(log.at(-1), { method: 'GET', url: log.at(-1).url, status: 200 });
  assert.match(log.at(-1).url, /^http:\/\/127\.0\.0\.1:\d+\/oauth2redirect$/);
  assert.equal(desktop.keyringItems(BUNDLE).length, 1, 'one refresh token in the keyring');

  desktop.clearBrowserLog();
  const tokenRequests = provider.tokenRequests().length;
  const second = await run(googleApp({ preferences: desktopClient,
    script: "report('silent', show(await call('trySilentLogin', {})));" }));
  assert.match(second.reports[0], /^silent \{"email":"ada@example.org","userId":"ada",.*"refreshToken":true/);
  assert.deepEqual(desktop.browserLog(), [], 'no browser for a silent sign-in');
  assert.equal(provider.tokenRequests().length, tokenRequests + 1);
});

test('a redirect with another state is refused without a token request; Cancel ends the sign-in', async () => {
  for (const mode of ['tamper ada', 'nothing']) {
    desktop.setMode(mode);
    const tokenRequests = provider.tokenRequests().length;
    const app = googleApp({ preferences: desktopClient, script: `report('started');
      try { await call('login', {}); report('signed in'); } catch (e) { report('error', e); }` });
    const { reports } = await runAndCancel(app, (log) =>
      mode === 'nothing' ? log.length > 0 : log.some((e) => /oauth2redirect$/.test(e.url || '')));
    assert.deepEqual(reports, ['started', 'error The user canceled the sign-in flow.', 'DONE'], mode);
    if (mode.startsWith('tamper')) {
      assert.equal(desktop.browserLog().at(-1).status, 404, 'the listener refuses the forged state');
    }
    assert.equal(provider.tokenRequests().length, tokenRequests, `no token request (${mode})`);
  }
});

test('disconnect answers at once, reaches the revocation endpoint, and silent sign-in then fails', async () => {
  desktop.setMode('login ada');
  await run(googleApp({ preferences: desktopClient, script: "await call('login', {}); report('in');" }));
  assert.equal(desktop.keyringItems(BUNDLE).length, 1);
  const revocations = provider.revocations().length;
  const { reports } = await run(googleApp({ preferences: desktopClient, script: `
    report('disconnect', await new Promise((ok) => g().disconnect(ok)));
    await new Promise((r) => setTimeout(r, 1500));
    try { await call('trySilentLogin', {}); report('still signed in'); } catch (e) { report('silent', e); }` }));
  assert.deepEqual(reports, ['disconnect disconnected', 'silent There is no previous sign-in.', 'DONE']);
  assert.equal(provider.revocations().length, revocations + 1);
  assert.equal(desktop.keyringItems(BUNDLE).length, 0);
});

test('the reversed-id scheme route: the browser hands the redirect to a second launch', async () => {
  const bundle = 'org.example.e2e.google.scheme';
  desktop.setMode('login grace');
  desktop.clearBrowserLog();
  const app = googleApp({ bundle, script: "report('login', show(await call('login', {})));" });
  const register = spawnSync(halvaneBin, ['register', app], { env: { ...process.env, ...desktop.env }, encoding: 'utf8' });
  assert.equal(register.status, 0, register.stderr);
  const { reports, lines } = await run(app, { args: ['--single-instance'] });
  assert.match(reports[0] || '', /^login \{"email":"grace@example.org","userId":"grace"/, lines.join('\n'));
  const handOff = desktop.browserLog().find((e) => e.handedOff);
  assert.equal(handOff.handedOff, `${REVERSED_ID}:/oauth2redirect`);
  assert.equal(handOff.status, 0, handOff.stderr);
});

test('no token text in any log line or file under the data home', () => {
  assert.ok(provider.issued.length >= 4, 'the provider issued tokens');
  const files = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else files.push([full, fs.readFileSync(full, 'latin1')]);
    }
  };
  walk(dataHome);
  for (const token of provider.issued) {
    assert.ok(!everyLine.some((l) => l.includes(token)), 'a token in a log line');
    for (const [file, text] of files) assert.ok(!text.includes(token), `a token in ${file}`);
  }
  assert.ok(!everyLine.some((l) => l.includes('desk-secret')), 'the client secret in a log line');
  assert.ok(!everyLine.some((l) => /eyJ[\w-]+\.eyJ/.test(l)), 'an ID token in a log line');
});
