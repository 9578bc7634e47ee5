// "GooglePlus": configuration from the options and Info.plist, the answers,
// the redirect hand-off, and the whole sign-in on the OpenID client fakes.
#include "FakeGoogleSignInClient.h"
#include "GooglePlus.h"
#include "Platform/Logger.h"
#include "HLVOpenIdClient.h"
#include "Platform/testing/FakeOpenIdProvider.h"
#include "Platform/testing/FakeSignIn.h"
#include "Platform/testing/FakeSystemURLOpener.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>

namespace halvane::testing {
namespace {

// Holds two decoys before the entry that counts: a type with another name, and one with the right
// name but no scheme list. The last type has two schemes, so a lookup that takes any but the first
// is noticed.
const char* kReversedTypes = R"(<key>CFBundleURLTypes</key><array>
  <dict><key>CFBundleURLName</key><string>other</string><key>CFBundleURLSchemes</key><array><string>myapp</string></array></dict>
  <dict><key>CFBundleURLName</key><string>REVERSED_CLIENT_ID</string></dict>
  <dict><key>CFBundleURLName</key><string>REVERSED_CLIENT_ID</string><key>CFBundleURLSchemes</key>
    <array><string>com.googleusercontent.apps.123-abc</string><string>second</string></array></dict>
</array>)";

// The entries go unescaped into the top-level dict, so they must be well-formed key and value XML.
// The bundle identifier written here appears again in the key of the stored refresh token.
void writeInfo(PluginRig& rig, const std::string& entries) {
  const auto app = rig.dir.path() / "app";
  writeFile(app / "Info.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                                "<string>org.test.google</string>" + entries + "</dict></plist>");
  rig.environment.bundle = std::make_shared<Bundle>(app);
}

// The plugin with a recording client in place of the real one. Both members have initialisers, so
// they exist by the time the constructor body writes the plist and registers the client.
struct FakeClientRig {
  FakeClientRig(const std::string& info = kReversedTypes) {
    writeInfo(rig, info);
    rig.services->provide<GoogleSignInClient>(client);
  }
  PluginRig rig{{{"GooglePlus", "GooglePlus"}}};
  std::shared_ptr<FakeGoogleSignInClient> client = std::make_shared<FakeGoogleSignInClient>();
};

TEST(GooglePlus, ReversedClientIdIsTheFirstSchemeOfTheNamedUrlType) {
  auto types = [](const char* json) { return Json::parse(json); };
  struct Case {
    const char* types;
    std::optional<std::string> id;
  };
  // The second case shows that a named type without schemes is skipped and does not end the
  // search. An empty list and a null both give none, as they would for an app without URL types.
  for (const auto& c : std::vector<Case>{
           {R"([{"CFBundleURLName":"REVERSED_CLIENT_ID","CFBundleURLSchemes":["x.y.z","w"]}])", "x.y.z"},
           {R"([{"CFBundleURLName":"REVERSED_CLIENT_ID"},{"CFBundleURLName":"REVERSED_CLIENT_ID","CFBundleURLSchemes":["b"]}])", "b"},
           {R"([{"CFBundleURLName":"other","CFBundleURLSchemes":["a"]}])", std::nullopt},
           {R"([])", std::nullopt},
           {R"(null)", std::nullopt}}) {
    EXPECT_EQ(GooglePlus::reversedClientId(types(c.types)), c.id) << c.types;
  }
  // Empty parts survive the reversal: "a..b" splits into "a", "" and "b" and is joined again as
  // "b..a". A name without dots comes back unchanged.
  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"x.y.z", "z.y.x"}, {"com.googleusercontent.apps.123-abc", "123-abc.apps.googleusercontent.com"},
           {"single", "single"}, {"a..b", "b..a"}}) {
    EXPECT_EQ(GooglePlus::reverseUrlScheme(in), out);
  }
}

