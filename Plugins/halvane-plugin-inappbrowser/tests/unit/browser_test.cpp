// The InAppBrowser service on fakes: opening, the window's navigation
// decisions and events, injections, messages, dialogs and the exit.
#include "FakeInAppBrowserChrome.h"
#include "HLVWKInAppBrowser.h"
#include "Platform/EventVerbs.h"
#include "Platform/testing/FakeSystemURLOpener.h"
#include "Platform/testing/FakeWebView.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

using namespace halvane;
namespace hlt = halvane::testing;

namespace {

// A plugin rig with the service registered and fakes handed in through its services. Default
// member initialisers have run before the constructor body, so the fakes exist when they are
// provided. rig is declared first and so destroyed last, after this struct has dropped its own
// references to the fakes.
struct Browser {
  explicit Browser(std::map<std::string, std::string> preferences = {})
      : rig({{"InAppBrowser", "HLVWKInAppBrowser"}}, std::move(preferences)) {
    rig.services->provide<WebViewFactory>(webViews);
    rig.services->provide<InAppBrowserChromeFactory>(chromes);
    rig.services->provide<DialogPresenter>(dialogs);
    rig.services->provide<SystemURLOpener>(opener);
    rig.services->provide<InAppBrowserWebsiteData>(websiteData);
    rig.services->provide<EventVerbs>(verbs);
  }

  // Opens a window; answers the "open" callback id.
  std::string open(const std::string& url, const std::string& options = "", const std::string& target = "_blank") {
    const std::string id = rig.send("InAppBrowser", "open", Json::array({url, target, options}));
    rig.settle();
    return id;
  }
  hlt::FakeWebView& view() { return *webViews->last(); }
  std::shared_ptr<HLVWKInAppBrowser> plugin() { return rig.plugin<HLVWKInAppBrowser>("InAppBrowser"); }
  // The main frame starts loading `url` (a navigation decided before).
  std::optional<NavigationPolicy> navigate(const std::string& url, const std::string& method = "GET",
                                           bool hasTargetFrame = true, bool userGesture = true) {
    // Asks the view for a decision and nothing more: no load starts until the test calls start().
    // Without a target frame the action stands for a link that wants a new window, without a user
    // gesture for one that a script set off.
    NavigationAction action;
    action.request.url = url;
    action.request.method = method;
    action.request.mainDocumentURL = url;
    action.hasTargetFrame = hasTargetFrame;
    action.userGesture = userGesture;
    return view().decidePolicy(action);
  }
  void start(const std::string& url) {
    view().currentURL = url;
    view().navigationDelegate()->didStartProvisionalNavigation(view());
  }
  void finish() { view().navigationDelegate()->didFinishNavigation(view()); }
  // The "type" of every event the open callback got.
  std::vector<std::string> eventTypes(const std::string& id) {
    std::vector<std::string> types;
    for (const auto& answer : rig.answers(id)) {
      // The first reply to open carries no object and shows as "(answer)"; window events are
      // objects with a type. An open followed by a whole load therefore reads "(answer)",
      // "loadstart", "loadstop".
      types.push_back(answer.message.is_object() ? answer.message.value("type", "?") : "(answer)");
    }
    return types;
  }

  hlt::PluginRig rig;
  std::shared_ptr<hlt::FakeWebViewFactory> webViews = std::make_shared<hlt::FakeWebViewFactory>();
  std::shared_ptr<hlt::FakeInAppBrowserChromeFactory> chromes =
      std::make_shared<hlt::FakeInAppBrowserChromeFactory>();
  std::shared_ptr<hlt::FakeDialogPresenter> dialogs = std::make_shared<hlt::FakeDialogPresenter>();
  std::shared_ptr<hlt::FakeSystemURLOpener> opener = std::make_shared<hlt::FakeSystemURLOpener>();
  std::shared_ptr<hlt::FakeInAppBrowserWebsiteData> websiteData =
      std::make_shared<hlt::FakeInAppBrowserWebsiteData>();
  std::shared_ptr<EventVerbs> verbs = std::make_shared<EventVerbs>();
};

}  // namespace

