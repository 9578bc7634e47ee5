// The default web view engine on the platform fakes: file and scheme mode,
// the configuration it builds from the preferences, request rewriting,
// navigation decisions, page messages, navigation progress, resume, pop-up
// windows and the page's dialogs.
#include "HLVSecretArguments.h"
#include "HLVWebViewProcessPoolFactory.h"
#include <gtest/gtest.h>

#include "HLVURLSchemeHandler.h"
#include "HostTestSupport.h"

namespace halvane {
namespace {

namespace fs = std::filesystem;
using testing::feature;
using testing::HostRig;
using testing::LogCapture;
using testing::preference;

// Navigation hooks whose answers and calls the tests control and count.
struct HookLog {
  // In the order of asking, so the tests can see who was asked, who was last and how many were
  // asked before a refusal.
  std::vector<std::pair<std::string, URLRequest>> asked;  // (class, request)
  std::vector<NavigationType> types;
  bool answerA = true;
  bool answerB = true;
};
// The host creates the hook plugins from their registered class names, so the tests hold no
// pointer to them and steer them through this shared object. A test that uses it assigns a fresh
// HookLog after start-up, which also drops what was recorded before.
HookLog hookLog;

// Records the question before answering, so a refused request is counted as well.
class EngineHookA : public HLVPlugin, public HLVNavigationHook {
 public:
  bool shouldOverrideLoadWithRequest(const URLRequest& request, NavigationType type) override {
    hookLog.asked.emplace_back("A", request);
    hookLog.types.push_back(type);
    return hookLog.answerA;
  }
};
HLV_REGISTER_PLUGIN(EngineHookA, {});

// Does the same as EngineHookA under another letter and with its own answer. Two hooks are needed
// to see whether a refusal stops the asking.
class EngineHookB : public HLVPlugin, public HLVNavigationHook {
 public:
  bool shouldOverrideLoadWithRequest(const URLRequest& request, NavigationType type) override {
    hookLog.asked.emplace_back("B", request);
    hookLog.types.push_back(type);
    return hookLog.answerB;
  }
};
HLV_REGISTER_PLUGIN(EngineHookB, {});

// Shows whether a page's command arrived, through ping, and where its answer went, through echo.
class EngineProbe : public HLVPlugin {
 public:
  void ping(const HLVInvokedUrlCommand& command) { pings.push_back(command.argumentAtIndex(0)); }
  // Sends the first argument back under the command's own callback id, so the answer's script
  // contains the id and can be searched for it.
  void echo(const HLVInvokedUrlCommand& command) {
    if (auto delegate = commandDelegate()) {
      delegate->sendPluginResult(HLVPluginResult(HLVCommandStatus_OK, command.argumentAtIndex(0)), command.callbackId());
    }
  }
  // Static, because the instance belongs to the host. It outlives a rig, so tests clear it before
  // they count.
  static inline std::vector<Json> pings;
};
HLV_REGISTER_PLUGIN(EngineProbe, {{"ping", &EngineProbe::ping}, {"echo", &EngineProbe::echo}});

// Builds a navigation whose main document is the requested URL itself. The frame fields keep their
// defaults; tests that care about frames set them afterwards.
NavigationAction linkTo(const std::string& url, NavigationType type = NavigationType::LinkActivated) {
  NavigationAction action;
  action.request.url = url;
  action.request.mainDocumentURL = url;
  action.navigationType = type;
  return action;
}

// --- Modes -------------------------------------------------------------------------------

TEST(HLVWebViewEngineModes, WithoutASchemeTheWebFolderIsLoadedAsFiles) {
  // No scheme preference and the value "file" must give the same engine, so both run through the
  // same checks.
  for (const std::string& config : {std::string(), preference("scheme", "file")}) {
    SCOPED_TRACE(config);
    HostRig rig;
    rig.app.writeConfig(config);
    rig.start();
    auto& engine = rig.engine();
    auto& view = rig.view();
    EXPECT_TRUE(engine.hlvIsFileScheme());
    // The configuration the engine makes itself joins the one shared pool.
    ASSERT_NE(view.configuration.processPool, nullptr);
    EXPECT_EQ(view.configuration.processPool, HLVWebViewProcessPoolFactory::sharedFactory().sharedProcessPool());
    EXPECT_EQ(engine.assetsURL(), std::nullopt);
    EXPECT_EQ(engine.schemeHandler(), nullptr);
    EXPECT_EQ(rig.host->appScheme, std::nullopt);
    // No script sets HLV_ASSETS_URL here, in keeping with the absent assetsURL above.
    EXPECT_TRUE(view.configuration.userScripts.empty());
    EXPECT_TRUE(testing::appSchemeHandlers(view.configuration).empty());
    EXPECT_EQ(view.configuration.scriptMessageChannels, std::vector<std::string>{"halvane"});
    ASSERT_EQ(view.fileLoads.size(), 1u);
    EXPECT_EQ(view.fileLoads[0].first, rig.fileURL("www/index.html"));
    // The second URL is the folder the page may read from. It is the whole web folder, so the
    // start page can reach its scripts and styles.
    EXPECT_EQ(view.fileLoads[0].second, rig.fileURL("www"));
    EXPECT_TRUE(view.requests.empty());
    EXPECT_EQ(view.navigationDelegate(), &engine);
    // The web view reaches the engine through the weak forwarder.
    auto* forwarder = dynamic_cast<HLVWebViewWeakScriptMessageHandler*>(view.scriptMessageHandler());
    ASSERT_NE(forwarder, nullptr);
    // The view must hold the forwarder and not the engine, so that its message handler does not
    // keep the engine alive.
    EXPECT_EQ(forwarder, engine.weakScriptMessageHandler());
    // The engine has several base classes, so its address is converted to the handler base before
    // the pointers are compared.
    EXPECT_EQ(forwarder->scriptMessageHandler().get(), static_cast<ScriptMessageHandler*>(&engine));
    EXPECT_EQ(view.uiDelegate(), engine.uiDelegate());
  }
}

// A host (an app's MainViewController) that is the web view's delegate itself.
class DelegatingHost : public HLVViewController, public WebViewNavigationDelegate, public WebViewUIDelegate {
 public:
  explicit DelegatingHost(const HLVHostEnvironment& environment) : HLVViewController(environment) {}
  // Counts, to show that a call made through the view's delegate pointer lands in this host.
  void didFinishNavigation(WebView&) override { ++finished; }
  int finished = 0;
};

// Implements the dialog and window half alone, so the navigation half has to stay with the engine.
class UIDelegatingHost : public HLVViewController, public WebViewUIDelegate {
 public:
  explicit UIDelegatingHost(const HLVHostEnvironment& environment) : HLVViewController(environment) {}
};

TEST(HLVWebViewEngineModes, AHostThatIsADelegateBecomesTheWebViewsDelegate) {
  {
    HostRig rig;
    rig.app.writeConfig("");
    // The host is put in place before start, because the delegates checked below are those set by
    // start-up.
    auto& host = rig.create<DelegatingHost>();
    rig.start();
    // The cast picks one of the host's several bases; each delegate interface has its own address
    // within the object.
    EXPECT_EQ(rig.view().navigationDelegate(), static_cast<WebViewNavigationDelegate*>(&host));
    EXPECT_EQ(rig.view().uiDelegate(), static_cast<WebViewUIDelegate*>(&host));
    rig.view().navigationDelegate()->didFinishNavigation(rig.view());
    EXPECT_EQ(host.finished, 1);
  }
  {
    // Only the part the host implements moves to it.
    HostRig rig;
    rig.app.writeConfig("");
    auto& host = rig.create<UIDelegatingHost>();
    rig.start();
    EXPECT_EQ(rig.view().uiDelegate(), static_cast<WebViewUIDelegate*>(&host));
    EXPECT_EQ(rig.view().navigationDelegate(), static_cast<WebViewNavigationDelegate*>(&rig.engine()));
  }
}

TEST(HLVWebViewEngineModes, TheWeakForwarderDeliversOnlyWhileItsHandlerLives) {
  struct Recorder : ScriptMessageHandler {
    void didReceiveScriptMessage(WebView&, const ScriptMessage& message) override { names.push_back(message.name); }
    std::vector<std::string> names;
  };
  // The one strong reference in this test, so that the reset below ends the handler's life unless
  // the forwarder secretly holds another.
  auto recorder = std::make_shared<Recorder>();
  HLVWebViewWeakScriptMessageHandler forwarder(recorder);
  // Merely fills the web view parameter; Recorder ignores it.
  testing::FakeWebView view{Rect{}, WebViewConfiguration{}};
  forwarder.didReceiveScriptMessage(view, ScriptMessage{"halvane", Json::array(), {}});
  EXPECT_EQ(recorder->names, std::vector<std::string>{"halvane"});
  std::weak_ptr<Recorder> gone = recorder;
  recorder.reset();
  // Proves that the forwarder kept no ownership. Without this check, the null handler below could
  // hide a leaked object.
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(forwarder.scriptMessageHandler(), nullptr);
  forwarder.didReceiveScriptMessage(view, ScriptMessage{"halvane", Json::array(), {}});  // reaches nothing
}

TEST(HLVWebViewEngineModes, SchemeModeServesTheAppOverTheAppScheme) {
  struct Case {
    std::string config;
    std::string scheme;
    std::string assetsURL;
  };
  // "http" and "https" are not used as the app's scheme but replaced by "app"; a custom name is
  // kept. Without a hostname preference the host is localhost.
  const std::vector<Case> cases = {
      {preference("scheme", "app"), "app", "app://localhost"},
      {preference("scheme", "https"), "app", "app://localhost"},
      {preference("scheme", "http") + preference("hostname", "example.app"), "app", "app://example.app"},
      {preference("scheme", "halvane-app") + preference("hostname", "bundle"), "halvane-app", "halvane-app://bundle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    HostRig rig;
    rig.app.writeConfig(c.config);
    rig.start();
    auto& engine = rig.engine();
    auto& view = rig.view();
    EXPECT_FALSE(engine.hlvIsFileScheme());
    EXPECT_EQ(rig.host->appScheme, c.scheme);
    EXPECT_EQ(engine.assetsURL(), c.assetsURL);
    ASSERT_EQ(view.configuration.userScripts.size(), 1u);
    // Pages read their base URL from this variable, so it has to be set at document start, before
    // their own scripts run, as the injection time below requires.
    EXPECT_EQ(view.configuration.userScripts[0].source, "window.HLV_ASSETS_URL = '" + c.assetsURL + "';");
    EXPECT_EQ(view.configuration.userScripts[0].injectionTime, UserScriptInjectionTime::AtDocumentStart);
    EXPECT_TRUE(view.configuration.userScripts[0].forMainFrameOnly);
    const auto handlers = testing::appSchemeHandlers(view.configuration);
    ASSERT_EQ(handlers.size(), 1u);
    EXPECT_EQ(handlers[0].first, c.scheme);
    // The handler the view calls and the one the engine hands out must be the same object.
    EXPECT_EQ(handlers[0].second, engine.schemeHandler());
    EXPECT_TRUE(view.fileLoads.empty());
    ASSERT_EQ(view.requests.size(), 1u);
    // Scheme mode loads the start page as an ordinary request, where file mode uses a file load
    // with read access.
    EXPECT_EQ(view.requests[0].url, c.assetsURL + "/index.html");
  }
}

TEST(HLVWebViewEngineModes, StartUpLogLines) {
  HostRig rig;
  // Given a valid value because an absent one logs a fallback line, which would join the lines
  // compared below.
  rig.app.writeConfig(preference("MediaTypesRequiringUserActionForPlayback", "none"));
  // Opened before start, as the lines come from start-up itself.
  LogCapture log;
  rig.start();
  std::vector<std::string> lines;
  for (const auto& line : log.lines()) {
    if (line.rfind("The preference key ", 0) != 0) lines.push_back(line);  // defaults of absent preferences
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"HLVWebViewEngine will reload WKWebView if required on resume",
                                             "Using WKWebView"}));
}

// --- Configuration ------------------------------------------------------------------------

TEST(HLVWebViewEngineConfiguration, MediaTypesRequiringUserAction) {
  const std::string invalid =
      "Invalid \"MediaTypesRequiringUserActionForPlayback\" was detected. Fallback to default value of \"all\" types.";
  struct Case {
    std::optional<std::string> value;
    unsigned expected;
    bool logged;
  };
  // An absent value, an empty one and a wrongly cased "None" all fall back to all media types and
  // log it. An explicit "all" gives the same setting without a log line, so the setting alone
  // would not tell the two apart.
  const std::vector<Case> cases = {
      {std::nullopt, MediaTypeAll, true}, {"none", MediaTypeNone, false}, {"audio", MediaTypeAudio, false},
      {"video", MediaTypeVideo, false},   {"all", MediaTypeAll, false},   {"None", MediaTypeAll, true},
      {"", MediaTypeAll, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(absent)"));
    HostRig rig;
    rig.app.writeConfig(c.value ? preference("MediaTypesRequiringUserActionForPlayback", *c.value) : "");
    LogCapture log;
    rig.start();
    EXPECT_EQ(rig.view().configuration.mediaTypesRequiringUserActionForPlayback, c.expected);
    // The count also catches a message logged twice for one start.
    EXPECT_EQ(log.count(invalid), c.logged ? 1u : 0u);
  }
}

TEST(HLVWebViewEngineConfiguration, UserAgent) {
  struct Case {
    std::string config;
    std::optional<std::string> custom;
    std::string applicationName;
  };
  // OverrideUserAgent replaces the whole string, so AppendUserAgent has no effect beside it and
  // the application name stays empty.
  const std::vector<Case> cases = {
      {"", std::nullopt, ""},
      {preference("AppendUserAgent", "Halvane/7"), std::nullopt, "Halvane/7"},
      {preference("OverrideUserAgent", "Custom/1.0"), "Custom/1.0", ""},
      {preference("OverrideUserAgent", "Custom/1.0") + preference("AppendUserAgent", "Halvane/7"), "Custom/1.0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    HostRig rig;
    rig.app.writeConfig(c.config);
    rig.start();
    EXPECT_EQ(rig.view().customUserAgent, c.custom);
    EXPECT_EQ(rig.view().configuration.applicationNameForUserAgent, c.applicationName);
  }
}

TEST(HLVWebViewEngineConfiguration, PreferencesReachTheConfigurationAndTheView) {
  {
    HostRig rig;  // defaults
    rig.app.writeConfig("");
    rig.start();
    const auto& view = rig.view();
    EXPECT_FALSE(view.configuration.allowsInlineMediaPlayback);
    EXPECT_FALSE(view.configuration.suppressesIncrementalRendering);
    EXPECT_TRUE(view.configuration.allowsAirPlayForMediaPlayback);
    // Absent means that no content mode was chosen, which is not the same as a mode named by an
    // empty string.
    EXPECT_EQ(view.configuration.preferredContentMode, std::nullopt);
    EXPECT_FALSE(view.configuration.limitsNavigationsToAppBoundDomains);
    EXPECT_EQ(view.inspectable, true);
    EXPECT_EQ(view.minimumFontSize, 0.0);
    // nullopt shows that the view was not told anything about bouncing. The settings around it are
    // set explicitly even when their preference is absent.
    EXPECT_EQ(view.scrollBounces, std::nullopt);
    EXPECT_EQ(view.scrollDecelerationFast, false);
    EXPECT_EQ(view.backForwardGestures, false);
    EXPECT_EQ(view.linkPreview, true);
  }
  {
    HostRig rig;
    // Each value is the opposite of the default checked above or differs from it, so a preference
    // that got lost on its way would show.
    rig.app.writeConfig(preference("AllowInlineMediaPlayback", "true") +
                        preference("SuppressesIncrementalRendering", "true") +
                        preference("MediaPlaybackAllowsAirPlay", "false") + preference("PreferredContentMode", "desktop") +
                        preference("LimitsNavigationsToAppBoundDomains", "true") +
                        preference("InspectableWebview", "false") + preference("MinimumFontSize", "12.5") +
                        preference("DisallowOverscroll", "true") + preference("WKWebViewDecelerationSpeed", "fast") +
                        preference("AllowBackForwardNavigationGestures", "true") +
                        preference("Allow3DTouchLinkPreview", "false"));
    rig.start();
    const auto& view = rig.view();
    EXPECT_TRUE(view.configuration.allowsInlineMediaPlayback);
    EXPECT_TRUE(view.configuration.suppressesIncrementalRendering);
    EXPECT_FALSE(view.configuration.allowsAirPlayForMediaPlayback);
    EXPECT_EQ(view.configuration.preferredContentMode, "desktop");
    EXPECT_TRUE(view.configuration.limitsNavigationsToAppBoundDomains);
    EXPECT_EQ(view.inspectable, false);
    EXPECT_EQ(view.minimumFontSize, 12.5);
    // DisallowOverscroll is the negative of the view's setting: "true" turns bouncing off.
    EXPECT_EQ(view.scrollBounces, false);
    EXPECT_EQ(view.scrollDecelerationFast, true);
    EXPECT_EQ(view.backForwardGestures, true);
    EXPECT_EQ(view.linkPreview, false);
  }
  {
    HostRig rig;  // the newer AirPlay key decides; values compare exactly
    // The two AirPlay keys contradict each other on purpose: the old one says false, the newer one
    // true, and true must win. "Desktop" and "Fast" differ from the known values in case alone and
    // count as not set.
    rig.app.writeConfig(preference("MediaPlaybackAllowsAirPlay", "false") +
                        preference("AllowsAirPlayForMediaPlayback", "true") +
                        preference("PreferredContentMode", "Desktop") + preference("WKWebViewDecelerationSpeed", "Fast"));
    rig.start();
    EXPECT_TRUE(rig.view().configuration.allowsAirPlayForMediaPlayback);
    EXPECT_EQ(rig.view().configuration.preferredContentMode, std::nullopt);
    EXPECT_EQ(rig.view().scrollDecelerationFast, false);
  }
}

// --- Loading ----------------------------------------------------------------------------------

TEST(HLVWebViewEngineLoading, FileURLsAreRewrittenToTheAppSchemeInSchemeMode) {
  struct Case {
    std::string startPage;
    std::string request;  // "@/" stands for the app folder's file URL
    std::string expected;  // "#/" stands for the app folder's path
  };
  // The query and fragment must survive the rewriting, whether the start page has them or the
  // request alone. A file outside the web folder keeps its full path behind the _app_file_ marker.
  const std::vector<Case> cases = {
      {"index.html", "@/www/index.html?x=1", "app://localhost/index.html?x=1"},
      {"index.html", "@/www/index.html?x=1#top", "app://localhost/index.html?x=1#top"},
      {"index.html", "@/www/index.html", "app://localhost/index.html"},
      {"index.html?x=1#top", "@/www/index.html?x=1#top", "app://localhost/index.html?x=1#top"},
      // Other files of the web folder sit at their place below the scheme
      // root; files outside it are reached as device files.
      {"index.html", "@/www/sub/page.html#frag", "app://localhost/sub/page.html#frag"},
      {"index.html", "@/outside.html?q=1", "app://localhost/_app_file_#/outside.html?q=1"},
      // Other URLs are loaded unchanged.
      {"index.html", "https://example.com/a?b=1", "https://example.com/a?b=1"},
      {"index.html", "app://localhost/other.html", "app://localhost/other.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.startPage + " " + c.request);
    HostRig rig;
    rig.app.write("www/sub/page.html", "x");
    rig.app.write("outside.html", "x");
    rig.app.writeConfig(preference("scheme", "app") + "<content src=\"" + c.startPage + "\"/>");
    rig.start();
    auto& view = rig.view();
    // Drops the start page's request, so that the size check below counts the load under test
    // alone.
    view.requests.clear();
    std::string request = c.request;
    // substr(2) cuts off the "@/", leaving a path relative to the app folder.
    if (request.rfind("@/", 0) == 0) request = rig.fileURL(request.substr(2));
    std::string expected = c.expected;
    if (auto at = expected.find("#/"); at != std::string::npos) {
      expected.replace(at, 1, fileURLFromPath(rig.app.root()).substr(7));
    }
    HLVURLRequest hlvRequest;
    hlvRequest.url = request;
    rig.engine().loadRequest(hlvRequest);
    ASSERT_EQ(view.requests.size(), 1u);
    EXPECT_EQ(view.requests[0].url, expected);
    // In scheme mode not even a file URL may end up as a file load.
    EXPECT_TRUE(view.fileLoads.empty());
  }
}

TEST(HLVWebViewEngineLoading, FileModeGrantsReadAccessToTheFolderOfTheFile) {
  HostRig rig;
  rig.app.write("www/sub/page.html", "x");
  rig.app.writeConfig("");
  rig.start();
  HLVURLRequest request;
  // The query belongs to the page's URL but must not enter the folder that read access is granted
  // to.
  request.url = rig.fileURL("www/sub/page.html") + "?q=1";
  rig.engine().loadRequest(request);
  // The first load is the start page from start-up, so the one under test has index 1.
  ASSERT_EQ(rig.view().fileLoads.size(), 2u);
  EXPECT_EQ(rig.view().fileLoads[1], std::make_pair(request.url, rig.fileURL("www/sub")));
}

TEST(HLVWebViewEngineLoading, ScriptResultsAndTheCurrentURL) {
  HostRig rig;
  rig.app.writeConfig("");
  rig.start();
  auto& view = rig.view();
  struct Case {
    ScriptResult result;
    std::optional<Json> value;
    std::optional<std::string> error;
  };
  // A JSON null from the page becomes no value, while 0 is a real value and stays. When there is
  // an error the value beside it is dropped. The first result is a string that holds JSON text,
  // and it is passed on unparsed.
  const std::vector<Case> cases = {
      {ScriptResult{Json("[[\"cb\"]]"), std::nullopt}, Json("[[\"cb\"]]"), std::nullopt},
      {ScriptResult{Json(0), std::nullopt}, Json(0), std::nullopt},
      {ScriptResult{Json(), std::nullopt}, std::nullopt, std::nullopt},
      {ScriptResult{Json("ignored"), WebError{"WebKitJavascriptError", 699, "ReferenceError: x"}}, std::nullopt,
       "ReferenceError: x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result.value.dump());
    // Captures c by reference, which holds because the script runs within the same loop pass.
    view.scriptAnswer = [&](const std::string&) { return c.result; };
    bool called = false;
    rig.engine().evaluateJavaScript("1+1", [&](const std::optional<Json>& value, const std::optional<std::string>& error) {
      called = true;
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(error, c.error);
    });
    // The fake view answers at once. Without this check, a callback that was not called would skip
    // the expectations inside it and still pass.
    EXPECT_TRUE(called);
    EXPECT_EQ(view.scripts.back(), "1+1");
  }
  // The fake's empty URL stands for a view without a page, and the engine reports it as no URL,
  // not as an empty one.
  view.currentURL = "";
  EXPECT_EQ(rig.engine().URL(), std::nullopt);
  view.currentURL = "app://localhost/index.html";
  EXPECT_EQ(rig.engine().URL(), "app://localhost/index.html");
}

TEST(HLVWebViewEngineLoading, UpdateWithInfoAddsChannelsDelegatesAndSettings) {
  struct Recorder : ScriptMessageHandler {
    void didReceiveScriptMessage(WebView&, const ScriptMessage& message) override { bodies.push_back(message.body); }
    std::vector<Json> bodies;
  };
  HostRig rig;
  rig.app.writeConfig(feature("Probe", "EngineProbe"));
  rig.start();
  auto& view = rig.view();
  auto recorder = std::make_shared<Recorder>();
  auto navigation = std::make_shared<WebViewNavigationDelegate>();
  auto ui = std::make_shared<WebViewUIDelegate>();
  HLVWebViewEngineUpdateInfo info;
  info.scriptMessageHandlers = {{"custom", recorder}};
  // Names are matched without regard to case, and the numbers and booleans arrive as strings, as
  // they do from config.xml.
  info.webViewPreferences = Json{{"MinimumFontSize", "20"}, {"allowbackforwardnavigationgestures", "true"}};
  rig.engine().updateWithInfo(info);
  // The update adds this channel to a view that exists already; the start-up channel was part of
  // the configuration the view was created with.
  EXPECT_EQ(view.channels, std::vector<std::string>{"custom"});
  EXPECT_EQ(view.minimumFontSize, 20.0);
  EXPECT_EQ(view.backForwardGestures, true);
  EXPECT_EQ(view.navigationDelegate(), &rig.engine());  // not given: unchanged

  EngineProbe::pings.clear();
  view.postMessage("custom", Json{{"k", 1}});
  // Sent after the update to check that the new handler joined the bridge's channel and did not
  // replace it.
  view.postMessage("halvane", Json::array({"cb", "Probe", "ping", Json::array({2})}), true, rig.appOrigin());
  EXPECT_EQ(recorder->bodies, (std::vector<Json>{Json{{"k", 1}}}));
  EXPECT_EQ(EngineProbe::pings, std::vector<Json>{2});

  // Leaves the handlers and preferences empty: an update changes the parts it is given.
  HLVWebViewEngineUpdateInfo delegates;
  delegates.navigationDelegate = navigation;
  delegates.uiDelegate = ui;
  rig.engine().updateWithInfo(delegates);
  EXPECT_EQ(view.navigationDelegate(), navigation.get());
  EXPECT_EQ(view.uiDelegate(), ui.get());
}

// --- Navigation decisions ----------------------------------------------------------------

TEST(HLVWebViewEngineNavigation, PluginHooksDecideAndTheFirstRefusalEndsTheAsking) {
  struct Case {
    bool answerA, answerB;
    size_t asked;
    NavigationPolicy expected;
  };
  // With both refusing, a count of 1 shows that the second hook was not asked at all, whichever of
  // them came first.
  const std::vector<Case> cases = {
      {true, true, 2, NavigationPolicy::Allow},
      {false, false, 1, NavigationPolicy::Cancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.answerA) + std::to_string(c.answerB));
    HostRig rig;
    rig.app.writeConfig(feature("A", "EngineHookA", true) + feature("B", "EngineHookB", true));
    rig.start();
    // Reset after start, so navigations decided during start-up do not count.
    hookLog = HookLog{};
    hookLog.answerA = c.answerA;
    hookLog.answerB = c.answerB;
    std::vector<Json> opened;
    // The observation has to stay in scope while the policy is decided; it is what keeps the
    // observer registered.
    auto observation = rig.center.addObserver(kHLVPluginHandleOpenURLNotification, nullptr,
                                              [&](const Notification& n) { opened.push_back(n.object); });
    EXPECT_EQ(rig.view().decidePolicy(linkTo("https://example.com/", NavigationType::FormSubmitted)), c.expected);
    ASSERT_EQ(hookLog.asked.size(), c.asked);
    EXPECT_EQ(hookLog.asked[0].second.url, "https://example.com/");
    EXPECT_EQ(hookLog.types[0], NavigationType::FormSubmitted);
    // Once hooks exist, they decide. The rule that hands foreign URLs on to plugins does not
    // apply, neither to the allowed nor to the refused request.
    EXPECT_TRUE(opened.empty());
  }
}

TEST(HLVWebViewEngineNavigation, OneHookRefusingCancelsWhicheverIsAskedFirst) {
  // The order of asking is left open: one of the two rounds has the refusing hook second, whatever
  // the order is.
  for (bool aRefuses : {true, false}) {
    SCOPED_TRACE(aRefuses);
    HostRig rig;
    rig.app.writeConfig(feature("A", "EngineHookA", true) + feature("B", "EngineHookB", true));
    rig.start();
    hookLog = HookLog{};
    hookLog.answerA = !aRefuses;
    hookLog.answerB = aRefuses;
    // A file URL would be allowed without hooks, so Cancel here can only come from the refusal.
    EXPECT_EQ(rig.view().decidePolicy(linkTo("file:///x.html")), NavigationPolicy::Cancel);
    // The refusing hook was asked last.
    ASSERT_FALSE(hookLog.asked.empty());
    // If A refuses and is asked first, the asking ends with A; if B is asked first, it agrees and
    // A follows. Either way the refuser is the last entry.
    EXPECT_EQ(hookLog.asked.back().first, aRefuses ? "A" : "B");
  }
}

TEST(HLVWebViewEngineNavigation, WithoutHooksOnlyFileURLsAreAllowedAndOthersAreHandedOn) {
  struct Case {
    std::string url;
    NavigationPolicy expected;
  };
  // The scheme is compared without regard to case. about:blank is refused like a foreign URL,
  // apart from the one pass that the engine gives to inline HTML.
  const std::vector<Case> cases = {
      {"file:///app/www/other.html", NavigationPolicy::Allow},
      {"FILE:///app/www/other.html", NavigationPolicy::Allow},
      {"https://example.com/page", NavigationPolicy::Cancel},
      {"tel:+15551234", NavigationPolicy::Cancel},
      {"about:blank", NavigationPolicy::Cancel},
  };
  HostRig rig;
  rig.app.writeConfig("");
  rig.start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::vector<Json> opened;
    // Registered anew in each pass with a vector of its own, so URLs handed on for an earlier case
    // cannot leak into this one.
    auto observation = rig.center.addObserver(kHLVPluginHandleOpenURLNotification, nullptr,
                                              [&](const Notification& n) { opened.push_back(n.object); });
    EXPECT_EQ(rig.view().decidePolicy(linkTo(c.url)), c.expected);
    if (c.expected == NavigationPolicy::Allow) {
      EXPECT_TRUE(opened.empty());
    } else {
      // The notification carries the URL as a string, once, so a plugin can open it elsewhere
      // although the web view will not.
      EXPECT_EQ(opened, std::vector<Json>{c.url});
    }
  }
}

TEST(HLVWebViewEngineNavigation, WithoutHooksTheAppSchemeIsAllowedInSchemeMode) {
  HostRig rig;
  rig.app.writeConfig(preference("scheme", "app"));
  rig.start();
  std::vector<Json> opened;
  auto observation = rig.center.addObserver(kHLVPluginHandleOpenURLNotification, nullptr,
                                            [&](const Notification& n) { opened.push_back(n.object); });
  EXPECT_EQ(rig.view().decidePolicy(linkTo("app://localhost/index.html")), NavigationPolicy::Allow);
  // The rule looks at the scheme, in either case, and not at the host.
  EXPECT_EQ(rig.view().decidePolicy(linkTo("APP://other/x.html")), NavigationPolicy::Allow);
  EXPECT_EQ(rig.view().decidePolicy(linkTo("file:///app/www/other.html")), NavigationPolicy::Allow);
  // "apps" begins with "app", so a prefix comparison would let it through.
  EXPECT_EQ(rig.view().decidePolicy(linkTo("apps://localhost/index.html")), NavigationPolicy::Cancel);
  EXPECT_EQ(rig.view().decidePolicy(linkTo("https://localhost/index.html")), NavigationPolicy::Cancel);
  // Exactly the two refused URLs are handed on, in the order they were asked.
  EXPECT_EQ(opened, (std::vector<Json>{"apps://localhost/index.html", "https://localhost/index.html"}));
}

// A refused start page would leave a blank window without a word.
TEST(HLVWebViewEngineNavigation, ARefusedStartPageIsLogged) {
  HostRig rig;
  // The start page has a query to show that it takes part in recognising the page.
  rig.app.writeConfig("<content src=\"main.html?x=1\"/>");
  rig.start();
  LogCapture log;
  // Logged although the host is foreign: the start page is known by its name and query here. The
  // next URL has another name and is refused without a line.
  EXPECT_EQ(rig.view().decidePolicy(linkTo("https://example.com/main.html?x=1")), NavigationPolicy::Cancel);
  EXPECT_EQ(rig.view().decidePolicy(linkTo("https://example.com/other.html")), NavigationPolicy::Cancel);
  auto frame = linkTo("https://example.com/main.html?x=1");
  // The same URL in a sub frame leaves the window itself intact, so it is refused silently.
  frame.targetsMainFrame = false;
  EXPECT_EQ(rig.view().decidePolicy(frame), NavigationPolicy::Cancel);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"ERROR: Start page https://example.com/main.html?x=1 was refused by the navigation rules"});
}

TEST(HLVWebViewEngineNavigation, TheHostsInlineHTMLIsAllowedOnce) {
  HostRig rig;
  rig.app.writeConfig("");
  rig.start();
  // Inline HTML without a base URL appears to the navigation rules as about:blank, which they
  // would otherwise refuse.
  rig.engine().loadHTMLString("<html><body> x </body></html>", std::nullopt);
  EXPECT_EQ(rig.view().decidePolicy(linkTo("about:blank", NavigationType::Other)), NavigationPolicy::Allow);
  // The pass is used up by the first decision, so a page cannot lean on it later.
  EXPECT_EQ(rig.view().decidePolicy(linkTo("about:blank", NavigationType::Other)), NavigationPolicy::Cancel);
}

// --- Page messages ----------------------------------------------------------------------------

TEST(HLVWebViewEngineMessages, OnlyTheMainFramesHalvaneChannelReachesThePlugins) {
  HostRig rig;
  rig.app.writeConfig(feature("Probe", "EngineProbe"));
  rig.start();
  EngineProbe::pings.clear();
  // The bridge's command form: callback id, service, action, arguments.
  const Json command = Json::array({"cb1", "Probe", "ping", Json::array({7})});
  {
    LogCapture log;
    // A message on a foreign channel is not an error, so nothing is logged.
    rig.view().postMessage("other", command);
    EXPECT_TRUE(EngineProbe::pings.empty());
    EXPECT_TRUE(log.lines().empty());
  }
  {
    LogCapture log;
    // The frame alone is enough for refusal, and the log names the frame's origin so that the
    // sender can be found.
    rig.view().postMessage("halvane", command, /*fromMainFrame=*/false, "https://ads.example");
    EXPECT_TRUE(EngineProbe::pings.empty());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Dropped a bridge message from a subframe of https://ads.example"});
  }
  {
    LogCapture log;
    // The positive case, with the same command, shows that the two refusals above were not caused
    // by the command itself.
    rig.view().postMessage("halvane", command, true, rig.appOrigin());
    EXPECT_EQ(EngineProbe::pings, std::vector<Json>{7});
    EXPECT_TRUE(log.lines().empty());
  }
}

TEST(HLVWebViewEngineMessages, OnlyTheAppsOwnOriginAndListedOriginsReachThePlugins) {
  struct Case {
    std::string config;
    std::string origin;  // "{www}" stands for the file URL of the app's web folder
    bool reaches;
  };
  // Entries are separated by a comma or white space. The capital letter has to be normalised, and
  // the last word, which is no origin, must not spoil the entries before it.
  const std::string listed = preference("BridgeOrigins", "https://Partner.example, http://127.0.0.1:8080 nonsense");
  // A file origin is judged after its dot segments are resolved, and by whole folder names:
  // "{www}/../outside.html" leaves the folder, and "{www}x" merely shares its first letters. An
  // https origin with port 443 equals one without a port, as 443 is the default. The listed http
  // origin has port 8080, so the same address without a port, meaning 80, is another origin.
  const std::vector<Case> cases = {
      // File mode: pages inside the web folder only.
      {"", "{www}/index.html", true},
      {"", "{www}/sub/../page.html", true},
      {"", "{www}/../outside.html", false},
      {"", "{www}x/index.html", false},
      {"", "file:///tmp/index.html", false},
      {"", "https://evil.example", false},
      {"", "", false},
      {"", "null", false},
      // Scheme mode: the app's origin, not a look-alike.
      {preference("scheme", "app"), "app://localhost", true},
      {preference("scheme", "app"), "APP://LocalHost", true},
      {preference("scheme", "app"), "app://localhost.evil", false},
      {preference("scheme", "app"), "{www}/index.html", true},
      {preference("scheme", "app"), "http://localhost", false},
      // Listed remote origins, normalised; nothing near them.
      {listed, "https://partner.example", true},
      {listed, "https://partner.example:443", true},
      {listed, "http://127.0.0.1:8080", true},
      {listed, "http://partner.example", false},
      {listed, "http://127.0.0.1:8081", false},
      {listed, "http://127.0.0.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config + " / " + c.origin);
    HostRig rig;
    rig.app.writeConfig(feature("Probe", "EngineProbe") + c.config);
    rig.start();
    std::string origin = c.origin;
    if (auto at = origin.find("{www}"); at != std::string::npos) {
      // The 5 is the length of "{www}". The folder's URL has no trailing slash, so the text after
      // the marker follows it directly, which is how the "{www}x" case becomes a neighbouring
      // folder.
      origin.replace(at, 5, fileURLFromPath(rig.app.root() / "www"));
    }
    EngineProbe::pings.clear();
    LogCapture log;
    const Json command = Json::array({"cb1", "Probe", "ping", Json::array({1})});
    // Sent twice on purpose: a refused origin must be answered twice but logged once.
    rig.view().postMessage("halvane", command, true, origin);
    rig.view().postMessage("halvane", command, true, origin);
    // Runs what the messages queued, so that pings and answers are in place before they are
    // counted.
    rig.main.runUntilIdle();
    EXPECT_EQ(EngineProbe::pings.size(), c.reaches ? 2u : 0u);
    // A refused call is answered with an error, not left waiting.
    const auto refusals = std::count_if(rig.view().scripts.begin(), rig.view().scripts.end(), [](const std::string& s) {
      return s.find(R"("cb1")") != std::string::npos && s.find("The bridge refuses this page's origin") != std::string::npos;
    });
    EXPECT_EQ(refusals, c.reaches ? 0 : 2);
    const std::string shown = origin.empty() ? "(unknown origin)" : origin;
    const std::string dropped = "Dropped bridge messages from " + shown +
                                ": not the app's own origin (remote origins get the bridge only when \"BridgeOrigins\" "
                                "lists them)";
    // Logged once per origin, naming it.
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), dropped), c.reaches ? 0 : 1);
  }
}

