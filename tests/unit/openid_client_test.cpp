// The installed-app sign-in client on fakes: the browser, the loopback
// listener, the window, the keyring and an in-memory provider.
#include "Classes/Public/HLVURL.h"
#include "Platform/IdToken.h"
#include "Platform/Logger.h"
#include "HLVOpenIdClient.h"
#include "Platform/testing/FakeDispatcher.h"
#include "Platform/testing/FakeOpenIdProvider.h"
#include "Platform/testing/FakeSignIn.h"
#include "Platform/testing/FakeSystemURLOpener.h"

#include <gtest/gtest.h>

namespace halvane::oidc {
namespace {

using namespace halvane::testing;
// The client's clock and the claims of the signed tokens both use this second, so the tests do not
// depend on the real time.
constexpr int64_t kNow = 1'800'000'000;

// Holds a client and the fakes around it. A test starts a sign-in, calls settle() to get as far as
// the browser, reads the state and nonce with authorization(), prepares the provider's answer,
// delivers the redirect and settles again. The outcomes then show how it ended. Members are built
// in the order written, so main and http must stay ahead of the members constructed from them, and
// the client after all the fakes it is given.
struct SignInFixture {
  FakeMainDispatcher main;
  std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
  FakeOpenIdProvider provider{*http, "https://issuer.test", "client-1"};
  std::shared_ptr<FakeSystemURLOpener> opener = std::make_shared<FakeSystemURLOpener>();
  std::shared_ptr<FakeLoopbackRedirectListener> listener = std::make_shared<FakeLoopbackRedirectListener>();
  std::shared_ptr<FakeSignInWindow> window = std::make_shared<FakeSignInWindow>();
  std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>(main);
  std::shared_ptr<CaptureLogSink> log = std::make_shared<CaptureLogSink>();
  ScopedLogSink scopedLog{log};
  OpenIdClient client{main, {http, opener, listener, window, secrets, [] { return kNow; }}, "org.test.app"};
  std::vector<Outcome> outcomes;

