/*
 * Each provider answers the requests held by a FakeHttpClient by matching their URLs against its
 * issuer, walking them in start order with a cursor. Tokens are signed separately: a test builds
 * claims with claimsFor(), may alter them, signs them and places the result in tokenAnswer before
 * calling answerPending(). The key set served holds only the published key, which is what makes a
 * token signed with the foreign key fail verification.
 */
#include "FakeOpenIdProvider.h"

#include <cjose/cjose.h>

#include <cstdlib>
#include <stdexcept>

namespace halvane::testing {

struct FakeOpenIdProvider::Keys {
  cjose_jwk_t* published = nullptr;
  cjose_jwk_t* foreign = nullptr;
  ~Keys() {
    cjose_jwk_release(published);
    cjose_jwk_release(foreign);
  }
};

namespace {
cjose_jwk_t* makeKey(const char* kid) {
  static const uint8_t e[] = {0x01, 0x00, 0x01};
  cjose_err err{};
  cjose_jwk_t* key = cjose_jwk_create_RSA_random(2048, e, sizeof e, &err);
  // A null key stops the test before the id is set on it.
  if (!key || !cjose_jwk_set_kid(key, kid, std::char_traits<char>::length(kid), &err))
    throw std::runtime_error("cjose could not make a key");
  return key;
}
}  // namespace

// RSA keys are slow to make: one pair per test program.
FakeOpenIdProvider::FakeOpenIdProvider(FakeHttpClient& http, std::string issuerURL, std::string client)
    : issuer(std::move(issuerURL)), clientId(std::move(client)), http_(http) {
  // The static is initialised once, by the first provider constructed, and later ones share it. A
  // token signed by one provider therefore matches the key set of another, and only the claims
  // differ.
  static const std::shared_ptr<Keys> shared = [] {
    auto keys = std::make_shared<Keys>();
    keys->published = makeKey("k1");
    keys->foreign = makeKey("k1");  // the same key id: only the signature tells them apart
    return keys;
  }();
  keys_ = shared;
}

FakeOpenIdProvider::~FakeOpenIdProvider() = default;

std::string FakeOpenIdProvider::sign(const Json& claims, const std::string& alg, bool foreignKey) const {
  cjose_err err{};
  cjose_header_t* header = cjose_header_new(&err);
  // The algorithm name goes into the header as given; one that cjose cannot use with an RSA key
  // ends in the exception below.
  cjose_header_set(header, CJOSE_HDR_ALG, alg.c_str(), &err);
  cjose_header_set(header, CJOSE_HDR_KID, "k1", &err);
  const std::string payload = claims.dump();
  cjose_jws_t* jws = cjose_jws_sign(foreignKey ? keys_->foreign : keys_->published, header,
                                    reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), &err);
  cjose_header_release(header);
  if (!jws) throw std::runtime_error(std::string("cjose could not sign: ") + err.message);
  const char* compact = nullptr;
  cjose_jws_export(jws, &compact, &err);
  // The exported text belongs to the JWS, so it is copied before the release.
  std::string out = compact ? compact : "";
  cjose_jws_release(jws);
  return out;
}

Json FakeOpenIdProvider::claimsFor(const std::string& subject, const std::string& nonce, int64_t now) const {
  // The token lasts one hour: now = 1000 gives exp = 4600. An empty nonce leaves the claim out
  // altogether, rather than sending an empty one.
  Json claims = {{"iss", issuer}, {"sub", subject}, {"aud", clientId}, {"iat", now}, {"exp", now + 3600}};
  if (!nonce.empty()) claims["nonce"] = nonce;
  return claims;
}

Json FakeOpenIdProvider::jwks() const {
  cjose_err err{};
  // Passing false leaves out the private fields. The text is allocated for the caller, hence the
  // free() after parsing.
  char* text = cjose_jwk_to_json(keys_->published, false, &err);
  Json key = Json::parse(text);
  std::free(text);
  key["use"] = "sig";
  return Json{{"keys", Json::array({key})}};
}

void FakeOpenIdProvider::answerPending() {
  // The cursor assumes that this method alone ends the requests: one the test has already
  // completed or cancelled makes complete() throw. The count is read again on each pass.
  for (; answered_ < http_.count(); ++answered_) {
    const HttpRequest request = http_.request(answered_);
    auto json = [](int status, const Json& body) {
      HttpResponse response;
      response.status = status;
      const std::string text = body.dump();
      response.body.assign(text.begin(), text.end());
      return response;
    };
    // URLs must match exactly, so an issuer with a trailing slash expects a double slash here, and
    // a URL with a query string gets 404.
    if (request.url == issuer + "/.well-known/openid-configuration") {
      Json document = {{"issuer", issuer},
                       {"authorization_endpoint", issuer + "/auth"},
                       {"token_endpoint", issuer + "/token"},
                       {"jwks_uri", issuer + "/jwks"},
                       {"revocation_endpoint", issuer + "/revoke"}};
      // Overrides replace fields of the same name and add new ones, but cannot remove a field.
      document.update(discoveryOverrides);
      http_.complete(answered_, json(200, document));
    } else if (request.url == issuer + "/jwks") {
      http_.complete(answered_, json(200, jwks()));
    } else if (request.url == issuer + "/token") {
      // The body is recorded whatever tokenStatus is, so refused attempts are counted too.
      tokenRequests.push_back(http_.body(answered_));
      http_.complete(answered_, json(tokenStatus, tokenAnswer));
    } else if (request.url == issuer + "/revoke") {
      revocationRequests.push_back(http_.body(answered_));
      http_.complete(answered_, json(200, Json::object()));
    } else {
      http_.complete(answered_, json(404, Json::object()));
    }
  }
}

}  // namespace halvane::testing
