// The navigation and intent filter, and the hand-off of URLs that other
// applications open this one with: classification, opening decisions per
// navigation type, log lines, intents opened in the system (through the fake
// opener) and the order in which opened URLs reach the page.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "HLVAllowList.h"
#include "HLVAppDelegate.h"
#include "HLVConfigParser.h"
#include "HLVHandleOpenURL.h"
#include "HLVIntentAndNavigationFilter.h"
#include "HLVViewController.h"
#include "Platform/testing/FakeSystemURLOpener.h"

namespace halvane {
namespace {

namespace fs = std::filesystem;
using testing::BridgeRig;
using testing::FakeSystemURLOpener;
using testing::LogCapture;
using Value = HLVIntentAndNavigationFilterValue;

// Follows a URL both ways across the edge of the application. Outward, a host built on a temporary
// config.xml creates the filter, which classifies a URL by its two lists, decides by navigation
// type and user gesture whether the system opens it, and answers whether the page may load it.
// Inward, the application delegate posts notifications, and a plugin turns the URL into a script
// for the page, holding it until the first page load. The configuration must be written before the
// filter is first requested, and the plugin must exist before a notification is posted.
constexpr const char* kFilterFeature =
    R"(<feature name="IntentAndNavigationFilter"><param name="ios-package" value="HLVIntentAndNavigationFilter"/></feature>)";

// The whole line is compared for equality, so a change to the filter's wording has to be repeated
// here.
std::string internalLine(const std::string& url) {
  return "ERROR Internal navigation rejected - <allow-navigation> not set for url='" + url + "'";
}
// In the hook table this line follows the internal one for refused link activations, while refused
// navigations of the other types tried there log the internal line alone.
std::string externalLine(const std::string& url) {
  return "ERROR External navigation rejected - <allow-intent> not set for url='" + url + "'";
}

// Used for trace text alone. The switch has no default, so a compiler can warn about a new
// enumerator; the final return covers a value outside the enumeration.
const char* typeName(NavigationType type) {
  switch (type) {
    case NavigationType::LinkActivated:
      return "link";
    case NavigationType::FormSubmitted:
      return "form";
    case NavigationType::BackForward:
      return "back-forward";
    case NavigationType::Reload:
      return "reload";
    case NavigationType::FormResubmitted:
      return "form-resubmit";
    case NavigationType::Other:
      return "other";
  }
  return "?";
}

// An app folder with a config.xml, and a host view controller reading it.
class FilterHost {
 public:
  // Order matters here: the file must exist before the settings are loaded, and the opener must be
  // registered before the host is created from the environment. The scheme is set last but still
  // ahead of the first filter() call, which is when the built-in entries are put together.
  explicit FilterHost(const std::string& configBody, std::optional<std::string> appScheme = std::nullopt) {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a mutable string.
    // Each host gets a folder of its own, and tests running side by side do not share a
    // config.xml.
    std::string pattern = (fs::temp_directory_path() / "hlv-filter-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    writeConfig(std::string("<?xml version='1.0' encoding='utf-8'?>\n<widget id=\"org.example.app\">") +
                kFilterFeature + configBody + "</widget>\n");
    bundle_ = std::make_shared<Bundle>(root_);
    HLVHostEnvironment environment{main_, pool_, center_, bundle_, SandboxPaths("org.example.app", root_ / "data")};
    // The opener is a member of this object, so the services get it without ownership. It is
    // declared before the host and therefore outlives it.
    environment.services->provideUnowned<SystemURLOpener>(opener);
    host = HLVViewController::create(environment);
    host->loadSettings();
    host->appScheme = std::move(appScheme);
  }
  ~FilterHost() {
    // The host is declared ahead of the dispatcher, runner and notification center, so by default
    // it would be destroyed after them. The explicit reset ends it while they still exist and
    // before its folder goes.
    host.reset();
    // The overload with an error code reports a failed removal without throwing, which matters
    // inside a destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // A copy would have the same folder, and the first destructor to run would delete it under the
  // other.
  FilterHost(const FilterHost&) = delete;
  FilterHost& operator=(const FilterHost&) = delete;

  // Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
  // the text is on disk before anything reads it again.
  void writeConfig(const std::string& text) { std::ofstream(root_ / "config.xml", std::ios::trunc) << text; }

  // The filter, created through its feature name the way the page reaches it.
  std::shared_ptr<HLVIntentAndNavigationFilter> filter() {
    // The result is null when there is no instance or it has another type, so callers assert on it
    // first. Errors from reading the configuration pass through to the caller.
    return std::dynamic_pointer_cast<HLVIntentAndNavigationFilter>(
        host->getCommandInstance("IntentAndNavigationFilter"));
  }

  FakeSystemURLOpener opener;
  std::shared_ptr<HLVViewController> host;

 private:
  fs::path root_;
  testing::FakeMainDispatcher main_;
  testing::ManualTaskRunner pool_;
  NotificationCenter center_;
  std::shared_ptr<Bundle> bundle_;
};

// --- Reading the lists ------------------------------------------------------------

TEST(HLVIntentAndNavigationFilter, SecondPassCollectsEntriesAfterTheBuiltInOnes) {
  // The preference that merely bears the name allow-intent and the element without an href must
  // add nothing, while the entry nested in the platform element must count.
  FilterHost app(R"(
      <allow-navigation href="https://*.example.com/*"/>
      <allow-intent href="tel:*"/>
      <preference name="allow-intent" value="ignored"/>
      <allow-navigation/>
      <platform name="ios"><allow-intent href="itms-apps:*"/></platform>
      <allow-navigation href="http://localhost:8080/*"/>)",
                 "app");
  auto filter = app.filter();
  ASSERT_NE(filter, nullptr);
  EXPECT_NE(filter->navigationHook(), nullptr);
  EXPECT_EQ(filter->allowNavigations(),
            (std::vector<std::string>{"file://", "app://", "https://*.example.com/*", "http://localhost:8080/*"}));
  EXPECT_EQ(filter->allowIntents(), (std::vector<std::string>{"tel:*", "itms-apps:*"}));
}

// Other plugins (the in-app browser's _system target) ask the host, which
// answers from its filter's allow-intent list.
TEST(HLVIntentAndNavigationFilter, TheHostAnswersWhetherAnIntentIsAllowed) {
  FilterHost app(R"(<allow-intent href="tel:*"/><allow-intent href="file:///shared/*"/>)");
  ASSERT_NE(app.filter(), nullptr);
  const HLVBridgeHost& host = *app.host;
  EXPECT_TRUE(host.allowsIntent("tel:123"));
  EXPECT_TRUE(host.allowsIntent("file:///shared/a.pdf"));
  EXPECT_FALSE(host.allowsIntent("file:///etc/passwd"));
  EXPECT_FALSE(host.allowsIntent("mailto:a@example.org"));
  // This host is asked without the test requesting its filter first, and its file has no
  // allow-intent entry, so the answer is no.
  FilterHost without("");
  EXPECT_FALSE(static_cast<const HLVBridgeHost&>(*without.host).allowsIntent("tel:123"));
}

TEST(HLVIntentAndNavigationFilter, WithoutAnAppSchemeOnlyFileURLsAreBuiltIn) {
  FilterHost app("");
  auto filter = app.filter();
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->allowNavigations(), std::vector<std::string>{"file://"});
  EXPECT_TRUE(filter->allowIntents().empty());
  EXPECT_EQ(filter->filterUrl("file:///app/www/index.html"), Value::NavigationAllowed);
  // The same URL is a navigation when the host has the scheme "app"; without one, no entry matches
  // it.
  EXPECT_EQ(filter->filterUrl("app://localhost/index.html"), Value::NoneAllowed);
}

TEST(HLVIntentAndNavigationFilter, AHostThatIsNotAViewControllerGivesOnlyFileURLs) {
  // The rig maps the feature name straight to the class and has no config.xml of its own. The
  // filter must cope with that and fall back to its one fixed entry.
  BridgeRig rig({{"IntentAndNavigationFilter", "HLVIntentAndNavigationFilter"}});
  auto filter = std::dynamic_pointer_cast<HLVIntentAndNavigationFilter>(
      rig.host->getCommandInstance("IntentAndNavigationFilter"));
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->allowNavigations(), std::vector<std::string>{"file://"});
  EXPECT_EQ(filter->filterUrl("file:///index.html"), Value::NavigationAllowed);
  EXPECT_EQ(filter->filterUrl("https://example.com/"), Value::NoneAllowed);
}

