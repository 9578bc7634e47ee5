/*
 * Decides whether an ID token can be believed, and supplies the base64url, random-token and hash
 * helpers of a PKCE sign-in. The check runs in a fixed order: the header is decoded and its
 * algorithm tested, a key from the caller's set must verify the signature, and only then is the
 * payload parsed and its claims compared with what the caller expects. The first failing step ends
 * it with an error text. No state is kept between calls; the key set and the current time come
 * from the caller.
 */
#include "IdToken.h"

#include <cjose/cjose.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <set>
#include <stdexcept>

namespace halvane::oidc {
namespace {

// Deleters for the library's handles, so that each early return in verifyIdToken releases what it
// holds.
struct JwsRelease {
  void operator()(cjose_jws_t* jws) const { cjose_jws_release(jws); }
};
struct JwkRelease {
  void operator()(cjose_jwk_t* jwk) const { cjose_jwk_release(jwk); }
};
using JwsPtr = std::unique_ptr<cjose_jws_t, JwsRelease>;
using JwkPtr = std::unique_ptr<cjose_jwk_t, JwkRelease>;

// Only public-key signatures: a token signed with "none" or with a shared
// secret (HS*) proves nothing to a public client.
const std::set<std::string, std::less<>> kAllowedAlgorithms = {"RS256", "RS384", "RS512", "PS256", "PS384",
                                                              "PS512", "ES256", "ES384", "ES512"};

// Looks only at what follows the two-letter prefix, so RS256, PS256 and ES256 share SHA-256. The
// length test also keeps substr(2) within range.
const EVP_MD* digestFor(std::string_view alg) {
  if (alg.size() < 5) return nullptr;
  const std::string_view bits = alg.substr(2);
  if (bits == "256") return EVP_sha256();
  if (bits == "384") return EVP_sha384();
  if (bits == "512") return EVP_sha512();
  return nullptr;
}

// Relies on the algorithm having passed kAllowedAlgorithms: what isn't ES* there is RS* or PS*,
// and both use RSA keys.
std::string keyTypeFor(std::string_view alg) { return alg.substr(0, 2) == "ES" ? "EC" : "RSA"; }

// The claim may be a single string or an array; array entries that aren't strings are skipped.
bool audienceHas(const Json& aud, const std::string& clientId) {
  if (aud.is_string()) return aud.get<std::string>() == clientId;
  if (aud.is_array()) {
    for (const auto& entry : aud)
      if (entry.is_string() && entry.get<std::string>() == clientId) return true;
  }
  return false;
}

// A number written with a fraction loses it: 1700000000.9 becomes 1700000000. A number in quotes
// counts as missing.
std::optional<int64_t> numericClaim(const Json& claims, const char* name) {
  auto it = claims.find(name);
  if (it == claims.end() || !it->is_number()) return std::nullopt;
  return it->is_number_float() ? static_cast<int64_t>(it->get<double>()) : it->get<int64_t>();
}

// Missing and wrongly typed claims both come back empty, so comparing with a non-empty expected
// value refuses them too.
std::string stringClaim(const Json& claims, const char* name) {
  auto it = claims.find(name);
  return it != claims.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string base64url(const uint8_t* data, size_t size) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((size * 4 + 2) / 3);
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < size; i += 3) {
    const uint32_t n = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  // A tail of one byte gives two characters and a tail of two gives three, without padding. The
  // byte 0xFF becomes 0xFF0000, whose top two groups are 63 and 48: "_w".
  if (size - i == 1) {
    const uint32_t n = uint32_t(data[i]) << 16;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
  } else if (size - i == 2) {
    const uint32_t n = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
  }
  return out;
}

std::optional<std::string> base64urlDecode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  // A lone last character carries 6 bits, too few for a byte, so no encoder produces that length.
  // Padded text is refused as well, since '=' has no value.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | uint32_t(v);
    bits += 6;
    // At most 12 bits are pending here; older ones shift out of the buffer harmlessly. For "_w"
    // the buffer is 0xFF0 with 12 bits, which yields 0xFF, and the last 4 bits are dropped.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xff);
    }
  }
  return out;
}

std::string randomToken(size_t bytes) {
  std::vector<uint8_t> buffer(bytes);
  if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1)
    throw std::runtime_error("the system's random generator failed");
  return base64url(buffer.data(), buffer.size());
}

std::optional<std::string> leftHalfHash(std::string_view value, std::string_view alg) {
  const EVP_MD* md = digestFor(alg);
  if (!md) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(value.data(), value.size(), digest, &length, md, nullptr) != 1) return std::nullopt;
  // For RS256 the digest has 32 bytes, so the first 16 are encoded, giving 22 characters.
  return base64url(digest, length / 2);
}

std::string codeChallengeS256(std::string_view verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
  return base64url(digest, length);
}

