// Compiled with tsc --strict (no output) by the plugin_sign_in_with_apple_types
// test: the way apps use the module type-checks against its declarations.
/// <reference path="../../../../HalvaneLib/www/halvane.d.ts" />
/// <reference path="../sign-in-with-apple.d.ts" />

halvane.plugins.SignInWithApple.signin({ requestedScopes: [0, 1] }, (credential) => {
  const given: string | undefined = credential.fullName.givenName;
  console.log(credential.user, credential.identityToken, credential.authorizationCode, given);
}, (error) => {
  if (error.code === '1001') console.log('cancelled', error.localizedDescription);
});
