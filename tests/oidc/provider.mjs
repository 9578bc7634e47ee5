// The OpenID provider of the sign-in end-to-end tests: oidc-provider (npm,
// `npm ci` in this folder) on 127.0.0.1 with a free port, its development
// login and consent pages (any login name, any password), and three
// clients:
//   - "desk-1" (secret "desk-secret"): a desktop-type client, loopback redirect;
//   - "e2e.apps.googleusercontent.com": a public native client whose redirect
//     is its reversed id as a URL scheme;
//   - "com.example.e2e.sid": a public hybrid client ("code id_token",
//     form_post) with a loopback redirect, as Sign in with Apple is used.
// Every request is recorded ({ method, path }), and every access and
// refresh token issued (`issued`), so tests can look for them elsewhere.
import http from 'node:http';
import Provider from 'oidc-provider';

export const REVERSED_ID = 'com.googleusercontent.apps.e2e';

export async function startProvider() {
  const server = http.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const issuer = `http://127.0.0.1:${server.address().port}`;
  const requests = [];
  const issued = [];
  const provider = new Provider(issuer, {
    clients: [
      { client_id: 'desk-1', client_secret: 'desk-secret', application_type: 'native',
        redirect_uris: ['http://127.0.0.1/oauth2redirect'], grant_types: ['authorization_code', 'refresh_token'],
        response_types: ['code'], token_endpoint_auth_method: 'client_secret_post' },
      { client_id: 'e2e.apps.googleusercontent.com', application_type: 'native',
        redirect_uris: [`${REVERSED_ID}:/oauth2redirect`], grant_types: ['authorization_code', 'refresh_token'],
        response_types: ['code'], token_endpoint_auth_method: 'none' },
      { client_id: 'com.example.e2e.sid', application_type: 'native',
        redirect_uris: ['http://127.0.0.1/signinwithapple'], grant_types: ['authorization_code', 'implicit'],
        response_types: ['code id_token'], token_endpoint_auth_method: 'none' },
    ],
    claims: { openid: ['sub'], email: ['email', 'email_verified'], profile: ['name', 'given_name', 'family_name', 'picture'],
              name: ['name', 'given_name', 'family_name'] },
    scopes: ['openid', 'email', 'profile', 'name', 'offline_access'],
    // The ID token carries the profile claims (as Google's does).
    conformIdTokenClaims: false,
    issueRefreshToken: async (ctx, client) => client.grantTypeAllowed('refresh_token'),
    expiresWithSession: async () => false,
    features: { devInteractions: { enabled: true }, revocation: { enabled: true } },
    cookies: { keys: ['halvane-e2e-only'] },
    async findAccount(ctx, sub) {
      return {
        accountId: sub,
        async claims() {
          return { sub, email: `${sub}@example.org`, email_verified: true, name: `${sub} Tester`, given_name: sub };
        },
      };
    },
  });
  provider.proxy = false;
  for (const event of ['access_token.saved', 'refresh_token.saved', 'access_token.issued']) {
    provider.on(event, (token) => { if (token && token.jti) issued.push(token.jti); });
  }
  provider.on('server_error', (ctx, error) => console.error('provider server_error', error));
  const callback = provider.callback();
  server.on('request', (req, res) => {
    requests.push({ method: req.method, path: req.url.split('?')[0] });
    callback(req, res);
  });
  return {
    issuer,
    requests,
    issued,
    tokenRequests: () => requests.filter((r) => r.method === 'POST' && r.path === '/token'),
    revocations: () => requests.filter((r) => r.method === 'POST' && r.path === '/token/revocation'),
    stop: () => new Promise((resolve) => { server.closeAllConnections?.(); server.close(() => resolve()); }),
  };
}