TEST(HLVIntentAndNavigationFilter, AMalformedFileOnTheSecondPassIsFatal) {
  FilterHost app("");
  app.writeConfig("<widget><allow-intent href='tel:*'>\n  <unclosed></widget>");
  try {
    app.filter();
    // Reached when no exception came; FAIL records the failure and leaves the test, so a silent
    // success is not possible.
    FAIL() << "no error";
  } catch (const HLVConfigParseError& error) {
    EXPECT_EQ(error.line(), 2);
    // The message is rebuilt from the error's own line and column, so the column is checked for
    // consistency without fixing its number.
    EXPECT_EQ(std::string(error.what()),
              "config.xml parse error line " + std::to_string(error.line()) + " col " + std::to_string(error.column()));
  }
}

// --- Classification ---------------------------------------------------------------

TEST(HLVIntentAndNavigationFilter, ClassifiesURLs) {
  struct Case {
    std::vector<std::string> navigations;
    std::vector<std::string> intents;
    std::string url;
    Value expected;
  };
  const std::vector<std::string> builtIn = {"file://", "app://"};
  const std::vector<Case> cases = {
      // Nothing configured: file and app-scheme URLs only.
      {builtIn, {}, "file:///data/www/index.html", Value::NavigationAllowed},
      {builtIn, {}, "FILE:///data/www/index.html", Value::NavigationAllowed},
      {builtIn, {}, "app://localhost/index.html", Value::NavigationAllowed},
      {builtIn, {}, "app://other-host/deep/path?q=1", Value::NavigationAllowed},
      {builtIn, {}, "https://example.com/", Value::NoneAllowed},
      {builtIn, {}, "tel:+15551234", Value::NoneAllowed},
      {builtIn, {}, "not a url", Value::NoneAllowed},
      // Intents by scheme; other schemes stay refused.
      {builtIn, {"tel:*"}, "tel:+15551234", Value::IntentAllowed},
      {builtIn, {"tel:*"}, "mailto:a@example.com", Value::NoneAllowed},
      {builtIn, {"https://*/*"}, "https://example.com/page", Value::IntentAllowed},
      // Navigation entries.
      {{"file://", "https://*.example.com/*"}, {}, "https://www.example.com/a", Value::NavigationAllowed},
      {{"file://", "https://*.example.com/*"}, {}, "https://example.com", Value::NavigationAllowed},
      {{"file://", "https://*.example.com/*"}, {}, "http://www.example.com/a", Value::NoneAllowed},
      {{"file://", "https://*.example.com/*"}, {}, "https://notexample.com/", Value::NoneAllowed},
      // Allowed by both: a navigation.
      {{"file://", "https://both.test/*"}, {"https://both.test/*"}, "https://both.test/x", Value::NavigationAllowed},
      {{"file://", "https://both.test/*"}, {"*"}, "https://both.test/x", Value::NavigationAllowed},
      {{"file://", "https://both.test/*"}, {"*"}, "https://elsewhere.test/x", Value::IntentAllowed},
      {{"*"}, {"*"}, "sms:123", Value::NavigationAllowed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const HLVAllowList navigations(c.navigations);
    const HLVAllowList intents(c.intents);
    LogCapture log;  // neither list logs a rejection
    // Both lists have the same type, so swapping them would still compile. The elsewhere.test row
    // would notice: with "*" taken as the navigation list it would come out as a navigation
    // instead of an intent.
    EXPECT_EQ(HLVIntentAndNavigationFilter::filterUrl(c.url, intents, navigations), c.expected);
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("allowList rejection"), std::string::npos) << line;
  }
}

