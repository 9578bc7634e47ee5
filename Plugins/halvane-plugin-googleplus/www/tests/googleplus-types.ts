// Compiled with tsc --strict (no output) by the plugin_googleplus_types test:
// the way apps use window.plugins.googleplus type-checks.
/// <reference path="../googleplus.d.ts" />

window.plugins.googleplus.isAvailable((available: boolean) => {
  if (!available) return;
  window.plugins.googleplus.login({ scopes: 'https://www.googleapis.com/auth/drive.file', hostedDomain: 'example.org' },
    (user) => console.log(user.email ?? 'no e-mail', user.serverAuthCode.length, user.imageUrl),
    (message: string) => console.error(message));
});
window.plugins.googleplus.trySilentLogin(null, (user) => console.log(user.userId));
window.plugins.googleplus.disconnect((message) => console.log(message));