// Compares whole call lists, so an extra, missing or reordered setter fails the test. Setup has to
// be complete before signIn, because the real client reads its settings at that moment.
TEST(GooglePlus, ConfiguresTheClientInOrderFromTheOptions) {
  struct Case {
    const char* name;
    Json options;
    std::vector<std::string> calls;
  };
  const std::string id = "clientId=123-abc.apps.googleusercontent.com";
  // The login hint is set even when the page gives none, which clears a hint left by an earlier
  // login. Scopes and hosted domain are set only when given, and the server client id only when
  // offline is true as well. Scopes are split at each single space, so "a  b" yields an empty one
  // in the middle.
  const std::vector<Case> cases = {
      {"nothing given", Json::object(), {id, "loginHint=<none>", "presentingWindow", "delegate", "signIn"}},
      {"everything",
       {{"scopes", "a b"}, {"webClientId", "web-1"}, {"offline", true}, {"hostedDomain", "ex.org"}, {"loginHint", "u@ex.org"}},
       {id, "loginHint=u@ex.org", "serverClientId=web-1", "hostedDomain=ex.org", "presentingWindow", "delegate",
        "scopes=[a][b]", "signIn"}},
      {"webClientId without offline", {{"webClientId", "web-1"}, {"offline", false}},
       {id, "loginHint=<none>", "presentingWindow", "delegate", "signIn"}},
      {"two spaces give an empty scope", {{"scopes", "a  b"}},
       {id, "loginHint=<none>", "presentingWindow", "delegate", "scopes=[a][][b]", "signIn"}},
  };
  for (const auto& c : cases) {
    // A new rig for each case, so that the recorded list starts empty.
    FakeClientRig f;
    f.rig.send("GooglePlus", "login", Json::array({c.options}));
    f.rig.settle();
    EXPECT_EQ(f.client->calls, c.calls) << c.name;
  }
  FakeClientRig silent;
  silent.rig.send("GooglePlus", "trySilentLogin", Json::array({Json::object()}));
  silent.rig.settle();
  // Silent login has to end in restorePreviousSignIn and not in signIn, which would open a
  // browser.
  EXPECT_EQ(silent.client->calls.back(), "restore");
}

// A type with the right name but no scheme list counts as missing. Both actions must answer the
// error before they touch the client, so not even a setter is recorded.
TEST(GooglePlus, WithoutTheReversedClientIdNothingStarts) {
  FakeClientRig f(R"(<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLName</key><string>REVERSED_CLIENT_ID</string></dict></array>)");
  for (const char* action : {"login", "trySilentLogin"}) {
    const Answer answer = f.rig.call("GooglePlus", action, Json::array({Json::object()}));
    EXPECT_EQ(answer.status, HLVCommandStatus_ERROR);
    EXPECT_EQ(answer.message, "Could not find REVERSED_CLIENT_ID url scheme in app .plist");
  }
  EXPECT_TRUE(f.client->calls.empty());
}