TEST(InAppBrowser, OpensAWindowWithItsOwnChannelAndNoneOfTheAppsSchemes) {
  Browser browser;
  const std::string id = browser.open("http://127.0.0.1:8/page.html");
  auto answers = browser.rig.answers(id);
  // One answer so far, and it is kept: window events later arrive under the same callback id, so
  // releasing it here would end them.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, HLVCommandStatus_OK);
  EXPECT_TRUE(answers[0].keepCallback);

  auto& view = browser.view();
  EXPECT_EQ(view.configuration.scriptMessageChannels, std::vector<std::string>{"halvane_iab"});
  EXPECT_TRUE(view.configuration.schemeHandlers.empty());
  ASSERT_EQ(view.requests.size(), 1u);
  EXPECT_EQ(view.requests[0].url, "http://127.0.0.1:8/page.html");
  // Presented on a later turn, laid out under the strip first.
  EXPECT_EQ(browser.chromes->record->presentCount, 1);
  ASSERT_FALSE(browser.chromes->record->layouts.empty());
  EXPECT_EQ(browser.chromes->record->layouts.back().webView.y, 20);
  EXPECT_EQ(browser.chromes->record->layouts.back().webView.height, 759);
  EXPECT_EQ(browser.chromes->record->label, "Loading...");

  const Json state = browser.verbs->state()["inAppBrowser"];
  EXPECT_EQ(state["presented"], true);
  EXPECT_EQ(state["frames"]["webView"]["height"], 759);
  // Five counts the two spacers: close, flexible space, back, fixed space, forward.
  EXPECT_EQ(state["buttons"].size(), 5u);
  EXPECT_EQ(state["buttons"][0]["title"], "Done");
}

TEST(InAppBrowser, TargetsSelfSystemAndTheStoreHost) {
  Browser browser(std::map<std::string, std::string>{{"InAppBrowserStoreLinkHost", "store.example"}});
  browser.rig.rig.engine().loadRequest(URLRequest{"app://localhost/www/index.html"});
  browser.open("other.html", "", "_self");
  EXPECT_EQ(browser.rig.rig.engine().URL(), "app://localhost/www/other.html");
  browser.open("https://example.org/", "", "_system");
  // The target is _blank, but the host equals the InAppBrowserStoreLinkHost preference, so the
  // link goes to the system and no window is made.
  browser.open("https://store.example/app/id1", "", "_blank");
  EXPECT_EQ(browser.opener->openedURLs,
            (std::vector<std::string>{"https://example.org/", "https://store.example/app/id1"}));
  EXPECT_TRUE(browser.webViews->created.empty());

  // The app's own files leave only where allow-intent says so (no list
  // here), however the scheme is written.
  hlt::LogCapture log;
  browser.open("file:///etc/passwd", "", "_system");
  browser.open("FILE:///etc/passwd", "", "_system");
  browser.open("HlvFile://localhost/persistent/a.txt", "", "_system");
  EXPECT_EQ(browser.opener->openedURLs.size(), 2u);
  EXPECT_TRUE(log.contains("could not hand file:///etc/passwd to the system"));
  EXPECT_TRUE(log.contains("could not hand FILE:///etc/passwd to the system"));
  // Where the host's list allows it, the file goes.
  browser.rig.rig.host->intentAllowed = [](const std::string& url) { return url.starts_with("file:///shared/"); };
  browser.open("file:///shared/a.pdf", "", "_system");
  browser.open("file:///etc/passwd", "", "_system");
  // The refused /etc/passwd came after the shared file, so the shared file still being last, with
  // a count of three, shows that the list is asked for each URL.
  EXPECT_EQ(browser.opener->openedURLs.back(), "file:///shared/a.pdf");
  EXPECT_EQ(browser.opener->openedURLs.size(), 3u);

  // An empty argument array leaves no URL to open; the answer is an error, yet the callback is
  // kept as it is after a success.
  const std::string missing = browser.rig.send("InAppBrowser", "open", Json::array());
  browser.rig.settle();
  auto answers = browser.rig.answers(missing);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, HLVCommandStatus_ERROR);
  EXPECT_EQ(answers[0].message, "incorrect number of arguments");
  EXPECT_TRUE(answers[0].keepCallback);
}

TEST(InAppBrowser, LoadStartOnlyForTheMainFrameAndNoneForSystemSchemes) {
  Browser browser;
  const std::string id = browser.open("http://127.0.0.1:8/a.html");
  EXPECT_EQ(browser.navigate("http://127.0.0.1:8/a.html"), NavigationPolicy::Allow);
  browser.start("http://127.0.0.1:8/a.html");
  // An iframe's navigation is decided but never starts a main-frame load.
  EXPECT_EQ(browser.navigate("http://127.0.0.1:8/frame.html"), NavigationPolicy::Allow);
  browser.finish();
  // A tel: link is handed over and not loaded; a script's redirect or a
  // timer to one is not handed over at all, whatever the letter case.
  EXPECT_EQ(browser.navigate("tel:+4930123"), NavigationPolicy::Cancel);
  EXPECT_EQ(browser.navigate("SMS:+4930123", "GET", true, /*userGesture=*/false), NavigationPolicy::Cancel);
  EXPECT_EQ(browser.navigate("mailto:a@b.example", "GET", true, /*userGesture=*/false), NavigationPolicy::Cancel);
  EXPECT_EQ(browser.opener->openedURLs, std::vector<std::string>{"tel:+4930123"});
  // Two web navigations were allowed but one start was reported, hence a single loadstart: the
  // event comes with the start of a load, not with the decision.
  EXPECT_EQ(browser.eventTypes(id), (std::vector<std::string>{"(answer)", "loadstart", "loadstop"}));
  auto answers = browser.rig.answers(id);
  EXPECT_EQ(answers[1].message["url"], "http://127.0.0.1:8/a.html");
  EXPECT_EQ(answers[2].message["url"], "http://127.0.0.1:8/a.html");
  EXPECT_EQ(browser.chromes->record->label, "http://127.0.0.1:8/a.html");
}

