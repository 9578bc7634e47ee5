#pragma once
// "GooglePlus": Google sign-in for the page — interactive ("login"), silent
// ("trySilentLogin"), "logout", "disconnect", "isAvailable".
//
// The client is configured from the options record and from the app's URL
// type named "REVERSED_CLIENT_ID" in Info.plist (its first scheme, reversed,
// is the client id). The sign-in client is the host's GoogleSignInClient
// service when one is provided (tests), else an OpenIdGoogleSignInClient
// on the host's sign-in services, with config.xml preferences:
//   GooglePlusIssuer               the OpenID issuer (default https://accounts.google.com)
//   GooglePlusDesktopClientId      a desktop-type client: loopback redirect instead of the scheme
//   GooglePlusDesktopClientSecret  its installed-app secret (never logged)
//
// A URL opened with the app goes to the client only when its scheme is the
// reversed client id and a sign-in screen is up (isSigningIn).
#include "GoogleSignInClient.h"
#include "HLVHostEnvironment.h"
#include "HLVCall.h"
#include "HLVPlugin.h"

#include <memory>
#include <optional>
#include <string>

namespace halvane {

class GooglePlus : public HLVPlugin, public HLVHostEnvironmentUser, public GoogleSignInDelegate {
 public:
  void setHostEnvironment(const HLVHostEnvironment& environment) override;
  void pluginInitialize() override;
  void handleOpenURL(const Notification& notification) override;
  void handleOpenURLWithApplicationSourceAndAnnotation(const Notification& notification) override;

  void isAvailable(HLVCall call);
  void login(HLVCall call);
  void trySilentLogin(HLVCall call);
  void logout(HLVCall call);
  void disconnect(HLVCall call);
  void share_unused(HLVCall call);

  // GoogleSignInDelegate
  void signInFinished(const std::optional<GoogleUser>& user, const std::string& error) override;
  void presentSignIn() override { isSigningIn_ = true; }
  void dismissSignIn() override {}

  // The first scheme of the first "REVERSED_CLIENT_ID" URL type with a
  // scheme list, or none.
  static std::optional<std::string> reversedClientId(const Json& urlTypes);
  // "a.b.c" → "c.b.a".
  static std::string reverseUrlScheme(const std::string& scheme);
  // The user record, keys in the page's order.
  static Json userRecord(const GoogleUser& user);

  bool isSigningIn() const { return isSigningIn_; }

 private:
  // Sets the client up from the options; false after answering the error.
  // On success the call waits in pending_ for the sign-in's outcome.
  bool configure(HLVCall& call);
  GoogleSignInClient& client();

  std::optional<HLVHostEnvironment> environment_;
  std::shared_ptr<GoogleSignInClient> client_;
  std::optional<HLVCall> pending_;
  bool isSigningIn_ = false;
};

}  // namespace halvane