TEST(GooglePlus, AnswersAndUserRecord) {
  FakeClientRig f;
  EXPECT_EQ(f.rig.call("GooglePlus", "isAvailable", Json::array()).message, true);
  EXPECT_EQ(f.rig.call("GooglePlus", "logout", Json::array()).message, "logged out");
  EXPECT_EQ(f.rig.call("GooglePlus", "disconnect", Json::array()).message, "disconnected");
  EXPECT_EQ(f.rig.call("GooglePlus", "share_unused", Json::array()).status, -1);
  // The exact list also shows that isAvailable and share_unused made no call on the client.
  EXPECT_EQ(f.client->calls, (std::vector<std::string>{"signOut", "disconnect"}));

  // Uses send and not call, because the fake leaves the login open until the test answers it. The
  // settle that follows lets the login run, which hands over the delegate used below.
  const std::string id = f.rig.send("GooglePlus", "login", Json::array({Json::object()}));
  f.rig.settle();
  GoogleUser user;
  user.email = "u@ex.org";
  user.userId = "42";
  user.idToken = "idt";
  f.client->delegate->signInFinished(user, "");
  f.rig.settle();
  const auto answers = f.rig.answers(id);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, HLVCommandStatus_OK);
  EXPECT_FALSE(answers[0].keepCallback);
  // Comparing the dumped text checks the key order as well as the values. Fields the user lacks
  // become null, except serverAuthCode, which becomes an empty string.
  EXPECT_EQ(answers[0].message.dump(),
            R"({"email":"u@ex.org","idToken":"idt","serverAuthCode":"","accessToken":null,"refreshToken":null,)"
            R"("userId":"42","displayName":null,"givenName":null,"familyName":null,"imageUrl":null})");

  // A finished sign-in answers its login once; a later outcome belongs to the
  // next login, not to one already answered.
  f.client->delegate->signInFinished(std::nullopt, "The user canceled the sign-in flow.");
  f.rig.settle();
  EXPECT_EQ(f.rig.answers(id).size(), 1u);
  // Exactly one answer is expected for this login, so the stray outcome sent before it must not
  // have been kept and delivered here.
  const std::string again = f.rig.send("GooglePlus", "login", Json::array({Json::object()}));
  f.rig.settle();
  f.client->delegate->signInFinished(std::nullopt, "The user canceled the sign-in flow.");
  f.rig.settle();
  ASSERT_EQ(f.rig.answers(again).size(), 1u);
  EXPECT_EQ(f.rig.answers(again).back().message, "The user canceled the sign-in flow.");
  EXPECT_EQ(f.rig.answers(again).back().status, HLVCommandStatus_ERROR);
}

TEST(GooglePlus, ARedirectUrlReachesTheClientOnlyWithItsSchemeWhileSigningIn) {
  FakeClientRig f;
  f.rig.send("GooglePlus", "login", Json::array({Json::object()}));
  f.rig.settle();
  // Posts the notification the plugin listens to for a URL opened with the app.
  auto open = [&](const std::string& url) {
    f.rig.rig.center.post(kHLVPluginHandleOpenURLWithAppSourceAndAnnotationNotification, nullptr, Json{{"url", url}});
  };
  const std::string redirect = "com.googleusercontent.apps.123-abc:/oauth2redirect?code=1";
  open(redirect);  // no sign-in screen yet
  // The fake does not do this by itself; the real client does it once the browser has opened. It
  // turns isSigningIn on.
  f.client->delegate->presentSignIn();
  open("myapp:/oauth2redirect?code=1");  // another scheme
  // The expected scheme is a prefix of this one, so comparing only the beginning of the URL would
  // let it through.
  open("com.googleusercontent.apps.123-abcd:/x");
  // Counted after the two foreign URLs. Had one of them been handed over, it would have ended the
  // signing-in state, and the redirect below would add no call.
  const size_t before = f.client->calls.size();
  open(redirect);
  ASSERT_EQ(f.client->calls.size(), before + 1);
  EXPECT_EQ(f.client->calls.back(), "handleURL=" + redirect);
  // Handing the URL over clears the flag, which is why the same redirect is ignored the second
  // time.
  EXPECT_FALSE(f.rig.plugin<GooglePlus>("GooglePlus")->isSigningIn());
  open(redirect);  // only once
  EXPECT_EQ(f.client->calls.size(), before + 1);
  for (const auto& call : f.client->calls) EXPECT_NE(call, "handleURL=myapp:/oauth2redirect?code=1");
}