TEST(InAppBrowser, ANewWindowRequestLoadsInTheSameView) {
  Browser browser;
  browser.open("http://127.0.0.1:8/a.html");
  // The navigation itself is cancelled and its URL requested again in the existing view.
  // requests[0] is the page from open, so the popup is requests[1].
  EXPECT_EQ(browser.navigate("http://127.0.0.1:8/popup.html", "GET", /*hasTargetFrame=*/false), NavigationPolicy::Cancel);
  ASSERT_EQ(browser.view().requests.size(), 2u);
  EXPECT_EQ(browser.view().requests[1].url, "http://127.0.0.1:8/popup.html");
  // window.open reaches the UI delegate directly: no second view, null to the page.
  NavigationAction action;
  action.request.url = "http://127.0.0.1:8/opened.html";
  // Called on the delegate itself, without a policy decision before it, so the redirection into
  // the same view has to work here on its own. A null return tells WebKit that no window was made.
  WebView* created = browser.view().uiDelegate()->createWebView(browser.view(), {}, action);
  browser.rig.settle();
  EXPECT_EQ(created, nullptr);
  EXPECT_EQ(browser.webViews->created.size(), 1u);
  EXPECT_EQ(browser.view().requests.back().url, "http://127.0.0.1:8/opened.html");
}

// One page load takes two rounds. The first navigation is held back and reported as beforeload;
// loadAfterBeforeload then requests the page again and lets that one load pass. Once it has
// started, the wait is on again, so b.html is held back in its turn.
TEST(InAppBrowser, BeforeloadInterceptsResumesAndReArms) {
  Browser browser;
  const std::string id = browser.open("http://127.0.0.1:8/a.html", "beforeload=yes");
  browser.navigate("http://127.0.0.1:8/a.html");
  browser.start("http://127.0.0.1:8/a.html");
  // The stopped load's failure is not reported.
  browser.view().navigationDelegate()->didFailProvisionalNavigation(browser.view(), WebError{"WebKitNetworkError", 302, "cancelled"});
  // Neither the start nor the failure of the held-back load adds an event. Without beforeload the
  // same cancelled error is reported, see the 302 row in
  // LoadErrorsCarryThePlatformsURLErrorNumbers.
  EXPECT_EQ(browser.eventTypes(id), (std::vector<std::string>{"(answer)", "beforeload"}));
  EXPECT_EQ(browser.rig.answers(id)[1].message["url"], "http://127.0.0.1:8/a.html");

  browser.rig.send("InAppBrowser", "loadAfterBeforeload", Json::array({"http://127.0.0.1:8/a.html"}));
  browser.rig.settle();
  EXPECT_EQ(browser.view().requests.back().url, "http://127.0.0.1:8/a.html");
  // Off for the load just requested; left on, that load would be intercepted again and the page
  // would not open.
  EXPECT_FALSE(browser.plugin()->waitForBeforeload());
  browser.navigate("http://127.0.0.1:8/a.html");
  browser.start("http://127.0.0.1:8/a.html");
  EXPECT_TRUE(browser.plugin()->waitForBeforeload());  // re-armed
  browser.navigate("http://127.0.0.1:8/b.html");
  browser.start("http://127.0.0.1:8/b.html");
  EXPECT_EQ(browser.eventTypes(id), (std::vector<std::string>{"(answer)", "beforeload", "loadstart", "beforeload"}));
}