TEST(HLVWebViewEngineMessages, ABadBridgeOriginsEntryIsNamedAndIgnored) {
  HostRig rig;
  // One entry has a path, the other a user name. Cutting them down to an origin would list
  // something that the preference does not say, so both are ignored.
  rig.app.writeConfig(preference("BridgeOrigins", "https://ok.example/path https://user@ok.example"));
  // The preference is read during start-up, so the capture has to be open by then.
  LogCapture log;
  rig.start();
  const auto& lines = log.lines();
  for (const char* entry : {"https://ok.example/path", "https://user@ok.example"}) {
    const std::string expected = std::string("BridgeOrigins: ignored \"") + entry + "\", not an origin (scheme://host[:port])";
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << entry;
  }
}

// Positions count from 0: the first argument stays readable, the second and third are hidden. The
// declaration goes by the action's name, so it holds for a service that does not exist too.
HLV_SECRET_ARGUMENTS(openSafe, 1, 2);

// Answers go to the document shown only while it is one of the app's own
// pages (or a listed origin), judged by the committed document.
TEST(HLVWebViewEngineMessages, OnlyTheAppsOwnDocumentsHearTheBridge) {
  // The rule has to hold for both ways of serving the app; the app's own page is the one case that
  // differs between them.
  for (const bool scheme : {true, false}) {
    HostRig rig;
    rig.app.writeConfig((scheme ? preference("scheme", "app") : std::string()) +
                        preference("BridgeOrigins", "https://partner.example"));
    rig.start();
    // Query and fragment are included because they must not affect whether the document counts as
    // the app's own.
    const std::string own = scheme ? "app://localhost/index.html?x=1#top" : rig.fileURL("www/index.html");
    struct Case {
      std::string url;
      bool accepted;
    } cases[] = {
        {own, true},
        {"https://partner.example/page", true},
        {"https://PARTNER.example:443/", true},
        {"https://partner.example:8443/", false},
        {"https://evil.example/", false},
        {"http://127.0.0.1:8080/", false},
        {rig.fileURL("outside.html"), false},
        {rig.fileURL("www/../outside.html"), false},
        {"about:blank", false},
        {"data:text/html,x", false},
    };
    for (const auto& c : cases) {
      // Stands for the committed document. The engine has to judge it afresh for each case, so an
      // answer remembered from the one before would fail.
      rig.view().currentURL = c.url;
      EXPECT_EQ(rig.engine().mainDocumentIsBridgeOrigin(), c.accepted) << (scheme ? "scheme: " : "file: ") << c.url;
    }
  }
}

