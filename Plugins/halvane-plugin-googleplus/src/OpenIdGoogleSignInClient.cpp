/*
 * Turns the settings collected by the setters into OpenID options and runs the sign-in, silent
 * sign-in, sign-out and revocation requests on one OpenID client. The options are built afresh for
 * each sign-in, so a setter called afterwards affects only the next request; client id and
 * delegate therefore have to be set first. Outcomes return through callbacks, become a user record
 * or an error text, and go to the delegate. Interactive attempts are also numbered, so that a late
 * outcome can be told from the current one.
 */
#include "OpenIdGoogleSignInClient.h"

namespace halvane {
namespace {

// A claim that is absent or not a string, such as a number or null, gives none; the type check
// keeps get from throwing.
std::optional<std::string> claim(const Json& claims, const char* name) {
  auto it = claims.find(name);
  if (it == claims.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> nonEmpty(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

}  // namespace

OpenIdGoogleSignInClient::OpenIdGoogleSignInClient(MainDispatcher& main, oidc::Services services,
                                                   std::string appIdentifier, GoogleSignInConfiguration configuration)
    : client_(main, std::move(services), std::move(appIdentifier)), configuration_(std::move(configuration)) {}

oidc::SignInOptions OpenIdGoogleSignInClient::options() const {
  oidc::SignInOptions options;
  options.issuer = configuration_.issuer;
  options.scopes = {"openid", "email", "profile"};
  for (const auto& scope : scopes_) {
    // The three base scopes are already in the list, so a page asking for "email drive" ends up
    // with "openid email profile drive".
    if (scope != "openid" && scope != "email" && scope != "profile") options.scopes.push_back(scope);
  }
  if (loginHint_) options.parameters.emplace_back("login_hint", *loginHint_);
  if (hostedDomain_) {
    options.parameters.emplace_back("hd", *hostedDomain_);
    options.hostedDomain = hostedDomain_;
  }
  options.timeLimit = configuration_.timeLimit;
  // A configured desktop client id wins over the id given to setClientId.
  if (!configuration_.desktopClientId.empty()) {
    options.clientId = configuration_.desktopClientId;
    options.clientSecret = configuration_.desktopClientSecret;
    options.redirect = oidc::SignInOptions::Redirect::Loopback;
  } else {
    options.clientId = clientId_;
    options.redirect = oidc::SignInOptions::Redirect::Scheme;
    // For "123-abc.apps.googleusercontent.com" this is
    // "com.googleusercontent.apps.123-abc:/oauth2redirect".
    options.schemeRedirectURI = reverseDottedName(clientId_) + ":/oauth2redirect";
  }
  return options;
}

GoogleUser OpenIdGoogleSignInClient::userFrom(const oidc::Session& session) {
  GoogleUser user;
  user.email = claim(session.claims, "email");
  user.idToken = nonEmpty(session.idToken);
  user.accessToken = nonEmpty(session.accessToken);
  user.refreshToken = nonEmpty(session.refreshToken);
  user.userId = claim(session.claims, "sub");
  user.name = claim(session.claims, "name");
  user.givenName = claim(session.claims, "given_name");
  user.familyName = claim(session.claims, "family_name");
  user.imageUrl = claim(session.claims, "picture");
  return user;
}

void OpenIdGoogleSignInClient::finished(const oidc::Outcome& outcome) {
  if (!delegate_) return;
  delegate_->dismissSignIn();
  if (outcome.ok()) return delegate_->signInFinished(userFrom(outcome.session), "");
  delegate_->signInFinished(std::nullopt, outcome.error == oidc::Error::Cancelled
                                              ? "The user canceled the sign-in flow."
                                              : outcome.message);
}

void OpenIdGoogleSignInClient::signIn() {
  auto options = this->options();
  // In the plugin, presentSignIn sets the flag that lets a redirect URL through, so it is raised
  // once the browser is open.
  options.onBrowserOpened = [this] {
    if (delegate_) delegate_->presentSignIn();
  };
  // A newer sign-in replaces this one: its answer (cancelled) would reach
  // the newer command's callback, so it is dropped.
  const uint64_t attempt = ++attempt_;
  // The number is captured by value: a first attempt holds 1, a second raises attempt_ to 2, and
  // the first one's outcome no longer matches.
  client_.signIn(options, [this, attempt](oidc::Outcome outcome) {
    if (attempt == attempt_) finished(outcome);
  });
}

void OpenIdGoogleSignInClient::restorePreviousSignIn() {
  client_.signInSilently(options(), [this](oidc::Outcome outcome) {
    if (!delegate_) return;
    if (outcome.ok()) return delegate_->signInFinished(userFrom(outcome.session), "");
    delegate_->signInFinished(std::nullopt, outcome.message);
  });
}

void OpenIdGoogleSignInClient::signOut() {
  client_.cancel();
  client_.forget(configuration_.issuer, [] {});
}

void OpenIdGoogleSignInClient::disconnect() {
  client_.cancel();
  // The outcome is ignored, so a failed revocation is not reported to the delegate.
  client_.revokeAndForget(options(), [](const oidc::Outcome&) {});
}

bool OpenIdGoogleSignInClient::handleURL(const std::string& url) { return client_.handleRedirectURL(url); }

}  // namespace halvane