TEST(InAppBrowser, BeforeloadModesGetAndPost) {
  Browser get;
  const std::string getId = get.open("http://127.0.0.1:8/a.html", "beforeload=get");
  // The mode names the method to intercept: with "get" the POST goes straight to loadstart, and
  // the GET that follows is stopped with beforeload.
  get.navigate("http://127.0.0.1:8/form", "POST");
  get.start("http://127.0.0.1:8/form");
  get.navigate("http://127.0.0.1:8/b.html", "GET");
  get.start("http://127.0.0.1:8/b.html");
  EXPECT_EQ(get.eventTypes(getId), (std::vector<std::string>{"(answer)", "loadstart", "beforeload"}));

  Browser post;
  const std::string postId = post.open("http://127.0.0.1:8/a.html", "beforeload=post");
  // "post" does not hold anything back here: the GET is allowed, and the open callback gets an
  // error before the usual loadstart.
  EXPECT_EQ(post.navigate("http://127.0.0.1:8/a.html"), NavigationPolicy::Allow);
  post.start("http://127.0.0.1:8/a.html");
  auto answers = post.rig.answers(postId);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[1].status, HLVCommandStatus_ERROR);
  EXPECT_EQ(answers[1].message, (Json{{"type", "loaderror"}, {"url", "http://127.0.0.1:8/a.html"}, {"code", "-1"},
                                      {"message", "beforeload doesn't yet support POST requests"}}));
  EXPECT_EQ(answers[2].message["type"], "loadstart");
}

TEST(InAppBrowser, LoadErrorsCarryThePlatformsURLErrorNumbers) {
  struct Case {
    WebError error;
    int code;
  };
  // Domain and code together pick the number: in g-io-error-quark 39 gives -1004 and 24 gives
  // -1001, and WebKitNetworkError 302 gives -999 where 399 gives -1. The policy error's 103 passes
  // through unchanged.
  const Case cases[] = {
      {{"g-io-error-quark", 39, "Connection refused"}, -1004},
      {{"g-io-error-quark", 24, "Timed out"}, -1001},
      {{"g-resolver-error-quark", 0, "Not found"}, -1003},
      {{"g-io-error-quark", 38, "Network unreachable"}, -1009},
      {{"WebKitNetworkError", 302, "Load request cancelled"}, -999},
      {{"g-tls-error-quark", 2, "Unacceptable TLS certificate"}, -1202},
      {{"WebKitNetworkError", 399, "Failed"}, -1},
      {{"WebKitPolicyError", 103, "Not allowed to use restricted network port"}, 103},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.description);
    // A fresh browser per row keeps the answer count at three: the open, the loadstart and the
    // error.
    Browser browser;
    const std::string id = browser.open("http://127.0.0.1:8/a.html");
    browser.navigate("http://127.0.0.1:8/a.html");
    browser.start("http://127.0.0.1:8/a.html");
    // With the view's own address gone, the url in the event has to come from what was remembered
    // when the load began.
    browser.view().currentURL.clear();
    browser.view().navigationDelegate()->didFailProvisionalNavigation(browser.view(), c.error);
    auto answers = browser.rig.answers(id);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2].status, HLVCommandStatus_ERROR);
    EXPECT_EQ(answers[2].message, (Json{{"type", "loaderror"}, {"url", "http://127.0.0.1:8/a.html"},
                                        {"code", c.code}, {"message", c.error.description}}));
    EXPECT_TRUE(answers[2].keepCallback);
    EXPECT_EQ(browser.chromes->record->label, "Load Error");
  }
}

// WebKit drops a load to a port it never connects to without a failure and
// leaves the window on about:blank: the page asked for failed.
TEST(InAppBrowser, ALoadLeftOnABlankPageIsALoadErrorNotAStop) {
  for (const std::string url : {"http://127.0.0.1:1/", "about:blank"}) {
    SCOPED_TRACE(url);
    Browser browser;
    const std::string id = browser.open(url);
    browser.navigate(url);
    browser.start(url);
    browser.view().currentURL = "about:blank";
    browser.finish();
    const auto answers = browser.rig.answers(id);
    ASSERT_EQ(answers.size(), 3u);
    if (url == "about:blank") {
      EXPECT_EQ(answers[2].message, (Json{{"type", "loadstop"}, {"url", "about:blank"}}));  // asked for
      continue;
    }
    EXPECT_EQ(answers[2].status, HLVCommandStatus_ERROR);
    EXPECT_EQ(answers[2].message, (Json{{"type", "loaderror"}, {"url", url}, {"code", 103},
                                        {"message", "Not allowed to use restricted network port"}}));
  }
}

