// ID token checks and the small PKCE pieces of the sign-in client.
#include "Platform/IdToken.h"
#include "Platform/testing/FakeOpenIdProvider.h"

#include <gtest/gtest.h>

namespace halvane::oidc {
namespace {

using testing::FakeHttpClient;
using testing::FakeOpenIdProvider;

// Checks the token verifier against tokens signed by a fake provider, together with the encoding,
// hash and random helpers of the sign-in flow. One set of claims that passes is the base: the
// cases alter a copy of it, sign the copy and look for a fragment of the expected error in the
// verdict. This fixed clock value goes into both the claims and the check, so the results do not
// depend on when the tests run.
constexpr int64_t kNow = 1'800'000'000;

TEST(IdToken, Base64urlAndChallengeFollowTheRfcs) {
  // Lengths of one to four bytes cover each remainder modulo three, where padding would differ:
  // one byte gives two characters, two give three. The last row's 24 bits split into the values
  // 62, 63, 62, 63, the two places where the URL alphabet differs from the standard one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"\xfb\xff\xbf", "-_-_"}};
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64url(bytes), text);
    EXPECT_EQ(base64urlDecode(text), bytes);
  }
  // A character of the standard alphabet or any padding makes the decoder answer nothing, which
  // differs from the empty text it returns for empty input.
  EXPECT_FALSE(base64urlDecode("Zm9v+"));
  EXPECT_FALSE(base64urlDecode("Zm9v="));
  // The S256 challenge, computed independently (Python's hashlib).
  EXPECT_EQ(codeChallengeS256("dBjftJeZ4CVP-mJ92K9w8ThgmPuzYeFz9gbn6jxA5e8"), "qkpXdvqGsvvdX0uteI81SoYvr_VQnFlgmNJRoxQfou4");
  // The left half of a 32-byte SHA-256 digest is 16 bytes, hence 22 characters. An algorithm
  // without a hash gives no value.
  EXPECT_EQ(leftHalfHash("abc-code", "RS256"), "U1vqu7uoIYa-wh2y_BBr8A");
  EXPECT_FALSE(leftHalfHash("abc-code", "none"));
  // CSPRNG tokens: 256 bits, unpadded, never the same twice.
  const std::string a = randomToken(), b = randomToken();
  // 32 bytes are 256 bits, and 256 / 6 rounded up is 43 characters.
  EXPECT_EQ(a.size(), 43u);
  EXPECT_NE(a, b);
}

TEST(IdToken, RefusesEveryTokenThatFailsACheck) {
  FakeHttpClient http;
  FakeOpenIdProvider provider(http, "https://issuer.test", "client-1");
  const Json jwks = provider.jwks();
  const Json good = provider.claimsFor("user-1", "n-1", kNow);
  // Works on a copy, so the cases do not affect each other. A null value removes the claim instead
  // of storing JSON null.
  auto with = [&](std::initializer_list<std::pair<const char*, Json>> changes) {
    Json claims = good;
    for (const auto& [key, value] : changes) {
      if (value.is_null()) claims.erase(key);
      else claims[key] = value;
    }
    return claims;
  };
  const std::string header = base64url(std::string(R"({"alg":"none","kid":"k1"})"));
  // The trailing dot keeps three parts with an empty signature, so the token is refused for its
  // algorithm and not for its shape.
  const std::string unsigned_ = header + "." + base64url(good.dump()) + ".";
  const std::string hsHeader = base64url(std::string(R"({"alg":"HS256","kid":"k1"})"));

  IdTokenCheck check{"https://issuer.test", "client-1", "n-1", std::nullopt, std::nullopt, kNow};
  // The copies differ from the base check in one field each, so a domain or code hash becomes
  // required just where a case asks for it.
  IdTokenCheck withDomain = check;
  withDomain.hostedDomain = "example.org";
  IdTokenCheck withCode = check;
  withCode.code = "abc-code";

  struct Case {
    const char* name;
    std::string token;
    IdTokenCheck check;
    const char* error;  // "" : accepted
  };
  // The time rows bracket the tolerated clock skew: 60 seconds off is accepted, 600 is refused.
  const std::vector<Case> cases = {
      {"valid", provider.sign(good), check, ""},
      {"valid within the skew", provider.sign(with({{"exp", kNow - 60}, {"iat", kNow + 60}})), check, ""},
      {"bad signature", provider.sign(good, "RS256", /*foreignKey=*/true), check, "signature"},
      {"alg none", unsigned_, check, "algorithm \"none\""},
      {"shared-secret alg", hsHeader + "." + base64url(good.dump()) + ".c2ln", check, "algorithm \"HS256\""},
      {"wrong audience", provider.sign(with({{"aud", "client-2"}})), check, "another client"},
      {"audience list without azp", provider.sign(with({{"aud", Json::array({"client-1", "other"})}})), check,
       "another party"},
      {"audience list with azp", provider.sign(with({{"aud", Json::array({"client-1", "other"})}, {"azp", "client-1"}})),
       check, ""},
      {"wrong azp", provider.sign(with({{"azp", "client-2"}})), check, "another party"},
      {"wrong issuer", provider.sign(with({{"iss", "https://evil.test"}})), check, "another issuer"},
      {"expired", provider.sign(with({{"exp", kNow - 600}})), check, "expired"},
      {"issued in the future", provider.sign(with({{"iat", kNow + 600}})), check, "future"},
      {"no expiry", provider.sign(with({{"exp", nullptr}})), check, "no expiry"},
      {"wrong nonce", provider.sign(with({{"nonce", "n-2"}})), check, "nonce"},
      {"missing nonce", provider.sign(with({{"nonce", nullptr}})), check, "nonce"},
      {"hd mismatch", provider.sign(with({{"hd", "other.org"}})), withDomain, "hosted domain"},
      {"hd missing", provider.sign(good), withDomain, "hosted domain"},
      {"hd match", provider.sign(with({{"hd", "example.org"}})), withDomain, ""},
      {"c_hash match", provider.sign(with({{"c_hash", "U1vqu7uoIYa-wh2y_BBr8A"}})), withCode, ""},
      {"c_hash of another code", provider.sign(with({{"c_hash", "AAAAAAAAAAAAAAAAAAAAAA"}})), withCode, "code hash"},
      {"c_hash missing", provider.sign(good), withCode, "code hash"},
      {"not a JWT", "abc", check, "not a signed JWT"},
  };
  for (const auto& c : cases) {
    const IdTokenVerdict verdict = verifyIdToken(c.token, jwks, c.check);
    // Accepted cases need their own branch, because searching for an empty fragment succeeds in
    // any error text.
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(verdict.ok()) << c.name << ": " << verdict.error;
    } else {
      EXPECT_NE(verdict.error.find(c.error), std::string::npos) << c.name << ": " << verdict.error;
    }
  }
  // A payload changed after signing.
  std::string token = provider.sign(good);
  // The text between the two dots is the payload, second - first - 1 characters long. Header and
  // signature stay as they were, so the signature no longer covers the content.
  const auto first = token.find('.'), second = token.find('.', first + 1);
  token.replace(first + 1, second - first - 1, base64url(with({{"sub", "someone-else"}}).dump()));
  EXPECT_NE(verifyIdToken(token, jwks, check).error.find("signature"), std::string::npos);
  // No published key: nothing verifies.
  EXPECT_FALSE(verifyIdToken(provider.sign(good), Json{{"keys", Json::array()}}, check).ok());
}

}  // namespace
}  // namespace halvane::oidc