TEST(HLVWebViewEngineMessages, AFailedCommandIsLoggedWithItsBodyCut) {
  HostRig rig;
  rig.app.writeConfig("");
  rig.start();
  // "Nobody" is not a configured service, which is what makes these commands fail.
  const Json shortBody = Json::array({"cb", "Nobody", "act", Json::array({1, "two"})});
  const Json longBody = Json::array({"cb", "Nobody", "act", Json::array({std::string(2000, 'x')})});
  // An action whose arguments hold secrets (as a client certificate's passphrase).
  const Json secret = Json::array({"cb", "Nobody", "openSafe", Json::array({"buffer", "p12-bytes", "pass-phrase"})});
  struct Case {
    Json body;
    std::string logged;
  };
  // The cut counts characters of the dumped JSON, not of the argument: the first 1024 are kept and
  // "[...]" marks the rest. Hiding comes before logging, so the secret values do not appear even
  // in a short command.
  const std::vector<Case> cases = {
      {shortBody, "FAILED pluginJSON = [\"cb\",\"Nobody\",\"act\",[1,\"two\"]]"},
      {longBody, "FAILED pluginJSON = " + longBody.dump().substr(0, 1024) + "[...]"},
      {secret, "FAILED pluginJSON = [\"cb\",\"Nobody\",\"openSafe\",[\"buffer\",\"(hidden)\",\"(hidden)\"]]"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    rig.view().postMessage("halvane", c.body, true, rig.appOrigin());
    ASSERT_FALSE(log.lines().empty());
    // The command itself is the last line; other lines about the failure may come before it.
    EXPECT_EQ(log.lines().back(), c.logged);
  }
}

// --- Navigation progress --------------------------------------------------------------------

TEST(HLVWebViewEngineProgress, NavigationStartAndFinishArePostedWithTheWebView) {
  HostRig rig;
  rig.app.writeConfig("");
  rig.start();
  std::vector<std::pair<std::string, const void*>> seen;
  // Holds both observations until the end of the test, since dropping one would end its observer.
  std::vector<NotificationCenter::Observation> observations;
  for (const char* name : {kHLVPluginResetNotification, kHLVPageDidLoadNotification}) {
    observations.push_back(rig.center.addObserver(
        name, nullptr, [&](const Notification& n) { seen.emplace_back(n.name, n.sender); }));
  }
  auto& view = rig.view();
  // The test plays the web view's part here and calls the delegate in the order of a real load.
  view.navigationDelegate()->didStartProvisionalNavigation(view);
  view.navigationDelegate()->didFinishNavigation(view);
  // Compares the sender too: observers can use it to tell which web view the news is about. The
  // reset comes before the page-loaded notification.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, const void*>>{{kHLVPluginResetNotification, &view},
                                                                    {kHLVPageDidLoadNotification, &view}}));
}