// The answer to an injection comes from the evaluation's own return value. The channel is open to
// page scripts, which may post any id, so a posted id must never select a callback.
TEST(InAppBrowser, OnlyTheInjectionsOwnEvaluationAnswersIt) {
  Browser browser;
  const std::string openId = browser.open("http://127.0.0.1:8/a.html");
  browser.view().scriptAnswer = [](const std::string& script) {
    ScriptResult result;
    if (script.find("eval(\"1+1\")") != std::string::npos) result.value = "[2]";
    return result;
  };
  const std::string id = browser.rig.send("InAppBrowser", "injectScriptCode", Json::array({"1+1"}));
  browser.rig.settle();
  const auto& scripts = browser.view().scripts;
  ASSERT_GE(scripts.size(), 2u);
  EXPECT_EQ(scripts[scripts.size() - 2], injectionBootstrapScript());
  // The value is wrapped in an array before it is turned into text: 1+1 gives "[2]", which is
  // parsed into the answer [2]. The id is spliced in as a JSON string.
  EXPECT_EQ(scripts.back(), "_hlvMessageHandler(\"" + id + "\",JSON.stringify([eval(\"1+1\")]));");
  auto answers = browser.rig.answers(id);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, HLVCommandStatus_OK);
  EXPECT_EQ(answers[0].message, Json::array({2}));
  EXPECT_FALSE(answers[0].keepCallback);

  // The page forges answers for the open callback and the injection: nothing
  // reaches either, and the window's events still flow.
  browser.view().postMessage("halvane_iab", Json{{"id", openId}, {"d", "[\"forged\"]"}});
  browser.view().postMessage("halvane_iab", Json{{"id", id}, {"d", "[\"forged\"]"}});
  browser.view().postMessage("halvane_iab", Json{{"id", openId}});
  browser.rig.settle();
  // The injection was answered once and its callback released, so the forged second result must
  // not raise the count; the loadstart below shows that the open callback was not used up either.
  EXPECT_EQ(browser.rig.answers(id).size(), 1u);
  browser.navigate("http://127.0.0.1:8/a.html");
  browser.start("http://127.0.0.1:8/a.html");
  EXPECT_EQ(browser.eventTypes(openId), (std::vector<std::string>{"(answer)", "loadstart"}));
}

TEST(InAppBrowser, InjectionWrappersEncodeSourcesAndIdsAsJSON) {
  const std::string source = "a\"b</script>\n'c";
  EXPECT_EQ(jsonStringLiteral(source), "\"a\\\"b</script>\\n'c\"");
  // A lone 0xFF byte is not valid UTF-8, so there is no literal; the style injection built from it
  // further down has no script either.
  EXPECT_EQ(jsonStringLiteral("\xff"), std::nullopt);
  EXPECT_EQ(injectionScript(IABInjection::ScriptCode, source, std::nullopt), source);
  EXPECT_EQ(injectionScript(IABInjection::StyleFile, "x.css", std::nullopt),
            "(function(d) { var c = d.createElement('link'); c.rel='stylesheet', c.type='text/css'; c.href = \"x.css\"; "
            "d.body.appendChild(c); })(document)");
  // The $ID in the file name stays as written, and the quote and bracket in the id stay inside the
  // string, so neither can change the wrapper.
  EXPECT_EQ(injectionScript(IABInjection::ScriptFile, "$ID.js", std::string("InAppBrowser7')")),
            "(function(d) { var c = d.createElement('script'); c.src = \"$ID.js\"; c.onload = function() { "
            "_hlvMessageHandler(\"InAppBrowser7')\"); }; d.body.appendChild(c); })(document)");
  EXPECT_EQ(injectionScript(IABInjection::StyleCode, "\xff", std::string("InAppBrowser1")), std::nullopt);
  // Ten digits after the prefix pass; eleven, none at all or another prefix do not.
  EXPECT_TRUE(isInAppBrowserCallbackId("InAppBrowser1234567890"));
  EXPECT_FALSE(isInAppBrowserCallbackId("InAppBrowser12345678901"));
  EXPECT_FALSE(isInAppBrowserCallbackId("InAppBrowser"));
  EXPECT_FALSE(isInAppBrowserCallbackId("File1"));
}

