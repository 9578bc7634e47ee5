// "SignInWithApple": scopes, the credential and error records, and the
// hybrid sign-in on the OpenID client fakes.
#include "SignInWithApple.h"
#include "Platform/IdToken.h"
#include "Platform/Logger.h"
#include "Platform/testing/FakeOpenIdProvider.h"
#include "Platform/testing/FakeSignIn.h"
#include "Platform/testing/FakeSystemURLOpener.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>

namespace halvane::testing {
namespace {

TEST(SignInWithApple, ScopesConvertInOrderAndUnknownOnesAreDropped) {
  struct Case {
    Json scopes;
    std::vector<std::string> expected;
  };
  // The rows cover order as requested (1 before 0 gives "email" first), repeated scopes, which are
  // not merged, a float 1.0 that counts as 1, and the string "0", -1 and null, which are dropped.
  // An argument that isn't an array gives an empty list.
  for (const auto& c : std::vector<Case>{{Json::array({1, 0, 7}), {"email", "name"}},
                                         {Json::array({0, 0}), {"name", "name"}},
                                         {Json::array({1.0, "0", -1, nullptr}), {"email"}},
                                         {Json::array(), {}},
                                         {Json("0"), {}}}) {
    EXPECT_EQ(SignInWithApple::convertScopes(c.scopes), c.expected) << c.scopes;
  }
}

TEST(SignInWithApple, RecordsKeepTheirKeyOrderAndEmptyValues) {
  AppleCredential bare;
  bare.user = "001.abc";
  // Comparing the dumped text checks the key order as well as the values, which a comparison of
  // parsed objects might not. An absent name must appear as {} and absent strings as "", never as
  // missing keys.
  EXPECT_EQ(SignInWithApple::credentialRecord(bare).dump(),
            R"({"user":"001.abc","state":"","fullName":{},"email":"","identityToken":"","authorizationCode":""})");
  AppleCredential named = bare;
  named.fullName = ApplePersonName{"", "Ada", "", "Lovelace", "", "", nullptr};
  EXPECT_EQ(SignInWithApple::credentialRecord(named)["fullName"].dump(),
            R"({"namePrefix":"","givenName":"Ada","middleName":"","familyName":"Lovelace","nameSuffix":"","nickname":"",)"
            R"("phoneticRepresentation":{}})");
  // The phonetic record lacks a phoneticRepresentation key of its own, unlike the outer name,
  // which carries an empty one when there is no phonetic form.
  named.fullName->phonetic = std::make_shared<ApplePersonName>(ApplePersonName{"", "A", "", "L", "", "", nullptr});
  EXPECT_EQ(SignInWithApple::credentialRecord(named)["fullName"]["phoneticRepresentation"].dump(),
            R"({"namePrefix":"","givenName":"A","middleName":"","familyName":"L","nameSuffix":"","nickname":""})");

  struct Case {
    int64_t code;
    const char* text;
  };
  // Only 0 becomes an empty code; negative values keep their sign.
  for (const auto& c : std::vector<Case>{{0, ""}, {1001, "1001"}, {-25300, "-25300"}}) {
    EXPECT_EQ(SignInWithApple::errorRecord("ASAUTHORIZATION_ERROR", c.code, "d", "r").dump(),
              std::string(R"({"error":"ASAUTHORIZATION_ERROR","code":")") + c.text +
                  R"(","localizedDescription":"d","localizedFailureReason":"r"})");
  }
}

TEST(SignInWithApple, NotConfiguredAnswersThePluginErrorRecordAtOnce) {
  auto log = std::make_shared<CaptureLogSink>();
  ScopedLogSink scoped(log);
  // The client id is set but the redirect is not, and one missing setting is enough to refuse. The
  // sink is installed before the rig so that it also catches the line logged when the plugin
  // initializes.
  PluginRig rig({{"SignInWithApple", "SignInWithApple"}}, {{"SignInWithAppleClientId", "com.example.sid"}});
  auto opener = std::make_shared<FakeSystemURLOpener>();
  rig.services->provide<SystemURLOpener>(opener);
  const Answer answer = rig.call("SignInWithApple", "signin", Json::array({{{"requestedScopes", {0, 1}}}}));
  EXPECT_EQ(answer.status, HLVCommandStatus_ERROR);
  EXPECT_EQ(answer.message.dump(),
            R"({"error":"PLUGIN_ERROR","code":"","localizedDescription":"","localizedFailureReason":""})");
  // The refusal comes before a client is created, so no browser page may have been opened.
  EXPECT_TRUE(opener->openedURLs.empty());
  EXPECT_TRUE(log->contains("SignInWithApple initialize"));
  EXPECT_TRUE(log->contains("SignInWithApple signin()"));
}

// A configured rig on the loopback route with fakes for the network, browser, listener and window.
// Member order matters: the log sink precedes the rig so that it covers the rig's whole life, and
// http precedes the provider, which is built on it. The services can be registered in the
// constructor body because the plugin creates its client only at the first "signin".
struct AppleRig {
  AppleRig()
      : rig({{"SignInWithApple", "SignInWithApple"}},
            {{"SignInWithAppleClientId", "com.example.sid"},
             {"SignInWithAppleRedirectURI", "loopback"},
             {"SignInWithAppleIssuer", "https://issuer.test"}}) {
    rig.services->provide<HttpClient>(http);
    rig.services->provide<SystemURLOpener>(opener);
    rig.services->provide<LoopbackRedirectListener>(listener);
    rig.services->provide<SignInWindow>(window);
  }
  void settle() {
    // One answered request can lead to the next, so answering and running the queue alternate for
    // a fixed 20 rounds, which also ends the loop when nothing is pending.
    for (int i = 0; i < 20; ++i) {
      provider.answerPending();
      rig.settle();
    }
  }
  std::map<std::string, std::string> authorization() const {
    // Takes the query of the page opened last. At least one URL must have been opened, so call
    // settle() after sending "signin" and before this.
    const std::string& url = opener->openedURLs.back();
    return oidc::OpenIdClient::formDecode(url.substr(url.find('?') + 1));
  }
  std::shared_ptr<CaptureLogSink> log = std::make_shared<CaptureLogSink>();
  ScopedLogSink scoped{log};
  PluginRig rig;
  std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
  FakeOpenIdProvider provider{*http, "https://issuer.test", "com.example.sid"};
  std::shared_ptr<FakeSystemURLOpener> opener = std::make_shared<FakeSystemURLOpener>();
  std::shared_ptr<FakeLoopbackRedirectListener> listener = std::make_shared<FakeLoopbackRedirectListener>();
  std::shared_ptr<FakeSignInWindow> window = std::make_shared<FakeSignInWindow>();
};

TEST(SignInWithApple, HybridFormPostGivesTheCredentialWithTheUnexchangedCode) {
  AppleRig f;
  const std::string id = f.rig.send("SignInWithApple", "signin", Json::array({{{"requestedScopes", {1, 0, 7}}}}));
  f.settle();
  auto query = f.authorization();
  EXPECT_EQ(query["response_type"], "code id_token");
  EXPECT_EQ(query["response_mode"], "form_post");
  // The requested [1, 0, 7] becomes "email name" after the fixed "openid"; the unknown 7 is gone.
  EXPECT_EQ(query["scope"], "openid email name");
  EXPECT_EQ(query["client_id"], "com.example.sid");
  Json claims = f.provider.claimsFor("001.abc", query["nonce"], std::time(nullptr));
  claims["email"] = "ada@privaterelay.example";
  // The hash is taken over the same code that is delivered below, and the nonce comes from the
  // opened URL; with either one different the token would not match this sign-in.
  claims["c_hash"] = *oidc::leftHalfHash("c0de", "RS256");
  EXPECT_EQ(f.listener->deliver("/signinwithapple",
                                {{"code", "c0de"},
                                 {"state", query["state"]},
                                 {"id_token", f.provider.sign(claims)},
                                 {"user", R"({"name":{"firstName":"Ada","lastName":"Lovelace"},"email":"x@y"})"}}),
            200);
  f.settle();
  const auto answers = f.rig.answers(id);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, HLVCommandStatus_OK) << answers[0].message;
  Json record = answers[0].message;
  // A signed token starts with its encoded JSON header, hence "eyJ". The rest depends on the nonce
  // and the time, so the token is removed before the exact comparison.
  EXPECT_EQ(record["identityToken"].get<std::string>().substr(0, 3), "eyJ");
  record.erase("identityToken");
  EXPECT_EQ(record.dump(),
            R"({"user":"001.abc","state":"","fullName":{"namePrefix":"","givenName":"Ada","middleName":"",)"
            R"("familyName":"Lovelace","nameSuffix":"","nickname":"","phoneticRepresentation":{}},)"
            R"("email":"ada@privaterelay.example","authorizationCode":"c0de"})");
  // The code must reach the page unexchanged, so the provider sees no token request, and the code
  // must not turn up in the log either.
  EXPECT_TRUE(f.provider.tokenRequests.empty());
  EXPECT_FALSE(f.log->contains("c0de"));
}

