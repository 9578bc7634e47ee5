// Sign in with Apple end to end against the test provider (tests/oidc): a
// hybrid "code id_token" request answered by form_post to the loopback
// listener; the code reaches the page unexchanged.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeApp, runApp, sourceDir, startBuses } from '../../../../tests/e2e/harness.mjs';
import { startProvider } from '../../../../tests/oidc/provider.mjs';
import { startSignInDesktop } from '../../../../tests/oidc/desktop.mjs';

const MODULE = fs.readFileSync(path.join(sourceDir, 'Plugins/halvane-plugin-sign-in-with-apple/www/sign-in-with-apple.js'), 'utf8');
let buses, desktop, provider;

before(async () => {
  buses = await startBuses();
  desktop = await startSignInDesktop(buses);
  provider = await startProvider();
});
after(async () => {
  await provider?.stop();
  desktop?.stop();
  await buses?.stop();
});

function appleApp(preferences) {
  return makeApp({
    features: [{ name: 'SignInWithApple', className: 'SignInWithApple' }],
    preferences,
    head: '<script src="sign-in-with-apple.js"></script>',
    files: { 'www/sign-in-with-apple.js': MODULE },
    body: `<script>
document.addEventListener('deviceready', () => {
  halvane.plugins.SignInWithApple.signin({ requestedScopes: [1, 0, 7] }, (c) => {
    report('ok', { user: c.user, state: c.state, email: c.email, fullName: c.fullName,
                   identityToken: c.identityToken.split('.').length, code: c.authorizationCode.length > 0 });
    done();
  }, (e) => { report('error', e); done(); });
});</script>`,
  });
}

test('a hybrid form_post sign-in answers the credential with the unexchanged code', async () => {
  desktop.setMode('login ada');
  desktop.clearBrowserLog();
  const app = appleApp({ SignInWithAppleClientId: 'com.example.e2e.sid', SignInWithAppleRedirectURI: 'loopback',
                         SignInWithAppleIssuer: provider.issuer });
  const { reports, lines } = await runApp(app, { env: desktop.env, timeoutMs: 60000 });
  assert.deepEqual(reports, ['ok {"user":"ada","state":"","email":"ada@example.org","fullName":{},' +
    '"identityToken":3,"code":true}', 'DONE'], lines.join('\n'));
  const launched = desktop.browserLog()[0].launched;
  assert.match(launched, /response_type=code%20id_token/);
  assert.match(launched, /response_mode=form_post/);
  assert.match(launched, /scope=openid%20email%20name(&|$)/);
  const back = desktop.browserLog().at(-1);
  assert.equal(back.method, 'POST');
  assert.match(back.url, /^http:\/\/127\.0\.0\.1:\d+\/signinwithapple$/);
  assert.equal(back.status, 200);
  assert.equal(provider.tokenRequests().length, 0, 'the app never exchanges the code');
  assert.ok(lines.includes('SignInWithApple initialize') && lines.includes('SignInWithApple signin()'));
  assert.ok(!lines.some((l) => /eyJ[\w-]+\.eyJ/.test(l)), 'no ID token in a log line');
});

test('without a client id and redirect the answer is the PLUGIN_ERROR record', async () => {
  const { reports } = await runApp(appleApp({}), { env: desktop.env, timeoutMs: 30000 });
  assert.deepEqual(reports, ['error {"error":"PLUGIN_ERROR","code":"","localizedDescription":"","localizedFailureReason":""}',
                             'DONE']);
});