TEST(InAppBrowser, FileAndStyleInjectionsAnswerWhenTheirElementHasLoaded) {
  Browser browser;
  browser.open("http://127.0.0.1:8/a.html");
  const std::string id = browser.rig.send("InAppBrowser", "injectStyleFile", Json::array({"x.css"}));
  browser.rig.settle();
  // The script returns a promise, so the evaluation ends when the element has loaded, and its
  // completion can serve as the answer.
  EXPECT_NE(browser.view().scripts.back().find("return new Promise"), std::string::npos);
  EXPECT_NE(browser.view().scripts.back().find("c.href = \"x.css\""), std::string::npos);
  auto answers = browser.rig.answers(id);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].message, Json::array());
  EXPECT_FALSE(answers[0].keepCallback);

  // An evaluation that fails is only logged, without the injected text
  // (it may carry the page's secrets).
  browser.view().scriptAnswer = [](const std::string&) { return ScriptResult{nullptr, WebError{"js", 699, "boom"}}; };
  hlt::LogCapture log;
  const std::string failing =
      browser.rig.send("InAppBrowser", "injectScriptCode", Json::array({"var token = 'tok-s3cret'; throw 1"}));
  browser.rig.settle();
  EXPECT_TRUE(browser.rig.answers(failing).empty());
  EXPECT_TRUE(log.contains("evaluateJavaScript error : boom : (script of "));
  // Nor the value an injection answers.
  browser.view().scriptAnswer = [](const std::string&) { return ScriptResult{Json("value-s3cret"), std::nullopt}; };
  browser.rig.send("InAppBrowser", "injectScriptCode", Json::array({"document.cookie"}));
  browser.rig.settle();
  // Both planted texts, the token in the failing script and the returned value, contain "s3cret",
  // so one search over all lines covers them.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST(InAppBrowser, ActionsWithoutAWindowOnlyLog) {
  Browser browser;
  hlt::LogCapture log;
  for (const char* action : {"close", "show", "hide", "injectScriptCode", "loadAfterBeforeload"}) {
    const std::string id = browser.rig.send("InAppBrowser", action, Json::array({"1"}));
    browser.rig.settle();
    EXPECT_TRUE(browser.rig.answers(id).empty()) << action;
  }
  EXPECT_TRUE(log.contains("IAB.close() called but it was already closed."));
  EXPECT_TRUE(log.contains("Tried to show IAB after it was closed."));
  EXPECT_TRUE(log.contains("Tried to hide IAB after it was closed."));
  EXPECT_TRUE(log.contains("Tried to run injectScriptCode in IAB after it was closed."));
  EXPECT_TRUE(log.contains("Tried to invoke loadAfterBeforeload on IAB after it was closed."));
}

TEST(InAppBrowser, PageMessagesBecomeMessageEvents) {
  Browser browser;
  const std::string id = browser.open("http://127.0.0.1:8/a.html");
  // Of four posts one gets through. The text must parse to an object: "not json" does not parse,
  // 42 parses to a number, and the last comes in on a channel the window did not register.
  browser.view().postMessage("halvane_iab", "{\"hello\":[1,2]}");
  browser.view().postMessage("halvane_iab", "not json");
  browser.view().postMessage("halvane_iab", "42");
  browser.view().postMessage("other", "{\"x\":1}");
  browser.rig.settle();
  auto answers = browser.rig.answers(id);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].message, (Json{{"type", "message"}, {"data", {{"hello", {1, 2}}}}}));
  EXPECT_TRUE(answers[1].keepCallback);
}

TEST(InAppBrowser, CloseEndsInExactlyOneExitAndReleasesTheWindow) {
  Browser browser;
  const std::string id = browser.open("http://127.0.0.1:8/a.html");
  browser.rig.send("InAppBrowser", "close", Json::array());
  browser.rig.send("InAppBrowser", "close", Json::array());  // before the window has gone
  browser.rig.settle();
  // Two closes went out before the window could go, and one exit comes of them. It is the last
  // answer, so it does not keep the callback.
  EXPECT_EQ(browser.eventTypes(id), (std::vector<std::string>{"(answer)", "exit"}));
  EXPECT_FALSE(browser.rig.answers(id).back().keepCallback);
  EXPECT_FALSE(browser.chromes->record->alive);
  EXPECT_FALSE(browser.plugin()->inAppBrowserViewController());
  EXPECT_FALSE(browser.plugin()->callbackId());
  EXPECT_EQ(browser.verbs->state()["inAppBrowser"]["open"], false);

  hlt::LogCapture log;
  browser.rig.send("InAppBrowser", "close", Json::array());
  browser.rig.settle();
  EXPECT_TRUE(log.contains("IAB.close() called but it was already closed."));
  EXPECT_EQ(browser.eventTypes(id).size(), 2u);
}

TEST(InAppBrowser, HideKeepsTheWindowAndASheetClosedByTheUserExits) {
  Browser browser;
  const std::string id = browser.open("http://127.0.0.1:8/a.html", "presentationstyle=formsheet");
  EXPECT_EQ(browser.chromes->record->style.presentation, IABPresentation::FormSheet);
  // Hiding dismisses the chrome, and the fake then reports chromeDidDisappear at once, just as for
  // a close. The service has to tell the two apart: after hide the window object stays and no exit
  // is sent.
  browser.rig.send("InAppBrowser", "hide", Json::array());
  browser.rig.settle();
  EXPECT_FALSE(browser.chromes->record->presented);
  EXPECT_TRUE(browser.plugin()->inAppBrowserViewController());
  browser.rig.send("InAppBrowser", "show", Json::array());
  browser.rig.settle();
  EXPECT_TRUE(browser.chromes->record->presented);
  EXPECT_EQ(browser.eventTypes(id), std::vector<std::string>{"(answer)"});

  // The fake never raises this by itself. It comes first and marks the disappearance that follows
  // as a close. The chrome must survive it, because events is read from the record again for the
  // next call and is null once the chrome is destroyed.
  browser.chromes->record->events->chromeDismissedByUser();
  browser.chromes->record->events->chromeDidDisappear();
  browser.rig.settle();
  EXPECT_EQ(browser.eventTypes(id), (std::vector<std::string>{"(answer)", "exit"}));
}