TEST(SignInWithApple, CancelAndARefusedTokenAnswerTheAuthorizationErrorRecord) {
  {
    // The block ends the first rig, with its log sink, before the second one is built.
    AppleRig f;
    const std::string id = f.rig.send("SignInWithApple", "signin", Json::array({Json::object()}));
    f.settle();
    EXPECT_EQ(f.authorization()["scope"], "openid");
    EXPECT_EQ(f.authorization()["response_mode"], "form_post");  // the loopback route
    f.window->pressCancel();
    f.settle();
    ASSERT_EQ(f.rig.answers(id).size(), 1u);
    const Json record = f.rig.answers(id)[0].message;
    EXPECT_EQ(record["error"], "ASAUTHORIZATION_ERROR");
    EXPECT_EQ(record["code"], "1001");
    EXPECT_TRUE(f.log->contains(" error => The sign-in was cancelled. "));
  }
  AppleRig f;
  const std::string id = f.rig.send("SignInWithApple", "signin", Json::array({Json::object()}));
  f.settle();
  auto query = f.authorization();
  Json claims = f.provider.claimsFor("001.abc", query["nonce"], std::time(nullptr));
  // The hash belongs to a different code than the delivered "c0de". The token is correctly signed
  // but doesn't fit the code, which the client reports as invalid and the plugin as 1002, not as
  // the general 1004.
  claims["c_hash"] = *oidc::leftHalfHash("another code", "RS256");
  f.listener->deliver("/signinwithapple", {{"code", "c0de"}, {"state", query["state"]}, {"id_token", f.provider.sign(claims)}});
  f.settle();
  ASSERT_EQ(f.rig.answers(id).size(), 1u);
  EXPECT_EQ(f.rig.answers(id)[0].message["code"], "1002");
}

TEST(SignInWithApple, ANewerSigninReplacesARunningOneWithoutASecondAnswer) {
  AppleRig f;
  const std::string first = f.rig.send("SignInWithApple", "signin", Json::array({Json::object()}));
  f.settle();
  const std::string second = f.rig.send("SignInWithApple", "signin", Json::array({Json::object()}));
  f.settle();
  // Replacing the first sign-in must not answer either callback: the first attempt's cancelled
  // outcome is dropped, and the second is still running.
  EXPECT_TRUE(f.rig.answers(first).empty());
  EXPECT_TRUE(f.rig.answers(second).empty());
  f.window->pressCancel();
  f.settle();
  // Cancelling the window now ends the second attempt, and its callback alone gets the one answer.
  ASSERT_EQ(f.rig.answers(second).size(), 1u);
  EXPECT_EQ(f.rig.answers(second)[0].message["code"], "1001");
  EXPECT_TRUE(f.rig.answers(first).empty());
}

}  // namespace
}  // namespace halvane::testing