TEST(HLVWebViewEngineProgress, AFailedLoadShowsTheErrorPageWhenThereIsOne) {
  const WebError error{"NSURLErrorDomain", -1009, "The Internet connection appears to be offline."};
  const std::string message = "Failed to load webpage with error: The Internet connection appears to be offline.";
  // The message as a query value: spaces become %20, while the colon is allowed in a query and
  // stays.
  const std::string encoded = "Failed%20to%20load%20webpage%20with%20error:%20The%20Internet%20connection%20appears%20"
                              "to%20be%20offline.";
  // A load can fail before or after its content begins to arrive. The two arrive through different
  // delegate calls and must end the same way.
  for (bool provisional : {false, true}) {
    for (bool withErrorPage : {false, true}) {
      SCOPED_TRACE(std::to_string(provisional) + std::to_string(withErrorPage));
      HostRig rig;
      // Written in both rounds, so it is the preference and not the file's presence that turns the
      // error page on.
      rig.app.write("www/error.html", "x");
      rig.app.writeConfig(withErrorPage ? preference("ErrorUrl", "error.html") : "");
      rig.start();
      auto& view = rig.view();
      LogCapture log;
      if (provisional) {
        view.navigationDelegate()->didFailProvisionalNavigation(view, error);
      } else {
        view.navigationDelegate()->didFailNavigation(view, error);
      }
      if (withErrorPage) {
        const std::string page = rig.fileURL("www/error.html") + "?error=" + encoded;
        EXPECT_EQ(log.lines(), (std::vector<std::string>{message, page}));
        // The error page goes out as a request, not as a file load, even though the app runs in
        // file mode.
        ASSERT_EQ(view.requests.size(), 1u);
        EXPECT_EQ(view.requests[0].url, page);
      } else {
        EXPECT_EQ(log.lines(), std::vector<std::string>{message});
        EXPECT_TRUE(view.requests.empty());
      }
    }
  }
}