  SignInOptions options() const {
    SignInOptions o;
    o.issuer = provider.issuer;
    o.clientId = provider.clientId;
    // The empty scope is there on purpose: the request must leave it out.
    o.scopes = {"openid", "", "email"};
    o.parameters = {{"login_hint", "a@b.c"}};
    // This limit runs on the fake dispatcher, where a test passes it with advance().
    o.timeLimit = std::chrono::seconds(60);
    return o;
  }
  OpenIdClient::Done record() {
    // The callback keeps a pointer to the fixture, so the fixture must still be alive when the
    // sign-in ends.
    return [this](Outcome outcome) { outcomes.push_back(std::move(outcome)); };
  }
  void settle() {
    // One answer can lead to another request or to posted work, so answering and running
    // alternate. Twenty rounds is a fixed bound, not a test for idleness.
    for (int i = 0; i < 20; ++i) {
      provider.answerPending();
      main.runUntilIdle();
    }
  }
  // The query of the authorization URL handed to the browser.
  std::map<std::string, std::string> authorization() const {
    // Needs at least one opened URL, so call it after settle(). With several sign-ins it reads the
    // latest.
    const std::string& url = opener->openedURLs.back();
    // rfind with position 0 matches at the start only. A fatal ASSERT is not possible here, as it
    // returns without a value.
    EXPECT_EQ(url.rfind(provider.issuer + "/auth?", 0), 0u) << url;
    return OpenIdClient::formDecode(url.substr(url.find('?') + 1));
  }
  // Only prepares the answer of the token endpoint; nothing is sent until settle(). The nonce has
  // to be the one from the authorization URL for the ID token to be accepted.
  void answerWithTokens(const std::string& nonce, const std::string& subject = "user-1") {
    provider.tokenAnswer = {{"id_token", provider.sign(provider.claimsFor(subject, nonce, kNow))},
                            {"access_token", "AT-secret"},
                            {"refresh_token", "RT-secret"}};
  }
  // Joins the captured lines so that one search covers the whole log.
  std::string allLogs() const {
    std::string all;
    for (const auto& line : log->lines()) all += line + "\n";
    return all;
  }
};

// Walks through a complete sign-in: the browser request, the redirect to the loopback listener,
// the exchange of the code and the storing of the refresh token. It then checks where the secrets
// ended up.
TEST(OpenIdClient, LoopbackSignInWithPkceKeepsTheRefreshTokenInTheKeyringOnly) {
  SignInFixture f;
  f.client.signIn(f.options(), f.record());
  f.settle();
  ASSERT_EQ(f.opener->openedURLs.size(), 1u);
  auto query = f.authorization();
  EXPECT_EQ(query["response_type"], "code");
  EXPECT_EQ(query["client_id"], "client-1");
  EXPECT_EQ(query["redirect_uri"], "http://127.0.0.1:50123/oauth2redirect");
  EXPECT_EQ(query["scope"], "openid email");  // no empty scope token
  EXPECT_EQ(query["code_challenge_method"], "S256");
  EXPECT_EQ(query["login_hint"], "a@b.c");
  EXPECT_EQ(query["state"].size(), 43u);
  EXPECT_NE(query["state"], query["nonce"]);
  EXPECT_EQ(f.listener->current->path, "/oauth2redirect");
  EXPECT_TRUE(f.window->visible);
  // Nothing has been redirected yet, so the sign-in stays open and its window remains on screen.
  EXPECT_TRUE(f.client.isSigningIn());

  // Has to come before settle() below, which lets the provider answer the token request.
  f.answerWithTokens(query["nonce"]);
  EXPECT_EQ(f.listener->deliver("/oauth2redirect", {{"code", "C-1"}, {"state", query["state"]}}), 200);
  EXPECT_FALSE(f.window->visible);
  // The client no longer counts as signing in once the redirect is accepted, although the token
  // request is answered only by the next settle().
  EXPECT_FALSE(f.client.isSigningIn());
  f.settle();
  EXPECT_FALSE(f.listener->isOpen());

  ASSERT_EQ(f.provider.tokenRequests.size(), 1u);
  auto form = OpenIdClient::formDecode(f.provider.tokenRequests[0]);
  EXPECT_EQ(form["grant_type"], "authorization_code");
  EXPECT_EQ(form["code"], "C-1");
  // The redirect address is repeated in the token request and must be the same one that the
  // browser was sent with.
  EXPECT_EQ(form["redirect_uri"], "http://127.0.0.1:50123/oauth2redirect");
  // Proves the PKCE link: the verifier sent now hashes to the challenge that was sent through the
  // browser.
  EXPECT_EQ(codeChallengeS256(form["code_verifier"]), query["code_challenge"]);
  // No client secret was set in the options, so the field is left out and not sent empty.
  EXPECT_EQ(form.count("client_secret"), 0u);

  ASSERT_EQ(f.outcomes.size(), 1u);
  ASSERT_TRUE(f.outcomes[0].ok()) << f.outcomes[0].message;
  EXPECT_EQ(f.outcomes[0].session.claims["sub"], "user-1");
  EXPECT_EQ(f.outcomes[0].session.accessToken, "AT-secret");
  // The kept item is filed under the app's identifier and the issuer, joined by "|".
  const auto& kept = f.secrets->items.at("org.test.app|https://issuer.test");
  EXPECT_EQ(kept.secret, "RT-secret");
  EXPECT_EQ(kept.subject, "user-1");
  // The label describes the item and must not contain the token.
  EXPECT_EQ(kept.label.find("RT-secret"), std::string::npos);
  const std::string logs = f.allLogs();
  // None of the values that could be used to sign in may appear in the log, including the code,
  // the verifier and the state.
  for (const std::string& secret : std::vector<std::string>{"RT-secret", "AT-secret", "C-1", form["code_verifier"], query["state"]})
    EXPECT_EQ(logs.find(secret), std::string::npos) << secret;

  // A second sign-in draws a new state and nonce.
  f.client.signIn(f.options(), f.record());
  f.settle();
  // authorization() now reads the second URL, while query still holds the values of the first.
  EXPECT_NE(f.authorization()["state"], query["state"]);
  EXPECT_NE(f.authorization()["nonce"], query["nonce"]);
}

// A redirect that does not belong to the running sign-in gets 404 and leaves it running, so stray
// requests to the local port cannot end it.
TEST(OpenIdClient, AnotherStateIsRefusedAndALateRedirectIsIgnoredAfterCancel) {
  SignInFixture f;
  f.client.signIn(f.options(), f.record());
  f.settle();
  auto query = f.authorization();
  f.answerWithTokens(query["nonce"]);
  // The path is right but the state has one extra character; the next request has the right state
  // on another path.
  EXPECT_EQ(f.listener->deliver("/oauth2redirect", {{"code", "C-1"}, {"state", query["state"] + "x"}}), 404);
  EXPECT_EQ(f.listener->deliver("/other", {{"code", "C-1"}, {"state", query["state"]}}), 404);
  f.settle();
  // Even with a valid answer prepared, no token request may go out.
  EXPECT_TRUE(f.provider.tokenRequests.empty());
  EXPECT_TRUE(f.outcomes.empty());
  EXPECT_TRUE(f.client.isSigningIn());

  f.window->pressCancel();
  f.settle();
  ASSERT_EQ(f.outcomes.size(), 1u);
  EXPECT_EQ(f.outcomes[0].error, Error::Cancelled);
  // State and path are both correct this time, but the sign-in they belong to has ended, so the
  // code is not exchanged and no second outcome follows.
  EXPECT_EQ(f.listener->deliver("/oauth2redirect", {{"code", "C-1"}, {"state", query["state"]}}), 404);
  f.settle();
  EXPECT_TRUE(f.provider.tokenRequests.empty());
  EXPECT_EQ(f.outcomes.size(), 1u);
}

TEST(OpenIdClient, ANewSignInOrCancelEndsTheRunningOneOnce) {
  SignInFixture f;
  std::vector<Error> first;
  // The first sign-in records into its own list, so its end cannot be confused with that of the
  // second.
  f.client.signIn(f.options(), [&](Outcome outcome) { first.push_back(outcome.error); });
  f.settle();
  auto replaced = f.authorization();
  f.client.signIn(f.options(), f.record());
  f.settle();
  // Starting another sign-in ends the first as cancelled, and the client then stays busy with the
  // new one.
  EXPECT_EQ(first, std::vector<Error>{Error::Cancelled});
  EXPECT_TRUE(f.client.isSigningIn());
  // The state of the replaced sign-in no longer counts, although the path is the same.
  EXPECT_EQ(f.listener->deliver("/oauth2redirect", {{"code", "C"}, {"state", replaced["state"]}}), 404);
  f.client.cancel();
  // The second cancel finds nothing running and must not produce another outcome.
  f.client.cancel();
  f.settle();
  ASSERT_EQ(f.outcomes.size(), 1u);
  EXPECT_EQ(f.outcomes[0].error, Error::Cancelled);
  EXPECT_EQ(first.size(), 1u);
  EXPECT_FALSE(f.client.isSigningIn());
  EXPECT_FALSE(f.window->visible);
}

TEST(OpenIdClient, TheTimeLimitEndsTheSignInAsCancelled) {
  SignInFixture f;
  f.client.signIn(f.options(), f.record());
  f.settle();
  // 59 seconds lie within the limit of 60 from options(); two more make 61 and pass it.
  f.main.advance(std::chrono::seconds(59));
  EXPECT_TRUE(f.outcomes.empty());
  f.main.advance(std::chrono::seconds(2));
  // The outcome arrives from the timer itself, before any further settling. The listener is
  // checked after settle().
  ASSERT_EQ(f.outcomes.size(), 1u);
  EXPECT_EQ(f.outcomes[0].error, Error::Cancelled);
  EXPECT_FALSE(f.window->visible);
  f.settle();
  EXPECT_FALSE(f.listener->isOpen());
}

// With a scheme redirect the app passes incoming URLs to the client itself. A false result means
// that the URL was not taken, and the running sign-in goes on.
TEST(OpenIdClient, SchemeRedirectTakesOnlyItsOwnUrlWithTheRunningState) {
  SignInFixture f;
  auto options = f.options();
  options.redirect = SignInOptions::Redirect::Scheme;
  options.schemeRedirectURI = "com.example.app:/oauth2redirect";
  f.client.signIn(options, f.record());
  f.settle();
  auto query = f.authorization();
  EXPECT_EQ(query["redirect_uri"], "com.example.app:/oauth2redirect");
  f.answerWithTokens(query["nonce"]);
  // The first URL has the right state but a foreign scheme, the second the right address but a
  // wrong state. Both parts must match.
  EXPECT_FALSE(f.client.handleRedirectURL("com.other.app:/oauth2redirect?code=C&state=" + query["state"]));
  EXPECT_FALSE(f.client.handleRedirectURL("com.example.app:/oauth2redirect?code=C&state=forged"));
  EXPECT_TRUE(f.client.handleRedirectURL("com.example.app:/oauth2redirect?code=C%2F1&state=" + query["state"]));
  f.settle();
  ASSERT_EQ(f.outcomes.size(), 1u);
  EXPECT_TRUE(f.outcomes[0].ok()) << f.outcomes[0].message;
  // "%2F" in the redirect is decoded once to "/", and the code is encoded again for the token
  // request, so the provider gets "C/1".
  EXPECT_EQ(OpenIdClient::formDecode(f.provider.tokenRequests.at(0))["code"], "C/1");
  // The same URL is refused the second time, since its sign-in is over.
  EXPECT_FALSE(f.client.handleRedirectURL("com.example.app:/oauth2redirect?code=C&state=" + query["state"]));
}

// Each case spoils one step of an otherwise complete sign-in. The outcome must name the right kind
// of error, and no refresh token may be stored.
TEST(OpenIdClient, RefusedAnswersEndTheSignInWithoutKeepingAnything) {
  struct Case {
    const char* name;
    // Runs after the browser was opened and before the redirect. It can prepare the provider, and
    // it can put an "error" into the map for the redirect to carry.
    std::function<void(SignInFixture&, std::map<std::string, std::string>&)> setUp;
    Error error;
  };
  const std::vector<Case> cases = {
      {"ID token with another nonce",
       [](SignInFixture& f, auto&) { f.answerWithTokens("other-nonce"); }, Error::Invalid},
      {"token endpoint refuses",
       [](SignInFixture& f, auto& q) {
         f.answerWithTokens(q["nonce"]);
         f.provider.tokenStatus = 400;
         f.provider.tokenAnswer = {{"error", "invalid_grant"}};
       },
       Error::Provider},
      {"the user refused at the provider",
       [](SignInFixture&, auto& q) { q["error"] = "access_denied"; }, Error::Cancelled},
  };
  for (const auto& c : cases) {
    SignInFixture f;
    f.client.signIn(f.options(), f.record());
    f.settle();
    auto query = f.authorization();
    std::map<std::string, std::string> redirect = {{"code", "C-1"}, {"state", query["state"]}};
    c.setUp(f, query);
    // The authorization request has no "error" of its own here, so one in the map was put there by
    // the case. It travels beside the code and must win over it.
    if (query.count("error")) redirect["error"] = query["error"];
    f.listener->deliver("/oauth2redirect", redirect);
    f.settle();
    ASSERT_EQ(f.outcomes.size(), 1u) << c.name;
    EXPECT_EQ(f.outcomes[0].error, c.error) << c.name << ": " << f.outcomes[0].message;
    EXPECT_TRUE(f.secrets->items.empty()) << c.name;
  }
}

// RFC 9207: a provider that promises "iss" on its authorization responses
// must send it; one that does not promise it may leave it out.
TEST(OpenIdClient, TheIssuerParameterIsRequiredWhenDiscoveryPromisesIt) {
  struct Case {
    const char* name;
    Json promise;  // authorization_response_iss_parameter_supported, or null for absent
    // No value leaves the parameter out; an empty text sends it with nothing in it, which does not
    // fulfil the promise.
    std::optional<std::string> iss;
    bool signedIn;
  };
  // An issuer that is sent gets compared even where it was not promised, so the last row fails
  // although leaving it out would have been accepted.
  const std::vector<Case> cases = {
      {"promised, missing", true, std::nullopt, false},
      {"promised, empty", true, "", false},
      {"promised, ours", true, "https://issuer.test", true},
      {"promised, another", true, "https://evil.test", false},
      {"not promised, missing", false, std::nullopt, true},
      {"not stated, missing", nullptr, std::nullopt, true},
      {"not stated, another", nullptr, "https://evil.test", false},
  };
  for (const auto& c : cases) {
    SignInFixture f;
    // A null promise keeps the field out of the discovery document, which is a different case from
    // stating false.
    if (!c.promise.is_null()) f.provider.discoveryOverrides = {{"authorization_response_iss_parameter_supported", c.promise}};
    f.client.signIn(f.options(), f.record());
    f.settle();
    auto query = f.authorization();
    f.answerWithTokens(query["nonce"]);
    std::map<std::string, std::string> redirect = {{"code", "C-1"}, {"state", query["state"]}};
    if (c.iss) redirect["iss"] = *c.iss;
    f.listener->deliver("/oauth2redirect", redirect);
    f.settle();
    ASSERT_EQ(f.outcomes.size(), 1u) << c.name;
    EXPECT_EQ(f.outcomes[0].ok(), c.signedIn) << c.name << ": " << f.outcomes[0].message;
    if (!c.signedIn) {
      EXPECT_EQ(f.outcomes[0].error, Error::Invalid) << c.name;
      // The issuer has to be checked before the exchange, or the code would already have gone out
      // to a token endpoint.
      EXPECT_TRUE(f.provider.tokenRequests.empty()) << c.name << ": the code must not be exchanged";
      EXPECT_TRUE(f.secrets->items.empty()) << c.name;
    }
  }
}

// Plain HTTP needs a loopback host on both sides: a loopback endpoint under a remote issuer is
// refused, and so is a remote endpoint under a loopback issuer. The two need not be spelled alike,
// as localhost goes with [::1].
TEST(OpenIdClient, PlainHttpEndpointsAreRefusedExceptOnALoopbackIssuer) {
  struct Case {
    const char* endpoint;
    const char* issuer;
    bool allowed;
  };
  for (const auto& c : std::vector<Case>{{"https://a.test/token", "https://a.test", true},
                                         {"http://a.test/token", "https://a.test", false},
                                         {"http://127.0.0.1:9/token", "https://a.test", false},
                                         {"http://127.0.0.1:9/token", "http://127.0.0.1:9", true},
                                         {"http://localhost:9/token", "http://[::1]:9", true},
                                         {"http://evil.test/token", "http://127.0.0.1:9", false},
                                         {"ftp://a.test/x", "https://a.test", false},
                                         {"not a url", "https://a.test", false}}) {
    EXPECT_EQ(OpenIdClient::endpointAllowed(c.endpoint, c.issuer), c.allowed) << c.endpoint << " for " << c.issuer;
  }
  SignInFixture f;
  // A single refused endpoint in the discovery document ends the sign-in before the browser is
  // opened.
  f.provider.discoveryOverrides = {{"token_endpoint", "http://issuer.test/token"}};
  f.client.signIn(f.options(), f.record());
  f.settle();
  ASSERT_EQ(f.outcomes.size(), 1u);
  EXPECT_EQ(f.outcomes[0].error, Error::Invalid);
  EXPECT_TRUE(f.opener->openedURLs.empty());
}

// Here the ID token arrives with the redirect, and the code is handed to the caller for use
// elsewhere.
TEST(OpenIdClient, HybridFormPostAnswersTheCodeUnexchangedAfterCheckingItsHash) {
  SignInFixture f;
  // A response with an ID token names its issuer in the token: no "iss"
  // parameter is needed even where the provider promises one.
  f.provider.discoveryOverrides = {{"authorization_response_iss_parameter_supported", true}};
  auto options = f.options();
  options.responseType = "code id_token";
  options.responseMode = "form_post";
  // With the exchange off no refresh token is obtained, so there is none to keep either.
  options.exchangeCode = false;
  options.keepRefreshToken = false;
  f.client.signIn(options, f.record());
  f.settle();
  auto query = f.authorization();
  EXPECT_EQ(query["response_type"], "code id_token");
  EXPECT_EQ(query["response_mode"], "form_post");
  Json claims = f.provider.claimsFor("apple-user", query["nonce"], kNow);
  // c_hash ties the code to the signed token. For RS256 it is the left half of the SHA-256 hash,
  // 16 of 32 bytes, in base64url.
  claims["c_hash"] = *leftHalfHash("C-9", "RS256");
  const std::string user = R"({"name":{"firstName":"Ada","lastName":"L"}})";
  EXPECT_EQ(f.listener->deliver("/oauth2redirect", {{"code", "C-9"},
                                                     {"state", query["state"]},
                                                     {"id_token", f.provider.sign(claims)},
                                                     {"user", user}}),
            200);
  f.settle();
  ASSERT_EQ(f.outcomes.size(), 1u);
  ASSERT_TRUE(f.outcomes[0].ok()) << f.outcomes[0].message;
  EXPECT_EQ(f.outcomes[0].session.code, "C-9");
  // Extra redirect parameters such as "user" reach the caller unchanged, as the JSON text that was
  // delivered.
  EXPECT_EQ(f.outcomes[0].session.redirectParameters.at("user"), user);
  EXPECT_TRUE(f.provider.tokenRequests.empty());

  // The same answer with the hash of another code is refused.
  SignInFixture g;
  g.client.signIn(options, g.record());
  g.settle();
  auto second = g.authorization();
  Json forged = g.provider.claimsFor("apple-user", second["nonce"], kNow);
  // The token is signed by the provider and has the right nonce, so the hash of the code is the
  // only thing that can cause the refusal.
  forged["c_hash"] = *leftHalfHash("C-other", "RS256");
  g.listener->deliver("/oauth2redirect", {{"code", "C-9"}, {"state", second["state"]}, {"id_token", g.provider.sign(forged)}});
  g.settle();
  ASSERT_EQ(g.outcomes.size(), 1u);
  EXPECT_EQ(g.outcomes[0].error, Error::Invalid);
}

// The first two blocks keep two failures apart: a keyring that cannot be reached, and one that
// works but holds no token for this app and issuer.
TEST(OpenIdClient, SilentSignInRefreshesTheKeptTokenWithoutABrowser) {
  {
    SignInFixture f;
    f.secrets->available = false;
    f.client.signInSilently(f.options(), f.record());
    f.settle();
    ASSERT_EQ(f.outcomes.size(), 1u);
    EXPECT_EQ(f.outcomes[0].error, Error::NoKeyring);
  }
  {
    SignInFixture f;
    f.client.signInSilently(f.options(), f.record());
    f.settle();
    ASSERT_EQ(f.outcomes.size(), 1u);
    EXPECT_EQ(f.outcomes[0].error, Error::NotSignedIn);
  }
  SignInFixture f;
  // Stands for an earlier sign-in, under the same key that the loopback test reads.
  f.secrets->items["org.test.app|https://issuer.test"] = {"user-1", "label", "RT-old"};
  f.provider.tokenAnswer = {{"id_token", f.provider.sign(f.provider.claimsFor("user-1", "", kNow))},
                            {"access_token", "AT-2"},
                            {"refresh_token", "RT-new"}};
  f.client.signInSilently(f.options(), f.record());
  f.settle();
  ASSERT_EQ(f.outcomes.size(), 1u);
  ASSERT_TRUE(f.outcomes[0].ok()) << f.outcomes[0].message;
  EXPECT_TRUE(f.opener->openedURLs.empty());
  auto form = OpenIdClient::formDecode(f.provider.tokenRequests.at(0));
  EXPECT_EQ(form["grant_type"], "refresh_token");
  EXPECT_EQ(form["refresh_token"], "RT-old");
  // The provider sent a new refresh token with its answer, and it must replace the old one, or the
  // next silent sign-in would use the old token.
  EXPECT_EQ(f.secrets->items.at("org.test.app|https://issuer.test").secret, "RT-new");

  // A refused refresh token is forgotten.
  f.provider.tokenStatus = 400;
  f.provider.tokenAnswer = {{"error", "invalid_grant"}};
  f.client.signInSilently(f.options(), f.record());
  f.settle();
  ASSERT_EQ(f.outcomes.size(), 2u);
  EXPECT_EQ(f.outcomes[1].error, Error::NotSignedIn);
  EXPECT_TRUE(f.secrets->items.empty());
}

// Revoking needs no browser and no new sign-in: the kept token is looked up, sent to the provider
// and then removed from the keyring.
TEST(OpenIdClient, RevokeSendsTheKeptTokenToTheRevocationEndpointThenForgetsIt) {
  SignInFixture f;
  auto options = f.options();
  options.clientSecret = "installed-app-secret";
  f.secrets->items["org.test.app|https://issuer.test"] = {"user-1", "label", "RT-old"};
  f.client.revokeAndForget(options, f.record());
  f.settle();
  ASSERT_EQ(f.outcomes.size(), 1u);
  EXPECT_TRUE(f.outcomes[0].ok()) << f.outcomes[0].message;
  ASSERT_EQ(f.provider.revocationRequests.size(), 1u);
  auto form = OpenIdClient::formDecode(f.provider.revocationRequests[0]);
  EXPECT_EQ(form["token"], "RT-old");
  EXPECT_EQ(form["token_type_hint"], "refresh_token");
  // A client secret that is set in the options goes into the form, unlike in the loopback test,
  // where none was set. It must still stay out of the log.
  EXPECT_EQ(form["client_secret"], "installed-app-secret");
  EXPECT_TRUE(f.secrets->items.empty());
  EXPECT_EQ(f.allLogs().find("installed-app-secret"), std::string::npos);
}

}  // namespace
}  // namespace halvane::oidc
