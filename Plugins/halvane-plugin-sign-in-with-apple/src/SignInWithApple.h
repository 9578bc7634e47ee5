#pragma once
// "SignInWithApple": one Apple ID sign-in ("signin") in the system browser,
// through the host's OpenID client: a hybrid "code id_token" request whose
// ID token is checked (signature, issuer, audience, nonce, code hash) and
// whose code goes to the page unexchanged (the app holds no provider
// secret; its server exchanges the code).
//
// config.xml preferences:
//   SignInWithAppleClientId     the Services ID (client id)
//   SignInWithAppleRedirectURI  "loopback" (the listener on 127.0.0.1, for a
//                               provider that allows it), or the https page
//                               of the app's server that forwards the answer
//                               to the app's scheme
//   SignInWithAppleReturnURL    where that page forwards to (default: the
//                               app's first URL scheme + ":/signinwithapple")
//   SignInWithAppleIssuer       default https://appleid.apple.com
// Without a client id and a redirect the action answers the "PLUGIN_ERROR"
// record at once.
#include "HLVHostEnvironment.h"
#include "HLVCall.h"
#include "HLVPlugin.h"
#include "HLVOpenIdClient.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvane {

struct ApplePersonName {
  std::string namePrefix, givenName, middleName, familyName, nameSuffix, nickname;
  std::shared_ptr<ApplePersonName> phonetic;  // none: no phonetic form
};

struct AppleCredential {
  std::string user, state, email, identityToken, authorizationCode;
  std::optional<ApplePersonName> fullName;
};

class SignInWithApple : public HLVPlugin, public HLVHostEnvironmentUser {
 public:
  void setHostEnvironment(const HLVHostEnvironment& environment) override;
  void pluginInitialize() override;
  void handleOpenURL(const Notification& notification) override;

  void signin(HLVCall call);

  // 0 → "name", 1 → "email", anything else dropped; order kept.
  static std::vector<std::string> convertScopes(const Json& requestedScopes);
  static Json credentialRecord(const AppleCredential& credential);
  static Json errorRecord(const std::string& error, int64_t code, const std::string& description,
                          const std::string& failureReason);
  // The credential from a checked answer: the subject and e-mail of the ID
  // token, the name from the first sign-in's "user" field.
  static AppleCredential credentialFrom(const oidc::Session& session);

 private:
  void answer(bool ok, const Json& record);
  std::optional<HLVHostEnvironment> environment_;
  std::unique_ptr<oidc::OpenIdClient> client_;
  // The sign-in waiting for its outcome.
  std::optional<HLVCall> pending_;
  uint64_t attempt_ = 0;
};

}  // namespace halvane