TEST(HLVWebViewEngineProgress, AnEndedWebProcessIsAnsweredWithAReload) {
  HostRig rig;
  rig.app.writeConfig("");
  rig.start();
  // After its process has ended the view shows nothing, and a reload brings the page back.
  rig.view().navigationDelegate()->webContentProcessDidTerminate(rig.view());
  EXPECT_EQ(rig.view().reloadCount, 1);
}

// --- Resume ---------------------------------------------------------------------------------

TEST(HLVWebViewEngineResume, ReloadsAnEmptyPageOnReturnToTheForeground) {
  struct Case {
    std::string url;
    std::optional<std::string> title;
    std::string locationText;
    bool reloads;
  };
  // A missing title or about:blank means that the page was lost and is reloaded. An empty title is
  // still a title, and an empty URL with a title is left alone, though the log shows its location
  // as "(null)".
  const std::vector<Case> cases = {
      {"app://localhost/index.html", "Home", "app://localhost/index.html", false},
      {"app://localhost/index.html", "", "app://localhost/index.html", false},
      {"app://localhost/index.html", std::nullopt, "app://localhost/index.html", true},
      {"about:blank", "Blank", "about:blank", true},
      {"", "Untitled", "(null)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " / " + c.title.value_or("(none)"));
    HostRig rig;
    rig.app.writeConfig("");
    rig.start();
    auto& view = rig.view();
    view.currentURL = c.url;
    view.currentTitle = c.title;
    // Opened after start, so the start-up lines do not mix with those of the check.
    LogCapture log;
    rig.post(kAppWillEnterForegroundNotification);
    std::vector<std::string> engineLines;
    for (const auto& line : log.lines()) {
      // Keeps the engine's own lines; others may log on the same notification.
      if (line.rfind("HLVWebViewEngine", 0) == 0) engineLines.push_back(line);
    }
    std::vector<std::string> expected = {
        "HLVWebViewEngine shouldReloadWebView::",
        "HLVWebViewEngine shouldReloadWebView title: " + (c.title ? *c.title : std::string("(null)")),
        "HLVWebViewEngine shouldReloadWebView location: " + c.locationText,
        std::string("HLVWebViewEngine shouldReloadWebView reload: ") + (c.reloads ? "1" : "0"),
    };
    // Comes last because the decision is logged before it is carried out.
    if (c.reloads) expected.push_back("HLVWebViewEngine reloading!");
    EXPECT_EQ(engineLines, expected);
    EXPECT_EQ(view.reloadCount, c.reloads ? 1 : 0);
  }
}

// --- Windows and dialogs ---------------------------------------------------------------

TEST(HLVWebViewEngineWindows, NewWindowsFollowAllowNewWindows) {
  struct Case {
    bool allow;
    bool targetsMainFrame, hasTargetFrame;
    bool createsWindow, loadsInOpener;
  };
  // With new windows off, a target outside the main frame loads in the opener, so the link still
  // works. A navigation aimed at the main frame yields no window and no extra load under either
  // setting, as that frame carries it out itself.
  const std::vector<Case> cases = {
      {false, false, false, false, true},  // window.open
      {false, false, true, false, true},   // a sub frame target
      {false, true, true, false, false},   // the main frame: nothing
      {true, false, false, true, false},
      {true, true, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.allow) + std::to_string(c.targetsMainFrame) + std::to_string(c.hasTargetFrame));
    HostRig rig;
    rig.app.writeConfig(preference("AllowNewWindows", c.allow ? "true" : "false"));
    rig.start();
    auto& opener = rig.view();
    NavigationAction action = linkTo("https://example.com/popup");
    action.targetsMainFrame = c.targetsMainFrame;
    action.hasTargetFrame = c.hasTargetFrame;
    WebView* created = opener.uiDelegate()->createWebView(opener, opener.configuration, action);
    EXPECT_EQ(created != nullptr, c.createsWindow);
    // The factory's count includes the main view, hence 2 with a pop-up and 1 without.
    EXPECT_EQ(rig.factory.created.size(), c.createsWindow ? 2u : 1u);
    if (c.loadsInOpener) {
      ASSERT_EQ(opener.requests.size(), 1u);
      EXPECT_EQ(opener.requests[0].url, "https://example.com/popup");
    } else {
      EXPECT_TRUE(opener.requests.empty());
    }
    if (created) {
      // The pop-up shares the opener's delegates, so its dialogs and links follow the same rules
      // and it can open windows of its own.
      EXPECT_EQ(created->uiDelegate(), opener.uiDelegate());
      EXPECT_EQ(created->navigationDelegate(), opener.navigationDelegate());
      EXPECT_EQ(rig.engine().uiDelegate()->windowCount(), 1u);
      opener.uiDelegate()->webViewDidClose(opener);  // not a pop-up: ignored
      EXPECT_EQ(rig.engine().uiDelegate()->windowCount(), 1u);
      // Closing by the pop-up's own reference has to remove it from the count.
      opener.uiDelegate()->webViewDidClose(*created);
      EXPECT_EQ(rig.engine().uiDelegate()->windowCount(), 0u);
    }
  }
}