TEST(InAppBrowser, AReusedWindowTakesTheNewStyleAroundTheSameWebView) {
  Browser browser;
  browser.open("http://127.0.0.1:8/a.html", "closebuttoncaption=Shut");
  ASSERT_EQ(browser.chromes->made, 1);
  const hlt::FakeWebView* view = &browser.view();
  EXPECT_EQ(browser.chromes->record->layouts.back().webView.height, 759);

  // Same styles again: the chrome stays.
  browser.open("http://127.0.0.1:8/b.html", "presentationstyle=fullscreen");
  EXPECT_EQ(browser.chromes->made, 1);

  // A form sheet, 390x620 without a strip: a new chrome, the same web view,
  // the bars and the replaced close button carried over.
  browser.chromes->record->bounds = Rect{0, 0, 390, 620};
  browser.chromes->record->strip = 0;
  browser.open("http://127.0.0.1:8/c.html", "presentationstyle=formsheet,transitionstyle=crossdissolve");
  EXPECT_EQ(browser.chromes->made, 2);
  EXPECT_EQ(browser.webViews->created.size(), 1u);
  EXPECT_EQ(&browser.view(), view);
  EXPECT_EQ(browser.chromes->record->style.presentation, IABPresentation::FormSheet);
  EXPECT_EQ(browser.chromes->record->style.transition, IABTransition::CrossDissolve);
  EXPECT_TRUE(browser.chromes->record->presented);
  EXPECT_EQ(browser.chromes->record->buttons[0].title, "Shut");
  // A reference into layouts: the next open appends and may move the elements, so the checks on it
  // end before that.
  const IABLayout& sheet = browser.chromes->record->layouts.back();
  EXPECT_EQ(sheet.webView.y, 0);
  // 65 is the 44 toolbar plus the 21 location bar, so the web view gets 555 and the toolbar starts
  // at 576.
  EXPECT_EQ(sheet.webView.height, 620 - 65);
  EXPECT_EQ(sheet.toolbar.y, 620 - 44);
  ASSERT_EQ(view->requests.size(), 3u);
  EXPECT_EQ(view->requests[2].url, "http://127.0.0.1:8/c.html");

  // And back to full screen under the strip.
  browser.chromes->record->bounds = Rect{0, 0, 390, 844};
  browser.chromes->record->strip = 20;
  browser.open("http://127.0.0.1:8/d.html");
  // No style is named, which means full screen again and differs from the sheet, hence a third
  // chrome.
  EXPECT_EQ(browser.chromes->made, 3);
  EXPECT_EQ(browser.chromes->record->style.presentation, IABPresentation::FullScreen);
  EXPECT_EQ(browser.chromes->record->layouts.back().webView.y, 20);
  EXPECT_EQ(browser.chromes->record->layouts.back().webView.height, 759);
}

TEST(InAppBrowser, ClearingFinishesBeforeTheFirstNavigation) {
  Browser browser;
  browser.open("http://127.0.0.1:8/a.html", "cleardata=yes,clearsessioncache=yes");
  EXPECT_EQ(browser.websiteData->calls,
            (std::vector<std::string>{"removeAllDataExcept 0", "deleteCookies session"}));
  // open() has settled and still nothing is requested: both callbacks wait in pending. Loading
  // earlier would let the page start with data that is about to be removed.
  EXPECT_TRUE(browser.view().requests.empty());
  browser.websiteData->finishAll();
  ASSERT_EQ(browser.view().requests.size(), 1u);
  EXPECT_EQ(browser.view().requests[0].url, "http://127.0.0.1:8/a.html");
}

