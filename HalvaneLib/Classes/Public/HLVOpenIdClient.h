#pragma once
// One OpenID Connect client for installed apps (authorization code with
// PKCE in the system browser), shared by the sign-in plugins.
//
// A sign-in: discovery (the issuer's /.well-known/openid-configuration),
// `state`, `nonce` and the PKCE verifier from the CSPRNG, the authorization
// URL handed to the system browser (never an embedded web view) while a
// native "Continue in your browser" window with Cancel is up, the redirect
// taken by a one-shot loopback listener or by the app's URL scheme (the
// host's open-URL hand-off, through handleRedirectURL), then the code
// exchange and the ID token checks (IdToken.h). Every endpoint must be https,
// except on an issuer at a loopback address.
//
// Cancel and the time limit end the sign-in with Error::Cancelled; a
// redirect that comes later, or carries another state, is ignored and
// never reaches the token endpoint.
//
// Refresh tokens are kept only in the SecretStore (the desktop keyring),
// under the app, the issuer and the subject; without a keyring nothing is
// kept. No token, code, verifier or client secret ever reaches a log line.
//
// Thread rule: main thread; every `done` runs exactly once, on the main
// thread, and not after the client is destroyed.
#include "Platform/Dispatcher.h"
#include "Platform/HttpClient.h"
#include "Platform/Json.h"
#include "Platform/LoopbackRedirectListener.h"
#include "Platform/SecretStore.h"
#include "Platform/SignInWindow.h"
#include "Platform/SystemURLOpener.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvane::oidc {

struct SignInOptions {
  std::string issuer;
  std::string clientId;
  // The installed-app "secret" of a desktop-type client (not a secret in
  // any real sense, but never logged either); empty for none.
  std::string clientSecret;
  std::vector<std::string> scopes;  // empty entries are dropped
  // Extra authorization parameters ("login_hint", "hd", ...), in order.
  std::vector<std::pair<std::string, std::string>> parameters;
  std::string responseType = "code";  // or "code id_token" (hybrid)
  std::string responseMode;           // "" (the default) or "form_post"
  // The redirect: the loopback listener on `loopbackPath`, or the app's
  // scheme URI (its answer comes through handleRedirectURL).
  enum class Redirect { Loopback, Scheme } redirect = Redirect::Loopback;
  std::string loopbackPath = "/oauth2redirect";
  std::string schemeRedirectURI;
  // Scheme route: the URL the answer comes back on when it differs from the
  // redirect URI (a page of the app's server forwarding an https redirect
  // to the app's scheme); empty: the redirect URI itself.
  std::string schemeReturnURL;
  // False: the code is answered as it came (the app's server exchanges it).
  bool exchangeCode = true;
  // The "hd" claim the account must have; a request parameter alone lets
  // any account through.
  std::optional<std::string> hostedDomain;
  std::chrono::milliseconds timeLimit{std::chrono::minutes(5)};
  // Called once the browser is out and the window is up.
  std::function<void()> onBrowserOpened;
  SignInWindowText window{"Continue in your browser",
                          "Sign in in the browser window that opened, then come back here.", "Cancel"};
  // Keep the refresh token in the keyring.
  bool keepRefreshToken = true;
};

enum class Error {
  None,
  Cancelled,    // Cancel, the time limit, or a newer sign-in
  Provider,     // the provider answered an error (access_denied, invalid_grant...)
  Network,      // discovery, keys, token or revocation request failed
  Invalid,      // a refused answer: bad ID token, wrong issuer, plain http...
  NoBrowser,    // the system could not open the authorization URL
  NoKeyring,    // a silent sign-in without a Secret Service
  NotSignedIn,  // a silent sign-in with nothing kept
};

struct Session {
  std::string idToken;
  std::string accessToken;
  std::string refreshToken;
  std::string code;  // the authorization code, when not exchanged
  Json claims = Json::object();
  // The redirect's parameters other than the code and tokens (Apple's
  // "user" record on a first sign-in).
  std::map<std::string, std::string> redirectParameters;
};

struct Outcome {
  Error error = Error::None;
  std::string message;  // for people; never contains a token
  Session session;
  bool ok() const { return error == Error::None; }
};

struct Services {
  std::shared_ptr<HttpClient> http;
  std::shared_ptr<SystemURLOpener> opener;
  std::shared_ptr<LoopbackRedirectListener> listener;  // none: the loopback route fails
  std::shared_ptr<SignInWindow> window;                // none: no window (Cancel impossible)
  std::shared_ptr<SecretStore> secrets;                // none: nothing kept
  std::function<int64_t()> now;                        // seconds; none: the system clock
};

class OpenIdClient {
 public:
  using Done = std::function<void(Outcome)>;

  OpenIdClient(MainDispatcher& main, Services services, std::string appIdentifier);
  ~OpenIdClient();
  OpenIdClient(const OpenIdClient&) = delete;
  OpenIdClient& operator=(const OpenIdClient&) = delete;

  // An interactive sign-in. A sign-in still running ends as Cancelled.
  void signIn(const SignInOptions& options, Done done);
  // True while the browser is out (from the launch until the redirect,
  // Cancel or the time limit).
  bool isSigningIn() const;
  // The scheme route: a URL opened with the app. True when it was the
  // running sign-in's redirect (its state matched) and was taken.
  bool handleRedirectURL(const std::string& url);
  // Ends the running sign-in as Cancelled (closes the window).
  void cancel();

  // A sign-in without the browser: the kept refresh token, refreshed.
  void signInSilently(const SignInOptions& options, Done done);
  // Deletes what is kept for the issuer.
  void forget(const std::string& issuer, std::function<void()> done);
  // Revokes the kept refresh token at the provider (RFC 7009), then deletes
  // it; `done` runs after both, whatever the provider answered.
  void revokeAndForget(const SignInOptions& options, Done done);

  // The authorization URL's parameters are built here (tests read them).
  static std::string scopeParameter(const std::vector<std::string>& scopes);
  static std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields);
  static std::map<std::string, std::string> formDecode(std::string_view text);
  // Whether an endpoint may be used for that issuer: https, or http on a
  // loopback host when the issuer itself is on one.
  static bool endpointAllowed(const std::string& endpoint, const std::string& issuer);

 private:
  struct Flow;
  struct Metadata {
    std::string issuer, authorization, token, jwks, revocation;
    // The provider promises "iss" on every authorization response (RFC 9207).
    bool issInResponse = false;
  };
  void discover(const std::string& issuer, std::function<void(std::optional<Metadata>, Outcome)> then);
  void fetchJson(const std::string& url, const std::string& issuer, std::function<void(std::optional<Json>, std::string)> then);
  void postForm(const std::string& url, std::vector<std::pair<std::string, std::string>> fields,
                std::function<void(HttpResponse)> then);
  void launch(std::shared_ptr<Flow> flow, Metadata metadata);
  bool takeRedirect(const std::shared_ptr<Flow>& flow, const std::map<std::string, std::string>& parameters);
  // By value: the caller may pass flow_ itself, which this resets.
  void finishFlow(std::shared_ptr<Flow> flow, Outcome outcome);
  void verifyAndFinish(std::shared_ptr<Flow> flow, Session session, std::optional<std::string> codeForHash,
                       std::string nonce);
  void keep(const SignInOptions& options, const Session& session, std::function<void()> then);
  int64_t now() const;

  MainDispatcher& main_;
  Services services_;
  std::string app_;
  std::shared_ptr<Flow> flow_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvane::oidc