TEST(HLVWebViewEngineWindows, APopUpsPageIsAnsweredInItsOwnWindow) {
  HostRig rig;
  rig.app.writeConfig(preference("AllowNewWindows", "true") + feature("Probe", "EngineProbe"));
  rig.start();
  auto& opener = rig.view();
  // Opens a pop-up the way window.open does, with no target frame. The plain pointer does not own
  // the view, and the cast holds because the rig's factory makes fake views.
  const auto open = [&] {
    NavigationAction action = linkTo("app://localhost/p.html");  // window.open
    action.targetsMainFrame = action.hasTargetFrame = false;
    WebView* created = opener.uiDelegate()->createWebView(opener, opener.configuration, action);
    EXPECT_NE(created, nullptr);
    return static_cast<testing::FakeWebView*>(created);
  };
  testing::FakeWebView* first = open();
  // Two pop-ups and the opener make three possible receivers, so an answer sent to the newest or
  // the first window would be noticed.
  testing::FakeWebView* second = open();
  ASSERT_TRUE(first && second);
  // Looks for the id in quotes, so an id that merely begins with it, or still carries a window
  // tag, does not count.
  const auto answers = [](const testing::FakeWebView& view, const std::string& id) {
    return std::count_if(view.scripts.begin(), view.scripts.end(),
                         [&](const std::string& s) { return s.find("\"" + id + "\"") != std::string::npos; });
  };
  const auto send = [&](testing::FakeWebView& view, const std::string& id, const std::string& origin) {
    view.postMessage("halvane", Json::array({id, "Probe", "echo", Json::array({id})}), true, origin);
    // Without this, the plugin's answer could still be waiting when the scripts are counted.
    rig.main.runUntilIdle();
  };
  // The same id on three pages: each page gets its own answer, under the id it sent.
  opener.scripts.clear();
  // Sent in neither the order of opening nor its reverse, counting the opener, so answers cannot
  // match their pages just by sequence.
  send(*second, "Probe1", rig.appOrigin());
  send(*first, "Probe1", rig.appOrigin());
  send(opener, "Probe1", rig.appOrigin());
  EXPECT_EQ(answers(*first, "Probe1"), 1);
  EXPECT_EQ(answers(*second, "Probe1"), 1);
  EXPECT_EQ(answers(opener, "Probe1"), 1);
  // The sender rules are the main view's: a foreign origin is refused, in the pop-up.
  send(*first, "Probe2", "https://evil.example");
  ASSERT_EQ(answers(*first, "Probe2"), 1);
  EXPECT_NE(first->scripts.back().find("The bridge refuses this page's origin"), std::string::npos);
  // The refusal belongs to the page that asked; the opener must not hear of it.
  EXPECT_EQ(answers(opener, "Probe2"), 0);
  // A page cannot name a window in its own ids.
  for (const std::string forged : {"Probe3~1", "Probe3~2"}) send(opener, forged, rig.appOrigin());
  // Had the forged tag been obeyed, the pop-up would have received an answer under "Probe3", the
  // id with the tag split off. This is what the quotes in the search look for.
  EXPECT_EQ(answers(*first, "Probe3"), 0);
  EXPECT_EQ(answers(*second, "Probe3"), 0);
  // A closed window's answers are dropped, not sent to another page.
  const auto openerScripts = opener.scripts.size();
  auto* ui = rig.engine().uiDelegate();
  // Read while the window is open, so that it can still be addressed after it has closed.
  const uint64_t firstNumber = ui->windowNumber(*first);
  ui->webViewDidClose(*first);
  rig.engine().evaluateJavaScriptInWindow(firstNumber, "late()");
  // A number without a window must not fall back to the main view, where the answer could hit an
  // unrelated call with the same id.
  EXPECT_EQ(opener.scripts.size(), openerScripts);
  EXPECT_EQ(second->scripts.back().find("late()"), std::string::npos);
}