IdTokenVerdict verifyIdToken(std::string_view token, const Json& jwks, const IdTokenCheck& check) {
  IdTokenVerdict verdict;
  // Returns a copy of the verdict with the header and claims read so far, so a refused token can
  // still carry claims. Callers must test ok() before using them.
  auto fail = [&verdict](std::string why) {
    verdict.error = std::move(why);
    return verdict;
  };

  // The header, read before any key is tried.
  const auto firstDot = token.find('.');
  if (firstDot == std::string_view::npos || token.find('.', firstDot + 1) == std::string_view::npos)
    return fail("the ID token is not a signed JWT");
  const auto headerText = base64urlDecode(token.substr(0, firstDot));
  if (!headerText) return fail("the ID token's header is not base64url");
  // With exceptions turned off, malformed JSON gives a discarded value, which the is_object() test
  // below rejects.
  verdict.header = Json::parse(*headerText, nullptr, false);
  if (!verdict.header.is_object() || !verdict.header.contains("alg") || !verdict.header["alg"].is_string())
    return fail("the ID token's header has no algorithm");
  const std::string alg = verdict.header["alg"].get<std::string>();
  if (!kAllowedAlgorithms.count(alg)) return fail("the ID token's algorithm \"" + alg + "\" is not accepted");
  const std::string kid = verdict.header.value("kid", std::string());

  cjose_err err{};
  JwsPtr jws(cjose_jws_import(token.data(), token.size(), &err));
  if (!jws) return fail("the ID token is not a signed JWT");

  // The signature: a key of the provider's set with the token's key id (any
  // key of the algorithm's type when the token names none).
  bool verified = false;
  // A key set of the wrong shape counts as empty, so it ends in the signature error.
  const Json keys = jwks.is_object() ? jwks.value("keys", Json::array()) : Json::array();
  for (const auto& key : keys) {
    if (!key.is_object()) continue;
    if (!kid.empty() && key.value("kid", std::string()) != kid) continue;
    // The type must be present and match, while "use" and "alg" restrict a key only when it has
    // them.
    if (key.value("kty", std::string()) != keyTypeFor(alg)) continue;
    if (key.contains("use") && key.value("use", std::string()) != "sig") continue;
    if (key.contains("alg") && key.value("alg", std::string()) != alg) continue;
    const std::string text = key.dump();
    JwkPtr jwk(cjose_jwk_import(text.data(), text.size(), &err));
    // A key the library can't import is passed over, so one unsupported entry doesn't hide a
    // usable one after it.
    if (!jwk) continue;
    if (cjose_jws_verify(jws.get(), jwk.get(), &err)) {
      verified = true;
      break;
    }
  }
  if (!verified) return fail("the ID token's signature does not match the provider's keys");

  // The buffer stays owned by the JWS object and must not be freed here; parsing copies what is
  // needed into the claims.
  uint8_t* plaintext = nullptr;
  size_t plaintextLength = 0;
  if (!cjose_jws_get_plaintext(jws.get(), &plaintext, &plaintextLength, &err))
    return fail("the ID token has no payload");
  verdict.claims = Json::parse(std::string_view(reinterpret_cast<const char*>(plaintext), plaintextLength), nullptr,
                               false);
  if (!verdict.claims.is_object()) {
    // Puts an empty object back, so that the claims are an object even on this failure.
    verdict.claims = Json::object();
    return fail("the ID token's payload is not a JSON object");
  }
  const Json& claims = verdict.claims;

  if (stringClaim(claims, "iss") != check.issuer) return fail("the ID token comes from another issuer");
  if (!claims.contains("aud") || !audienceHas(claims["aud"], check.clientId))
    return fail("the ID token is meant for another client");
  // With several audiences the token must also name this client as its authorized party; with one,
  // "azp" is checked only if present.
  const bool severalAudiences = claims["aud"].is_array() && claims["aud"].size() > 1;
  if (claims.contains("azp") || severalAudiences) {
    if (stringClaim(claims, "azp") != check.clientId) return fail("the ID token was issued to another party");
  }
  const auto exp = numericClaim(claims, "exp");
  const auto iat = numericClaim(claims, "iat");
  if (!exp || !iat) return fail("the ID token has no expiry or issue time");
  // The skew widens both limits. With a skew of 120, an expiry of 1000 still passes at 1119 and
  // fails at 1120; an issue time of 1000 passes from 880 on.
  if (*exp + check.skew <= check.now) return fail("the ID token has expired");
  if (*iat - check.skew > check.now) return fail("the ID token was issued in the future");
  if (stringClaim(claims, "sub").empty()) return fail("the ID token names no subject");
  if (check.nonce && stringClaim(claims, "nonce") != *check.nonce) return fail("the ID token's nonce does not match");
  if (check.code) {
    // The hash uses the algorithm from the token's own header, by now covered by the verified
    // signature.
    const auto expected = leftHalfHash(*check.code, alg);
    if (!expected || stringClaim(claims, "c_hash") != *expected)
      return fail("the ID token's code hash does not match the code");
  }
  if (check.hostedDomain && stringClaim(claims, "hd") != *check.hostedDomain)
    return fail("the account is not in the hosted domain");
  return verdict;
}

}  // namespace halvane::oidc