// --- Opening decision -------------------------------------------------------------

TEST(HLVIntentAndNavigationFilter, OpeningDecisionByNavigationType) {
  struct Case {
    NavigationType type;
    std::string mainDocumentURL;
    bool expected;
  };
  const std::string url = "tel:+15551234";
  // A link opens whatever the main document is. Type Other opens just when the main document's
  // text equals the request's URL, character for character: "TEL:" against "tel:" already counts
  // as a different document. The form, history and reload types are refused even though their main
  // document matches.
  const std::vector<Case> cases = {
      {NavigationType::LinkActivated, url, true},
      {NavigationType::LinkActivated, "app://localhost/index.html", true},
      {NavigationType::LinkActivated, "", true},
      {NavigationType::Other, url, true},                            // top-level (script redirect)
      {NavigationType::Other, "app://localhost/index.html", false},  // a frame of the page
      {NavigationType::Other, "", false},                            // unknown main document
      {NavigationType::Other, "TEL:+15551234", false},               // another text
      {NavigationType::FormSubmitted, url, false},
      {NavigationType::BackForward, url, false},
      {NavigationType::Reload, url, false},
      {NavigationType::FormResubmitted, url, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(typeName(c.type)) + " main=" + c.mainDocumentURL);
    URLRequest request{url};
    request.mainDocumentURL = c.mainDocumentURL;
    // The same request is judged twice with just this flag changed, so a row that expects true
    // shows that the gesture is required in addition to the type.
    request.userGesture = true;
    EXPECT_EQ(HLVIntentAndNavigationFilter::shouldOpenURLRequest(request, c.type), c.expected);
    // Without a person's action nothing goes to another application: a
    // frame's navigation can look top-level (<iframe src="tel:...">).
    request.userGesture = false;
    EXPECT_FALSE(HLVIntentAndNavigationFilter::shouldOpenURLRequest(request, c.type));
  }
}