TEST(HLVWebViewEngineWindows, CallbackIdsSplitIntoThePagesIdAndItsWindow) {
  struct Case {
    std::string id, pageId;
    uint64_t window;
  };
  // The tag is the part after the last "~", so an id may contain that character itself: "a~b~12"
  // is "a~b" in window 12. Window 0 means no tag, so "~0" is left as part of the id. The same goes
  // for an empty or partly numeric ending and for a number too large for 64 bits, which must not
  // wrap to some real window.
  for (const auto& c : std::vector<Case>{{"File1", "File1", 0},
                                         {hlvTagCallbackId("File1", 3), "File1", 3},
                                         {"a~b~12", "a~b", 12},
                                         {"File1~0", "File1~0", 0},
                                         {"File1~", "File1~", 0},
                                         {"File1~3x", "File1~3x", 0},
                                         {"File1~99999999999999999999999", "File1~99999999999999999999999", 0}}) {
    SCOPED_TRACE(c.id);
    const auto [pageId, window] = hlvSplitCallbackId(c.id);
    EXPECT_EQ(pageId, c.pageId);
    EXPECT_EQ(window, c.window);
  }
}

TEST(HLVWebViewEngineDialogs, DialogsAreTitledWithTheDisplayNameAndAnswerThePage) {
  HostRig rig;
  // The display name is set because the dialogs take their title from it, not from the page.
  rig.app.writeInfoPlist("<key>CFBundleDisplayName</key><string>Kitchen Sink</string>");
  rig.app.writeConfig("");
  rig.start();
  auto& view = rig.view();
  WebViewUIDelegate* ui = view.uiDelegate();

  bool alerted = false;
  ui->runJavaScriptAlert(view, "Hello", [&] { alerted = true; });
  // The page's script waits until the callback runs, so an alert that was shown but not answered
  // would hang the page.
  EXPECT_TRUE(alerted);
  ASSERT_EQ(rig.dialogs.presented.size(), 1u);
  EXPECT_EQ(rig.dialogs.presented[0].title, "Kitchen Sink");
  EXPECT_EQ(rig.dialogs.presented[0].message, "Hello");
  EXPECT_EQ(rig.dialogs.presented[0].buttons, std::vector<std::string>{"OK"});
  // No text field, which sets an alert apart from a prompt with an empty default.
  EXPECT_EQ(rig.dialogs.presented[0].textFieldDefault, std::nullopt);

  struct ConfirmCase {
    int button;
    bool expected;
  };
  // The numbers are positions in the button list: 0 is OK and 1 is Cancel. -1 is an answer without
  // a button, which counts as a refusal.
  for (const auto& c : std::vector<ConfirmCase>{{0, true}, {1, false}, {-1, false}}) {
    SCOPED_TRACE(c.button);
    rig.dialogs.answers.push_back({c.button, ""});
    // Starts empty, so an answer that was not given differs from false.
    std::optional<bool> answer;
    // The second argument is true, the opposite of what the last two cases expect, so a false
    // there has to come from the dialog's answer.
    ui->runJavaScriptConfirm(view, "Sure?", Once<bool>([&](bool value) { answer = value; }, true));
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(rig.dialogs.presented.back().buttons, (std::vector<std::string>{"OK", "Cancel"}));
  }

  struct PromptCase {
    int button;
    std::string text;
    std::optional<std::string> expected;
  };
  // OK with an empty field gives an empty string, while Cancel gives no value even if text was
  // typed. JavaScript makes the same difference between "" and null.
  for (const auto& c : std::vector<PromptCase>{{0, "typed", "typed"}, {0, "", ""}, {1, "typed", std::nullopt},
                                               {-1, "", std::nullopt}}) {
    SCOPED_TRACE(std::to_string(c.button) + c.text);
    rig.dialogs.answers.push_back({c.button, c.text});
    bool answered = false;
    // "unset" is not among the expected values, and neither is "fallback", so neither the starting
    // value nor the default can pass for a real answer.
    std::optional<std::string> answer = "unset";
    ui->runJavaScriptTextInput(view, "Name?", "default name",
                               Once<std::optional<std::string>>(
                                   [&](std::optional<std::string> value) {
                                     answered = true;
                                     answer = std::move(value);
                                   },
                                   "fallback"));
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(rig.dialogs.presented.back().message, "Name?");
    EXPECT_EQ(rig.dialogs.presented.back().textFieldDefault, "default name");
    EXPECT_EQ(rig.dialogs.presented.back().buttons, (std::vector<std::string>{"OK", "Cancel"}));
  }
}

