#pragma once
// The Google sign-in client on the host's OpenID Connect client: the
// authorization code with PKCE in the system browser, the redirect by the
// reversed-client-id scheme (the route an iOS-type client id accepts;
// `halvane register` makes the desktop open it with the app) or, for a
// desktop-type client, by the loopback listener.
//
// Scopes: "openid email profile" plus the page's. The login hint goes as
// "login_hint"; the hosted domain as "hd" and, since that parameter is only
// a hint the account chooser may ignore, the ID token's "hd" claim must
// match it too. "serverAuthCode" stays empty: the code the browser returns
// is bound to this app's PKCE verifier and spent by the app itself, so no
// server could exchange it; the server client id is kept but not sent.
//
// Thread rule: main thread.
#include "GoogleSignInClient.h"
#include "HLVOpenIdClient.h"

#include <memory>

namespace halvane {

struct GoogleSignInConfiguration {
  std::string issuer = "https://accounts.google.com";
  // A desktop-type client: its id and installed-app secret; the redirect
  // then goes to the loopback listener. Empty: the reversed-id scheme.
  std::string desktopClientId, desktopClientSecret;
  std::chrono::milliseconds timeLimit{std::chrono::minutes(5)};
};

class OpenIdGoogleSignInClient final : public GoogleSignInClient {
 public:
  OpenIdGoogleSignInClient(MainDispatcher& main, oidc::Services services, std::string appIdentifier,
                           GoogleSignInConfiguration configuration);

  void setClientId(const std::string& clientId) override { clientId_ = clientId; }
  void setLoginHint(const std::optional<std::string>& hint) override { loginHint_ = hint; }
  void setServerClientId(const std::string& clientId) override { serverClientId_ = clientId; }
  void setHostedDomain(const std::string& domain) override { hostedDomain_ = domain; }
  void setPresentingWindow() override {}
  void setDelegate(GoogleSignInDelegate* delegate) override { delegate_ = delegate; }
  void setScopes(const std::vector<std::string>& scopes) override { scopes_ = scopes; }
  void signIn() override;
  void restorePreviousSignIn() override;
  void signOut() override;
  void disconnect() override;
  bool handleURL(const std::string& url) override;

  // The user record's fields from a finished sign-in.
  static GoogleUser userFrom(const oidc::Session& session);
  // The OpenID options of a sign-in (tests read them).
  oidc::SignInOptions options() const;

 private:
  void finished(const oidc::Outcome& outcome);

  oidc::OpenIdClient client_;
  GoogleSignInConfiguration configuration_;
  GoogleSignInDelegate* delegate_ = nullptr;
  std::string clientId_, serverClientId_;
  std::optional<std::string> loginHint_, hostedDomain_;
  std::vector<std::string> scopes_;
  uint64_t attempt_ = 0;
};

}  // namespace halvane