// Without a service of its own, the window's web view clears the shared
// store: every site but the app's own, and the session cookies only.
TEST(InAppBrowser, WithoutItsOwnServiceTheWindowsWebViewClearsTheStore) {
  Browser browser;
  browser.rig.services->withdraw<InAppBrowserWebsiteData>();
  browser.rig.rig.host->scheme = "app";
  browser.open("http://127.0.0.1:8/a.html", "cleardata=yes,clearsessioncache=yes");
  hlt::FakeWebView& view = browser.view();
  EXPECT_EQ(view.websiteDataKept, (std::vector<std::vector<std::string>>{{"localhost"}}));
  EXPECT_TRUE(view.requests.empty());  // not before the clearing has finished
  view.finishWebsiteData();
  ASSERT_EQ(view.requests.size(), 1u);

  // The first cookie has no expiry and so lasts for the session; the second has one and must
  // survive clearsessioncache. clearcache, further down, removes both kinds.
  view.cookies = {Cookie{"session", "1", "example.org", "/", std::nullopt},
                  Cookie{"kept", "2", "example.org", "/", 4102444800.0}};
  browser.open("http://127.0.0.1:8/b.html", "clearsessioncache=yes");
  ASSERT_EQ(view.cookies.size(), 1u);
  EXPECT_EQ(view.cookies[0].name, "kept");
  browser.open("http://127.0.0.1:8/c.html", "clearcache=yes");
  EXPECT_TRUE(view.cookies.empty());
  EXPECT_EQ(view.requests.back().url, "http://127.0.0.1:8/c.html");
}

TEST(InAppBrowser, OptionsItCannotTakeAreNamedOnceInTheLog) {
  Browser browser;
  hlt::LogCapture log;
  browser.open("http://127.0.0.1:8/a.html", "hidden=true,location=false,toolbar=no,zoom=no");
  // These switches take yes or no, so "true" and "false" are refused and named with their keys, in
  // the order given.
  EXPECT_TRUE(log.contains("InAppBrowser: options not recognised, ignored: \"hidden=true\", \"location=false\""));
  EXPECT_FALSE(log.contains("toolbar=no"));
  // A second capture, as the first already holds the message from the call above.
  hlt::LogCapture quiet;
  browser.open("http://127.0.0.1:8/b.html", "toolbar=no,location=yes");
  EXPECT_FALSE(quiet.contains("not recognised"));
}

TEST(InAppBrowser, DialogsCarryTheAppsNameAndAPromptsCancelGivesNull) {
  Browser browser;
  hlt::writeFile(browser.rig.dir.path() / "app" / "Info.plist",
                     "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleDisplayName</key>"
                     "<string>Shown Name</string></dict></plist>");
  browser.rig.environment.bundle = std::make_shared<Bundle>(browser.rig.dir.path() / "app");
  browser.open("http://127.0.0.1:8/a.html");
  auto* ui = browser.view().uiDelegate();
  // Each entry is the button pressed, 0 for OK and 1 for Cancel, and the text in the field; they
  // are used up in order. The last one cancels with text typed in, and null must still win over
  // it.
  browser.dialogs->answers = {{0, ""}, {1, ""}, {0, "typed"}, {1, "typed"}};
  std::vector<Json> results;
  ui->runJavaScriptConfirm(browser.view(), "sure?", Once<bool>([&](bool v) { results.push_back(v); }, false));
  ui->runJavaScriptConfirm(browser.view(), "sure?", Once<bool>([&](bool v) { results.push_back(v); }, false));
  auto prompt = [&](std::optional<std::string> v) { results.push_back(v ? Json(*v) : Json(nullptr)); };
  ui->runJavaScriptTextInput(browser.view(), "name?", "def", Once<std::optional<std::string>>(prompt, std::nullopt));
  ui->runJavaScriptTextInput(browser.view(), "name?", "def", Once<std::optional<std::string>>(prompt, std::nullopt));
  EXPECT_EQ(results, (std::vector<Json>{true, false, "typed", nullptr}));
  ASSERT_EQ(browser.dialogs->presented.size(), 4u);
  EXPECT_EQ(browser.dialogs->presented[0].title, "Shown Name");
  EXPECT_EQ(browser.dialogs->presented[0].buttons, (std::vector<std::string>{"OK", "Cancel"}));
  EXPECT_EQ(browser.dialogs->presented[2].textFieldDefault, "def");
}

TEST(InAppBrowser, CaptionAndColourReplaceTheCloseButtonAtItsIndex) {
  Browser browser;
  browser.open("http://127.0.0.1:8/a.html", "closebuttoncaption=Fertig,lefttoright=yes,navigationbuttoncolor=#00FF00");
  const auto& buttons = browser.chromes->record->buttons;
  ASSERT_EQ(buttons.size(), 5u);
  // lefttoright moves the close button from index 0 to 4, and replacing it by a captioned one must
  // hit that index and not the first.
  EXPECT_EQ(buttons[4].item, IABToolbarItem::Close);
  EXPECT_EQ(buttons[4].title, "Fertig");
  // The close button keeps a tint of its own, with blue 230/255, and does not take the navigation
  // colour; #00FF00 gives green 255/255 = 1 on the back arrow at index 0.
  EXPECT_DOUBLE_EQ(buttons[4].tint->blue, 230 / 255.0);
  EXPECT_EQ(buttons[0].title, "◄");
  EXPECT_DOUBLE_EQ(buttons[0].tint->green, 1);
}