// --- Page action ------------------------------------------------------------------------------

TEST(HLVWebViewEngineActions, BackForwardGesturesFromTheFirstArgument) {
  struct Case {
    Json argument;
    bool expected;
  };
  // Booleans and numbers count by their value. The string "yes" and null turn the gestures off and
  // are not rejected.
  const std::vector<Case> cases = {{true, true}, {1, true}, {false, false}, {0, false}, {"yes", false}, {nullptr, false}};
  HostRig rig;
  // Makes the engine reachable as a service for pages, so its action can be called through the
  // bridge like a plugin's.
  rig.app.writeConfig(feature("WebViewEngine", "HLVWebViewEngine"));
  rig.start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument.dump());
    // Set to the opposite first. Otherwise a command that did nothing would pass whenever the old
    // value happened to match.
    rig.view().backForwardGestures = !c.expected;
    rig.view().postMessage("halvane", Json::array({"INVALID", "WebViewEngine", "allowsBackForwardNavigationGestures",
                                                   Json::array({c.argument})}),
                           true, rig.appOrigin());
    EXPECT_EQ(rig.view().backForwardGestures, c.expected);
    // The callback id INVALID says that the page expects no answer, so no script may be sent back.
    EXPECT_TRUE(rig.view().scripts.empty());
  }
}

}  // namespace
}  // namespace halvane
