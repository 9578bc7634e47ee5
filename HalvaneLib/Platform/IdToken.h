#pragma once
// The checks an installed app makes on an ID token before it believes any
// claim in it: the signature against the provider's published keys (JWKS),
// an asymmetric algorithm ("none" and shared-secret algorithms refused),
// the issuer, the audience and authorized party, the expiry and issue time
// with a small clock skew, the nonce, the code hash of a hybrid answer and,
// when asked, the hosted domain claim.
//
// Also the small pieces of a PKCE sign-in: unpadded base64url, CSPRNG
// tokens, the S256 code challenge.
//
// Pure functions; safe from any thread.
#include "Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::oidc {

struct IdTokenCheck {
  std::string issuer;
  std::string clientId;
  std::optional<std::string> nonce;         // the "nonce" claim must equal it
  std::optional<std::string> code;          // the "c_hash" claim must match it (hybrid answers)
  std::optional<std::string> hostedDomain;  // the "hd" claim must equal it
  int64_t now = 0;                          // seconds since the epoch
  int64_t skew = 120;                       // seconds allowed either way
};

struct IdTokenVerdict {
  std::string error;  // empty when every check passed; never contains the token
  Json header = Json::object();
  Json claims = Json::object();
  bool ok() const { return error.empty(); }
};

IdTokenVerdict verifyIdToken(std::string_view token, const Json& jwks, const IdTokenCheck& check);

// The "c_hash"/"at_hash" value of `value` for the token's algorithm: the
// left half of its SHA-2 hash, base64url. None for an unknown algorithm.
std::optional<std::string> leftHalfHash(std::string_view value, std::string_view alg);

std::string base64url(const uint8_t* data, size_t size);
inline std::string base64url(std::string_view bytes) {
  return base64url(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
std::optional<std::string> base64urlDecode(std::string_view text);

// `bytes` bytes from the CSPRNG, base64url (43 characters for 32 bytes).
std::string randomToken(size_t bytes = 32);
// The S256 code challenge of a PKCE verifier.
std::string codeChallengeS256(std::string_view verifier);

}  // namespace halvane::oidc