// --- The navigation hook: answer, intents opened, log lines ------------------------

TEST(HLVIntentAndNavigationFilter, NavigationHookDecisions) {
  // The answer tells whether the web view may load the URL itself. Opened URLs and log lines are
  // compared as whole lists, so an extra entry fails a row just as a missing one does.
  struct Case {
    std::string config;
    std::string url;
    NavigationType type;
    std::string mainDocumentURL;  // "=" stands for the URL itself
    bool answer;
    std::vector<std::string> opened;
    std::vector<std::string> logLines;
  };
  const std::string page = "app://localhost/index.html";
  const std::string https = "https://example.com/";
  const std::string tel = "tel:+15551234";
  const std::string telIntent = R"(<allow-intent href="tel:*"/>)";
  // The tel: rows give the path: the URL matches the intent list, so the answer is false in each
  // of them, and the type alone decides whether the opener is called. A form submission to tel: is
  // therefore dropped without a log line, because the URL was allowed as an intent. Lines appear
  // when neither list matches.
  const std::vector<Case> cases = {
      // Nothing configured.
      {"", "file:///www/other.html", NavigationType::LinkActivated, "=", true, {}, {}},
      {"", "app://localhost/other.html", NavigationType::LinkActivated, "=", true, {}, {}},
      {"", "app://localhost/frame.html", NavigationType::Other, page, true, {}, {}},
      {"", https, NavigationType::LinkActivated, "=", false, {}, {internalLine(https), externalLine(https)}},
      {"", https, NavigationType::Other, "=", false, {}, {internalLine(https)}},
      {"", https, NavigationType::FormSubmitted, "=", false, {}, {internalLine(https)}},
      // A tel: intent.
      {telIntent, tel, NavigationType::LinkActivated, page, false, {tel}, {}},
      {telIntent, tel, NavigationType::FormSubmitted, "=", false, {}, {}},
      {telIntent, tel, NavigationType::Other, "=", false, {tel}, {}},
      {telIntent, tel, NavigationType::Other, page, false, {}, {}},
      {telIntent, tel, NavigationType::BackForward, "=", false, {}, {}},
      {telIntent, tel, NavigationType::Reload, "=", false, {}, {}},
      {telIntent, tel, NavigationType::FormResubmitted, "=", false, {}, {}},
      {telIntent,
       "mailto:a@example.com",
       NavigationType::LinkActivated,
       page,
       false,
       {},
       {internalLine("mailto:a@example.com"), externalLine("mailto:a@example.com")}},
      // Allowed by both lists: navigated to, not opened.
      {R"(<allow-navigation href="https://example.com/*"/><allow-intent href="https://example.com/*"/>)",
       https,
       NavigationType::LinkActivated,
       "=",
       true,
       {},
       {}},
      // An intent for every other URL.
      {R"(<allow-intent href="*"/>)",
       "https://elsewhere.test/a?b=1",
       NavigationType::LinkActivated,
       page,
       false,
       {"https://elsewhere.test/a?b=1"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config + " " + c.url + " " + typeName(c.type));
    // A new host for each row is needed because the lists are read when the filter is created and
    // the opener keeps adding to one list of URLs.
    FilterHost app(c.config, "app");
    auto filter = app.filter();
    ASSERT_NE(filter, nullptr);
    URLRequest request{c.url};
    request.mainDocumentURL = c.mainDocumentURL == "=" ? c.url : c.mainDocumentURL;
    request.userGesture = true;
    // Capture starts after the host and filter are set up, so lines logged while the configuration
    // loads stay out of the comparison.
    LogCapture log;
    // The hook classifies with the filter's own lists and finds the opener through the host's
    // services, so this call covers the whole path from config.xml to the opener.
    EXPECT_EQ(filter->navigationHook()->shouldOverrideLoadWithRequest(request, c.type), c.answer);
    EXPECT_EQ(app.opener.openedURLs, c.opened);
    EXPECT_EQ(log.lines(), c.logLines);
  }
}

TEST(HLVIntentAndNavigationFilter, AnIntentThatTheSystemCannotOpenStillKeepsThePage) {
  // Given an empty set, this opener stands for a system in which no application takes the URL.
  FakeSystemURLOpener noHandler(std::set<std::string>{});
  URLRequest request{"tel:1"};
  request.mainDocumentURL = "app://localhost/index.html";
  request.userGesture = true;
  LogCapture log;
  // The static form takes the classification and the opener as arguments, so neither a host nor a
  // configuration is needed.
  EXPECT_FALSE(HLVIntentAndNavigationFilter::shouldOverrideLoadWithRequest(request, NavigationType::LinkActivated,
                                                                           Value::IntentAllowed, &noHandler));
  // The fake notes the request even though it cannot be served, which shows that the attempt was
  // made. The page stays either way, because the answer for an intent does not depend on the
  // outcome.
  EXPECT_EQ(noHandler.openedURLs, std::vector<std::string>{"tel:1"});
  EXPECT_TRUE(log.lines().empty());
  // Without an opener nothing is opened, and the page still stays.
  EXPECT_FALSE(HLVIntentAndNavigationFilter::shouldOverrideLoadWithRequest(request, NavigationType::LinkActivated,
                                                                           Value::IntentAllowed, nullptr));
}

// --- Open-URL hand-off: application side --------------------------------------------

struct PostedNotification {
  // Holds its own copy of the name and object, so a test can read them after the observer has
  // returned.
  std::string name;
  const void* sender;
  Json object;
};

// Listens to both open-URL notifications from any sender and appends them to one list, so their
// relative order can be checked. It has to exist before the delegate is called, since it sees just
// what is posted afterwards.
class OpenURLRecorder {
 public:
  explicit OpenURLRecorder(NotificationCenter& center) {
    for (const char* name :
         {kHLVPluginHandleOpenURLNotification, kHLVPluginHandleOpenURLWithAppSourceAndAnnotationNotification}) {
      // The callback captures this, so the recorder must stay at its address for as long as the
      // observations are held.
      observations_.push_back(center.addObserver(name, nullptr, [this](const Notification& n) {
        posted.push_back({n.name, n.sender, n.object});
      }));
    }
  }
  std::vector<PostedNotification> posted;

 private:
  // Declared after the list the callbacks write to, so it is released before that list is
  // destroyed.
  std::vector<NotificationCenter::Observation> observations_;
};

TEST(HLVAppDelegate, OpenURLPostsBothNotificationsInOrder) {
  struct Case {
    Json options;
    Json expectedInfo;
  };
  const std::string url = "myapp://open/item?id=7";
  // Null options behave like an empty object. Just the source application and the annotation are
  // carried over, and a key such as "unrelated" is dropped; an absent option leaves no key behind.
  const std::vector<Case> cases = {
      {Json::object(), Json{{"url", url}}},
      {nullptr, Json{{"url", url}}},
      {Json{{"sourceApplication", "org.example.other"}},
       Json{{"url", url}, {"sourceApplication", "org.example.other"}}},
      {Json{{"annotation", Json{{"k", 1}}}, {"sourceApplication", "src"}, {"unrelated", true}},
       Json{{"url", url}, {"sourceApplication", "src"}, {"annotation", Json{{"k", 1}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.dump());
    BridgeRig rig;
    OpenURLRecorder recorder(rig.center);
    // The null stands in the place of the bundle, which opening a URL does not need.
    HLVHostEnvironment environment{rig.main, rig.pool, rig.center, nullptr,
                                   SandboxPaths("test", fs::temp_directory_path())};
    HLVAppDelegate delegate(environment);
    EXPECT_TRUE(delegate.applicationOpenURL(url, c.options));
    // An assertion and not an expectation, because the lines below index both elements.
    ASSERT_EQ(recorder.posted.size(), 2u);
    EXPECT_EQ(recorder.posted[0].name, kHLVPluginHandleOpenURLNotification);
    // The first notification carries the bare URL as a JSON string, the second an object with the
    // URL under "url". Observers of one cannot read the other's form.
    EXPECT_EQ(recorder.posted[0].object, Json(url));
    EXPECT_EQ(recorder.posted[1].name, kHLVPluginHandleOpenURLWithAppSourceAndAnnotationNotification);
    EXPECT_EQ(recorder.posted[1].object, c.expectedInfo);
  }
}

TEST(HLVAppDelegate, OpenURLWithoutAURLPostsNothing) {
  BridgeRig rig;
  OpenURLRecorder recorder(rig.center);
  HLVHostEnvironment environment{rig.main, rig.pool, rig.center, nullptr,
                                 SandboxPaths("test", fs::temp_directory_path())};
  HLVAppDelegate delegate(environment);
  // The source application is given on purpose: without a URL it is not enough to cause even the
  // second notification.
  EXPECT_FALSE(delegate.applicationOpenURL("", Json{{"sourceApplication", "src"}}));
  EXPECT_TRUE(recorder.posted.empty());
}

TEST(HLVAppDelegate, PluginsReachTheLiveApplicationDelegate) {
  BridgeRig rig;
  HLVHostEnvironment environment{rig.main, rig.pool, rig.center, nullptr,
                                 SandboxPaths("test", fs::temp_directory_path())};
  // This plugin is made without a host, so the delegate it reports must come from state that the
  // delegates themselves keep up to date.
  HLVPlugin plugin;
  EXPECT_EQ(plugin.appDelegate(), nullptr);
  {
    HLVAppDelegate first(environment);
    EXPECT_EQ(plugin.appDelegate(), &first);
    {
      // Delegates nest: the newest one answers, and when it goes the previous one answers again
      // instead of null.
      HLVAppDelegate second(environment);
      EXPECT_EQ(plugin.appDelegate(), &second);
    }
    EXPECT_EQ(plugin.appDelegate(), &first);
  }
  EXPECT_EQ(plugin.appDelegate(), nullptr);
}

// --- Open-URL hand-off: page side ------------------------------------------------

std::string expectedScript(const std::string& inside) {
  return "document.addEventListener('deviceready',function(){if (typeof handleOpenURL === 'function') { "
         "handleOpenURL(\"" +
         inside + "\");}});";
}

TEST(HLVHandleOpenURL, ScriptCarriesTheURLAsAStringLiteral) {
  struct Case {
    std::string url;
    std::string inside;  // what stands between the double quotes
  };
  // The backslash row shows why both characters are escaped: input \" becomes \\\", while escaping
  // the quote alone would give \\" and end the literal early. Line breaks and U+2028 or U+2029 are
  // escaped because they can end a line inside a JavaScript string, and the "<" of an end tag
  // because an HTML parser would close the script there. Percent escapes and other non-ASCII
  // letters pass unchanged.
  const std::vector<Case> cases = {
      {"myapp://open/item?id=7&x=%22y%22#top", "myapp://open/item?id=7&x=%22y%22#top"},
      {"myapp://host/ünïcode", "myapp://host/ünïcode"},
      {"myapp://a\"b", "myapp://a\\\"b"},
      {"myapp://a\\\");alert(1);//", "myapp://a\\\\\\\");alert(1);//"},
      {"myapp://line\nbreak\r", "myapp://line\\nbreak\\r"},
      {"myapp://sep\u2028arator\u2029", "myapp://sep\\u2028arator\\u2029"},
      {"myapp://</script>", "myapp://\\x3C/script>"},
      {"myapp://it's", "myapp://it\\'s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(HLVHandleOpenURL::scriptForURL(c.url), expectedScript(c.inside));
  }
}

// Plays both sides around one plugin: it posts the notifications that the application and the web
// view would post, then reads the scripts the engine was given. The engine is not asynchronous, so
// a test can look at the scripts right after a post.
class HandleOpenURLTest : public ::testing::Test {
 protected:
  HandleOpenURLTest() : rig_({{"HandleOpenURL", "HLVHandleOpenURL"}}, /*asyncEngine=*/false) {}
  void SetUp() override {
    // The plugin has to be created before the first post, because a notification reaches just the
    // observers registered at that moment.
    plugin_ = std::dynamic_pointer_cast<HLVHandleOpenURL>(rig_.host->getCommandInstance("HandleOpenURL"));
    ASSERT_NE(plugin_, nullptr);
    EXPECT_EQ(plugin_->navigationHook(), nullptr);
  }
  void openURL(const Json& url) { rig_.center.post(kHLVPluginHandleOpenURLNotification, nullptr, url); }
  // The sender is the engine's own web view, so the notification reads as a load of this plugin's
  // page.
  void pageDidLoad() { rig_.center.post(kHLVPageDidLoadNotification, rig_.engine().engineWebView()); }
  // Returns a reference to the engine's list, so each call shows the scripts run up to then.
  std::vector<std::string>& scripts() { return rig_.engine().scripts; }

  // Declared before the plugin pointer, so the fixture lets go of the plugin while the
  // notification center still exists.
  BridgeRig rig_;
  std::shared_ptr<HLVHandleOpenURL> plugin_;
};

TEST_F(HandleOpenURLTest, AURLOpenedBeforeTheFirstPageLoadReachesThePageRightAfterIt) {
  openURL("myapp://early");
  EXPECT_TRUE(scripts().empty());
  // No page is there to run a script yet, so the URL is held. Delivery empties the slot, and that
  // is why the second load below adds nothing.
  EXPECT_EQ(plugin_->waitingURL(), "myapp://early");
  pageDidLoad();
  EXPECT_EQ(scripts(), std::vector<std::string>{expectedScript("myapp://early")});
  EXPECT_EQ(plugin_->waitingURL(), std::nullopt);
  pageDidLoad();  // a later page load does not repeat it
  EXPECT_EQ(scripts().size(), 1u);
}

TEST_F(HandleOpenURLTest, AURLOpenedAfterThePageLoadReachesItAtOnce) {
  // A load with nothing waiting runs no script, but it changes the plugin's state: from here on a
  // URL goes straight to the page and the slot stays empty.
  pageDidLoad();
  EXPECT_TRUE(scripts().empty());
  openURL("myapp://later");
  EXPECT_EQ(scripts(), std::vector<std::string>{expectedScript("myapp://later")});
  openURL("myapp://again");
  EXPECT_EQ(scripts(), (std::vector<std::string>{expectedScript("myapp://later"), expectedScript("myapp://again")}));
  EXPECT_EQ(plugin_->waitingURL(), std::nullopt);
}

TEST_F(HandleOpenURLTest, OfTwoURLsOpenedBeforeTheFirstPageLoadOnlyTheSecondReachesThePage) {
  openURL("myapp://first");
  // There is one slot and no queue, so the second URL replaces the first.
  openURL("myapp://second");
  EXPECT_TRUE(scripts().empty());
  pageDidLoad();
  EXPECT_EQ(scripts(), std::vector<std::string>{expectedScript("myapp://second")});
}

TEST_F(HandleOpenURLTest, NotificationsWithoutAURLTextAreIgnored) {
  openURL("myapp://kept");
  // Null, an object and an empty string are tried after a good URL, so the test would also notice
  // if one of them cleared or replaced the waiting one.
  openURL(nullptr);
  openURL(Json{{"url", "myapp://dictionary"}});
  openURL("");
  pageDidLoad();
  EXPECT_EQ(scripts(), std::vector<std::string>{expectedScript("myapp://kept")});
}

TEST_F(HandleOpenURLTest, AURLFromTheApplicationDelegateReachesThePage) {
  HLVHostEnvironment environment{rig_.main, rig_.pool, rig_.center, nullptr,
                                 SandboxPaths("test", fs::temp_directory_path())};
  HLVAppDelegate delegate(environment);
  // The delegate posts two notifications for this URL, yet a single script is expected below, so
  // the plugin must act on just one of them.
  ASSERT_TRUE(delegate.applicationOpenURL("myapp://from-delegate", Json{{"sourceApplication", "src"}}));
  pageDidLoad();
  EXPECT_EQ(scripts(), std::vector<std::string>{expectedScript("myapp://from-delegate")});
}

TEST_F(HandleOpenURLTest, ADisposedOrDestroyedPluginNoLongerListens) {
  // Both references have to go, the registry's here and the fixture's next, before the plugin is
  // destroyed. Its observers must go with it, or the posts below would call into a plugin that no
  // longer exists.
  rig_.host->registry.disposeAll();
  plugin_.reset();  // the registry held the only other reference
  EXPECT_EQ(rig_.center.observerCount(kHLVPluginHandleOpenURLNotification), 0u);
  EXPECT_EQ(rig_.center.observerCount(kHLVPageDidLoadNotification), 0u);
  openURL("myapp://nobody");
  pageDidLoad();
  EXPECT_TRUE(scripts().empty());
}

}  // namespace
}  // namespace halvane