// The plugin on the real OpenID client, with a fake provider and browser.
struct OpenIdRig {
  // Preferences passed in replace the default map as a whole, so a test with its own must name the
  // issuer again; otherwise the plugin would use its default issuer and not the fake provider.
  explicit OpenIdRig(std::map<std::string, std::string> preferences = {{"GooglePlusIssuer", "https://issuer.test"}})
      : rig({{"GooglePlus", "GooglePlus"}}, std::move(preferences)) {
    // No GoogleSignInClient is provided here, so the plugin builds the real one on the services
    // registered below.
    writeInfo(rig, kReversedTypes);
    rig.services->provide<HttpClient>(http);
    rig.services->provide<SystemURLOpener>(opener);
    rig.services->provide<LoopbackRedirectListener>(listener);
    rig.services->provide<SignInWindow>(window);
    rig.services->provide<SecretStore>(secrets);
  }
  // One provider answer can lead to another request, so answering and running queued work take
  // turns. The 20 rounds are an upper bound that keeps a flow which never ends from hanging the
  // test.
  void settle() {
    for (int i = 0; i < 20; ++i) {
      provider.answerPending();
      rig.settle();
    }
  }
  // The decoded query of the latest authorization request. At least one URL must have been opened,
  // since back() on an empty list is undefined.
  std::map<std::string, std::string> authorization() const {
    const std::string& url = opener->openedURLs.back();
    return oidc::OpenIdClient::formDecode(url.substr(url.find('?') + 1));
  }
  // The order of the members matters: provider is built on http, and secrets on the rig's main
  // dispatcher, so each must be declared after what it uses.
  PluginRig rig;
  std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
  // The client id is the reversed form of the scheme in kReversedTypes.
  FakeOpenIdProvider provider{*http, "https://issuer.test", "123-abc.apps.googleusercontent.com"};
  std::shared_ptr<FakeSystemURLOpener> opener = std::make_shared<FakeSystemURLOpener>();
  std::shared_ptr<FakeLoopbackRedirectListener> listener = std::make_shared<FakeLoopbackRedirectListener>();
  std::shared_ptr<FakeSignInWindow> window = std::make_shared<FakeSignInWindow>();
  std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>(rig.rig.main);
};

