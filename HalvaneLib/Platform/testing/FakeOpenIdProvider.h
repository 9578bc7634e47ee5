#pragma once
// An OpenID provider for unit tests, in memory: it answers the requests a
// FakeHttpClient holds (discovery, keys, token, revocation) and signs ID
// tokens with its own RSA key (cjose).
//
//   FakeOpenIdProvider provider(http, "https://issuer.test", "client-1");
//   ... the client starts requests ...
//   provider.answerPending();  rig.main.runUntilIdle();
#include "../Json.h"
#include "FakeHttpClient.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace halvane::testing {

class FakeOpenIdProvider {
 public:
  FakeOpenIdProvider(FakeHttpClient& http, std::string issuer, std::string clientId);
  ~FakeOpenIdProvider();

  // Signs `claims` with the provider's key (kid "k1"), or with a key the
  // provider never published when `foreignKey`.
  std::string sign(const Json& claims, const std::string& alg = "RS256", bool foreignKey = false) const;
  // Claims of a valid token for `nonce`, issued now (`now` seconds).
  Json claimsFor(const std::string& subject, const std::string& nonce, int64_t now) const;
  Json jwks() const;

  // Answers every request started since the last call. The token endpoint
  // answers `tokenAnswer` (a JSON body) with `tokenStatus`.
  void answerPending();

  std::string issuer, clientId;
  int tokenStatus = 200;
  Json tokenAnswer = Json::object();
  Json discoveryOverrides = Json::object();
  // Form bodies sent to the token and revocation endpoints, in order.
  std::vector<std::string> tokenRequests, revocationRequests;

 private:
  struct Keys;
  FakeHttpClient& http_;
  std::shared_ptr<Keys> keys_;
  size_t answered_ = 0;
};

}  // namespace halvane::testing
