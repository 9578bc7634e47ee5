// Sign-in section: Google (window.plugins.googleplus) and Apple
// (halvane.plugins.SignInWithApple) in the system browser. Shows who signed
// in, never the tokens. Without a REVERSED_CLIENT_ID URL type (Info.plist) or
// the SignInWithApple* preferences the buttons show the plugins' errors.
(() => {
  'use strict';
  const section = document.createElement('section');
  section.id = 'sign-in';
  section.innerHTML = `
    <h2>Sign-in <small>GooglePlus, SignInWithApple</small></h2>
    <table><tbody id="sign-in-results"></tbody></table>
    <button id="sign-in-google">Sign in with Google</button>
    <button id="sign-in-google-silent">Silent sign-in</button>
    <button id="sign-in-google-logout">Log out</button>
    <button id="sign-in-google-disconnect">Disconnect</button>
    <button id="sign-in-apple">Sign in with Apple</button>`;
  document.body.append(section);

  const row = (label, value, ok) => kitchenSinkRow('sign-in-results', label, value, ok);
  const who = (user) => `${user.displayName || '?'} <${user.email || '?'}> (${user.userId})`;
  const google = () => window.plugins && window.plugins.googleplus;

  document.addEventListener('deviceready', () => {
    if (google()) google().isAvailable((available) => row('Google sign-in available', available, available));
  });
  document.getElementById('sign-in-google').onclick = () =>
    google().login({ scopes: 'openid email profile' }, (user) => row('Google', who(user), true),
      (error) => row('Google', error, false));
  document.getElementById('sign-in-google-silent').onclick = () =>
    google().trySilentLogin({}, (user) => row('Google (silent)', who(user), true),
      (error) => row('Google (silent)', error, false));
  document.getElementById('sign-in-google-logout').onclick = () =>
    google().logout((message) => row('Google', message, true));
  document.getElementById('sign-in-google-disconnect').onclick = () =>
    google().disconnect((message) => row('Google', message, true));
  document.getElementById('sign-in-apple').onclick = () =>
    halvane.plugins.SignInWithApple.signin({ requestedScopes: [0, 1] },
      (credential) => row('Apple', `${credential.user} ${credential.email}`, true),
      (error) => row('Apple', error, false));
})();