TEST(GooglePlus, SignsInThroughTheBrowserAndTheSchemeRedirect) {
  OpenIdRig f;
  const std::string id = f.rig.send("GooglePlus", "login",
                                    Json::array({{{"scopes", "drive  calendar"}, {"loginHint", "ada@ex.org"}}}));
  f.settle();
  auto query = f.authorization();
  EXPECT_EQ(query["client_id"], "123-abc.apps.googleusercontent.com");
  EXPECT_EQ(query["redirect_uri"], "com.googleusercontent.apps.123-abc:/oauth2redirect");
  // The double space in the page's scopes leaves no gap here, although the plugin itself passes
  // the empty scope on.
  EXPECT_EQ(query["scope"], "openid email profile drive calendar");
  EXPECT_EQ(query["login_hint"], "ada@ex.org");
  EXPECT_EQ(query.count("hd"), 0u);
  EXPECT_TRUE(f.window->visible);
  // Set by the browser opening; without it the redirect posted below would be ignored.
  EXPECT_TRUE(f.rig.plugin<GooglePlus>("GooglePlus")->isSigningIn());

  // The nonce is copied from the authorization request, because an ID token has to carry the nonce
  // of the sign-in it answers.
  Json claims = f.provider.claimsFor("1089", query["nonce"], std::time(nullptr));
  // There is no family_name, so that the record below shows a missing claim as null.
  claims.update({{"email", "ada@ex.org"}, {"name", "Ada L"}, {"given_name", "Ada"}, {"picture", "https://p/a.png"}});
  f.provider.tokenAnswer = {{"id_token", f.provider.sign(claims)}, {"access_token", "AT"}, {"refresh_token", "RT"}};
  // The state has to be the one sent in the authorization request, which ties the redirect to this
  // sign-in.
  f.rig.rig.center.post(kHLVPluginHandleOpenURLWithAppSourceAndAnnotationNotification, nullptr,
                        Json{{"url", "com.googleusercontent.apps.123-abc:/oauth2redirect?code=C1&state=" + query["state"]}});
  f.settle();
  const auto answers = f.rig.answers(id);
  ASSERT_EQ(answers.size(), 1u);
  Json record = answers[0].message;
  EXPECT_EQ(answers[0].status, HLVCommandStatus_OK) << record;
  // The signed token differs from run to run, so it is taken out before the text comparison.
  record.erase("idToken");
  EXPECT_EQ(record.dump(),
            R"({"email":"ada@ex.org","serverAuthCode":"","accessToken":"AT","refreshToken":"RT","userId":"1089",)"
            R"("displayName":"Ada L","givenName":"Ada","familyName":null,"imageUrl":"https://p/a.png"})");
  // The refresh token is stored under the app identifier and the issuer, joined by a bar.
  EXPECT_EQ(f.secrets->items.at("org.test.google|https://issuer.test").secret, "RT");

  // Silent sign-in: the kept refresh token, no browser.
  claims.erase("nonce");
  // This answer carries no new refresh token, yet the record must still show "RT", so the stored
  // one has to be carried over.
  f.provider.tokenAnswer = {{"id_token", f.provider.sign(claims)}, {"access_token", "AT2"}};
  const size_t opened = f.opener->openedURLs.size();
  const std::string silent = f.rig.send("GooglePlus", "trySilentLogin", Json::array({Json::object()}));
  f.settle();
  ASSERT_EQ(f.rig.answers(silent).size(), 1u);
  EXPECT_EQ(f.rig.answers(silent)[0].message["accessToken"], "AT2");
  EXPECT_EQ(f.rig.answers(silent)[0].message["refreshToken"], "RT");
  // An unchanged count shows that no browser was opened.
  EXPECT_EQ(f.opener->openedURLs.size(), opened);

  // Disconnect answers at once, then revokes and forgets.
  EXPECT_EQ(f.rig.call("GooglePlus", "disconnect", Json::array()).message, "disconnected");
  f.settle();
  ASSERT_EQ(f.provider.revocationRequests.size(), 1u);
  // The refresh token is the one revoked, not the newer access token "AT2".
  EXPECT_EQ(oidc::OpenIdClient::formDecode(f.provider.revocationRequests[0])["token"], "RT");
  EXPECT_TRUE(f.secrets->items.empty());
  // With the stored token gone, a silent sign-in has nothing to work from and must answer an
  // error.
  const Answer after = f.rig.call("GooglePlus", "trySilentLogin", Json::array({Json::object()}));
  f.settle();
  EXPECT_EQ(after.status, HLVCommandStatus_ERROR);
}

// Both logins run on the same client. The second raises the attempt number from 1 to 2, so the
// cancelled outcome of the first is dropped and does not land on the second login's callback.
TEST(GooglePlus, ANewerLoginReplacesARunningOneWithoutASecondAnswer) {
  OpenIdRig f;
  const std::string first = f.rig.send("GooglePlus", "login", Json::array({Json::object()}));
  f.settle();
  auto firstQuery = f.authorization();
  const std::string second = f.rig.send("GooglePlus", "login", Json::array({Json::object()}));
  f.settle();
  auto query = f.authorization();
  // A different state shows that a new authorization request was made and the first one was not
  // reused.
  EXPECT_NE(query["state"], firstQuery["state"]);
  EXPECT_TRUE(f.rig.answers(second).empty()) << "the replaced sign-in answers nothing";
  const auto redirect = [&](const std::string& state) {
    f.rig.rig.center.post(kHLVPluginHandleOpenURLWithAppSourceAndAnnotationNotification, nullptr,
                          Json{{"url", "com.googleusercontent.apps.123-abc:/oauth2redirect?code=C&state=" + state}});
  };
  // Signed with the second request's nonce, since that is the sign-in still running.
  f.provider.tokenAnswer = {{"id_token", f.provider.sign(f.provider.claimsFor("1089", query["nonce"], std::time(nullptr)))},
                            {"access_token", "AT"}};
  redirect(query["state"]);
  f.settle();
  ASSERT_EQ(f.rig.answers(second).size(), 1u);
  EXPECT_EQ(f.rig.answers(second)[0].status, HLVCommandStatus_OK);
  // The replaced login gets no answer at all, even after the newer one has succeeded.
  EXPECT_TRUE(f.rig.answers(first).empty());
}

// The request is the same in all three rounds; only the token's "hd" claim changes: matching,
// different, or absent.
TEST(GooglePlus, HostedDomainIsSentAndTheTokenMustCarryIt) {
  for (const std::optional<std::string>& hd : {std::optional<std::string>("ex.org"), std::optional<std::string>("other.org"),
                                              std::optional<std::string>()}) {
    OpenIdRig f;
    const std::string id = f.rig.send("GooglePlus", "login", Json::array({{{"hostedDomain", "ex.org"}}}));
    f.settle();
    auto query = f.authorization();
    EXPECT_EQ(query["hd"], "ex.org");
    Json claims = f.provider.claimsFor("1089", query["nonce"], std::time(nullptr));
    if (hd) claims["hd"] = *hd;
    f.provider.tokenAnswer = {{"id_token", f.provider.sign(claims)}, {"access_token", "AT"}};
    f.rig.rig.center.post(kHLVPluginHandleOpenURLWithAppSourceAndAnnotationNotification, nullptr,
                          Json{{"url", "com.googleusercontent.apps.123-abc:/oauth2redirect?code=C&state=" + query["state"]}});
    f.settle();
    ASSERT_EQ(f.rig.answers(id).size(), 1u);
    // An absent claim is refused just like a wrong one. Comparing an empty optional with "ex.org"
    // is false, so that round expects the error.
    EXPECT_EQ(f.rig.answers(id)[0].status, hd == "ex.org" ? HLVCommandStatus_OK : HLVCommandStatus_ERROR) << hd.value_or("none");
  }
}

TEST(GooglePlus, CancelAndADesktopClientOnTheLoopbackListener) {
  auto log = std::make_shared<CaptureLogSink>();
  // Installed before the rig is built, so that the plugin's start-up lines are captured too.
  ScopedLogSink scoped(log);
  OpenIdRig f({{"GooglePlusIssuer", "https://issuer.test"},
               {"GooglePlusDesktopClientId", "desk-1"},
               {"GooglePlusDesktopClientSecret", "GOCSPX-installed-secret"}});
  const std::string id = f.rig.send("GooglePlus", "login", Json::array({Json::object()}));
  f.settle();
  auto query = f.authorization();
  // The desktop id is used although the plist still names a reversed client id.
  EXPECT_EQ(query["client_id"], "desk-1");
  // A loopback address takes the place of the app's scheme; the port is the one the fake listener
  // reports.
  EXPECT_EQ(query["redirect_uri"], "http://127.0.0.1:50123/oauth2redirect");
  f.window->pressCancel();
  f.settle();
  ASSERT_EQ(f.rig.answers(id).size(), 1u);
  EXPECT_EQ(f.rig.answers(id)[0].message, "The user canceled the sign-in flow.");
  // The state is the right one, but the sign-in is over, so the late redirect gets a 404 and no
  // code is exchanged for tokens.
  EXPECT_EQ(f.listener->deliver("/oauth2redirect", {{"code", "C"}, {"state", query["state"]}}), 404);
  f.settle();
  EXPECT_TRUE(f.provider.tokenRequests.empty());
  // Finding this line proves that the sink received the plugin's output; without it, the check for
  // the missing secret would also pass on an empty log.
  EXPECT_TRUE(log->contains("GooglePlus pluginInitizalize"));
  EXPECT_FALSE(log->contains("GOCSPX-installed-secret"));
}

}  // namespace
}  // namespace halvane::testing
