// The host view controller on the platform fakes: start page and error
// page, configuration file lookup, orientations, the launch view, the plugin
// registry, lifecycle document events, memory warnings, termination and
// tear-down.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <functional>
#include <regex>

#include "HLVCommandQueue.h"
#include "HLVPluginClassRegistry.h"
#include "HLVTimer.h"
#include "HostTestSupport.h"

namespace halvane {
namespace {

namespace fs = std::filesystem;
using testing::evalJsWrapped;
using testing::feature;
using testing::HostRig;
using testing::LogCapture;
using testing::preference;

// A plugin the tests look into: it can claim a pending operation, runs a
// test's function as its action "run", and writes its disposal to a journal.
class HostProbe : public HLVPlugin {
 public:
  // Calls whatever function the current test has put in onRun, and does nothing when none is set,
  // so the plugin can be loaded by tests that send it no command.
  void run(const HLVInvokedUrlCommand&) {
    if (onRun) onRun();
  }
  // Writes the journal entry before handing over to the base class, so the entry stands where
  // disposal begins. With no journal set only the base disposal runs.
  void dispose() override {
    if (journal) journal->push_back("dispose HostProbe");
    HLVPlugin::dispose();
  }
  // Static, since the host creates the plugin and a test may have no instance when it sets this
  // up. The function captures a test's locals by reference, so it must be reset before they go out
  // of scope.
  static inline std::function<void()> onRun;
  // Pointed at the rig's own journal, so the disposal lands in one sequence with the web view's
  // and window's entries and their order can be compared. The test that sets it also sets it back
  // to nullptr, as it outlives the rig.
  static inline testing::Journal journal;
};
// The action name "run" is the one the lifecycle test puts into its command batch; it leads to
// HostProbe::run and from there to onRun.
HLV_REGISTER_PLUGIN(HostProbe, {{"run", &HostProbe::run}});

// Has no actions. It gives the startup test a second class to create, so that the order of two
// plugins can be told apart.
class HostSecondProbe : public HLVPlugin {};
HLV_REGISTER_PLUGIN(HostSecondProbe, {});

// Engines for the engine choice: one that refuses every request, one that
// takes them.
class RefusingEngine : public HLVWebViewEngine {
 public:
  // Turning down every request makes the host give up this engine and use the default one, which
  // EngineChoice checks by class name and by registered name.
  bool canLoadRequest(const HLVURLRequest&) override { return false; }
};
HLV_REGISTER_PLUGIN(RefusingEngine, {});

class AcceptingEngine : public HLVWebViewEngine {};
HLV_REGISTER_PLUGIN(AcceptingEngine, {});

// A host that hands the engine a ready configuration.
class ConfiguredHost : public HLVViewController {
 public:
  explicit ConfiguredHost(const HLVHostEnvironment& environment) : HLVViewController(environment) {}
  // Builds a new configuration on every call. Inline playback is set to true because the host's
  // preferences, silent about it in the test, are expected to turn it back to false; a value of
  // false here would prove nothing.
  std::shared_ptr<WebViewConfiguration> configuration() override {
    auto configuration = std::make_shared<WebViewConfiguration>();
    configuration->applicationNameForUserAgent = "Host/2";
    configuration->allowsInlineMediaPlayback = true;
    return configuration;
  }
};

// --- Start page ----------------------------------------------------------------------

TEST(HLVViewControllerStartPage, LoadsTheStartPageOrTheErrorPage) {
  // One row is one configuration and the single kind of load it must cause. The two expectation
  // fields left empty are checked too, so a page loaded twice by different routes fails the row.
  struct Case {
    std::string name;
    std::string config;
    std::vector<std::string> extraFiles;  // below the app folder
    // Exactly one of these is expected: a file load (relative to the app
    // folder, with query and fragment), a plain request, or inline HTML.
    std::string fileLoad;
    std::string request;  // "@" stands for the app folder's file URL
    std::string html;
  };
  // The message names the page together with its web folder, www/missing.html, although the
  // configuration says just missing.html.
  const std::string missingMessage = "ERROR: Start Page at 'www/missing.html' was not found.";
  // The same message as it appears in the error page's query: spaces become %20, while the colon,
  // the slash and the apostrophes stay as they are.
  const std::string encodedMessage = "ERROR:%20Start%20Page%20at%20'www/missing.html'%20was%20not%20found.";
  // Where an error page is loaded, its whole query is replaced: page?lang=en becomes
  // page?error=..., and lang is gone. If the error page is itself a file that does not exist, the
  // message is shown as inline HTML, just as with no error page set.
  const std::vector<Case> cases = {
      {"default", "", {}, "www/index.html", "", ""},
      {"query and fragment kept", R"(<content src="index.html?x=1#top"/>)", {}, "www/index.html?x=1#top", "", ""},
      {"fragment only", R"(<content src="index.html#top"/>)", {}, "www/index.html#top", "", ""},
      {"sub folder with a space", R"(<content src="pages/my%20page.html"/>)", {"www/pages/my page.html"},
       "www/pages/my page.html", "", ""},
      {"absolute URL used unchanged", R"(<content src="https://example.com/start?a=1#b"/>)", {},
       "", "https://example.com/start?a=1#b", ""},
      {"missing, no error page", R"(<content src="missing.html"/>)", {}, "", "",
       "<html><body> " + missingMessage + " </body></html>"},
      {"missing, error page of the web folder",
       R"(<content src="missing.html"/>)" + preference("ErrorUrl", "error.html"), {"www/error.html"},
       "www/error.html?error=" + encodedMessage, "", ""},
      {"missing, error page with its own query replaced",
       R"(<content src="missing.html"/>)" + preference("ErrorUrl", "https://errors.example/page?lang=en"), {},
       "", "https://errors.example/page?error=" + encodedMessage, ""},
      {"missing, error page missing too",
       R"(<content src="missing.html"/>)" + preference("ErrorUrl", "nothere.html"), {}, "", "",
       "<html><body> " + missingMessage + " </body></html>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostRig rig;
    rig.app.writeConfig(c.config);
    for (const auto& file : c.extraFiles) rig.app.write(file, "x");
    // Capturing begins before start(), because the missing page is reported while the host loads.
    LogCapture log;
    rig.start();
    auto& view = rig.view();
    if (!c.fileLoad.empty()) {
      ASSERT_EQ(view.fileLoads.size(), 1u);
      EXPECT_EQ(view.fileLoads[0].first, rig.fileURL(c.fileLoad));
      // Cuts off query and fragment to get the folder expected as the second part of the load. For
      // www/index.html?x=1#top that is www; for www/pages/my page.html it is www/pages, the page's
      // own folder and not the web folder.
      const std::string path = c.fileLoad.substr(0, c.fileLoad.find_first_of("?#"));
      EXPECT_EQ(view.fileLoads[0].second, rig.fileURL(fs::path(path).parent_path().string()));
    } else {
      EXPECT_TRUE(view.fileLoads.empty());
    }
    if (!c.request.empty()) {
      ASSERT_EQ(view.requests.size(), 1u);
      EXPECT_EQ(view.requests[0].url, c.request);
    } else {
      EXPECT_TRUE(view.requests.empty());
    }
    if (!c.html.empty()) {
      ASSERT_EQ(view.htmlLoads.size(), 1u);
      EXPECT_EQ(view.htmlLoads[0].first, c.html);
      EXPECT_EQ(view.htmlLoads[0].second, std::nullopt);
    } else {
      EXPECT_TRUE(view.htmlLoads.empty());
    }
    // A missing start page is logged, and so is the error page loaded instead.
    const bool missing = c.config.find("missing.html") != std::string::npos;
    // The log line about the error page carries the message with %20 in place of spaces, so it
    // does not match the plain text and the count stays at 1.
    EXPECT_EQ(log.count(missingMessage), missing ? 1u : 0u);
    // Rows that end in inline HTML have no error page address to look for, so they are left out
    // here.
    if (missing && c.html.empty()) {
      // A row expects either a file load or a request. The file load is relative to the app folder
      // and has to be made a full URL before it can be found in the log.
      const std::string errorPage = c.fileLoad.empty() ? c.request : rig.fileURL(c.fileLoad);
      EXPECT_EQ(log.count(errorPage), 1u) << errorPage;
    }
  }
}

TEST(HLVViewControllerStartPage, AWebFolderThatIsAURLOrABundle) {
  {
    HostRig rig;
    rig.app.writeConfig(R"(<content src="start.html?x=1"/>)");
    // create() comes before start() so that the folder name is in place when the start page is
    // resolved. With a URL as the folder, the page is joined to it by a slash, keeps its query,
    // and goes out as a plain request instead of a file load.
    rig.create().setWwwFolderName("https://cdn.example/app");
    rig.start();
    ASSERT_EQ(rig.view().requests.size(), 1u);
    EXPECT_EQ(rig.view().requests[0].url, "https://cdn.example/app/start.html?x=1");
  }
  {
    HostRig rig;
    rig.app.writeConfig("");
    // The page lies in Web.bundle, directly in the app folder. The expected URL has no www in it,
    // so a bundle name takes the place of the web folder and is not looked up inside it.
    rig.app.write("Web.bundle/index.html", "x");
    rig.create().setWwwFolderName("Web.bundle");
    rig.start();
    ASSERT_EQ(rig.view().fileLoads.size(), 1u);
    EXPECT_EQ(rig.view().fileLoads[0].first, rig.fileURL("Web.bundle/index.html"));
  }
}

TEST(HLVViewControllerStartPage, StartPageRequestHasATwentySecondTimeOut) {
  HostRig rig;
  // A remote start page is used because it arrives as a request, which records a time-out; the
  // recorded file loads are pairs of URLs without one.
  rig.app.writeConfig(R"(<content src="https://example.com/"/>)");
  rig.start();
  ASSERT_EQ(rig.view().requests.size(), 1u);
  EXPECT_EQ(rig.view().requests[0].timeoutInterval, 20);
}

TEST(HLVViewControllerStartPage, TheStartPageTimeOutPreferenceSetsTheRequestsTimeOut) {
  // Not positive or not a number: the default stays.
  const std::pair<const char*, double> cases[] = {{"1.5", 1.5}, {"90", 90}, {"0", 20}, {"-3", 20}, {"soon", 20}};
  // The expected numbers are all exactly representable as doubles, so they can be compared with
  // EXPECT_EQ. The value 1.5 also shows that fractions of a second are kept.
  for (const auto& [value, expected] : cases) {
    HostRig rig;
    rig.app.writeConfig(R"(<content src="https://example.com/"/>)" + preference("StartPageTimeout", value));
    rig.start();
    ASSERT_EQ(rig.view().requests.size(), 1u) << value;
    EXPECT_EQ(rig.view().requests[0].timeoutInterval, expected) << value;
  }
}

TEST(HLVViewControllerStartPage, AStartPageSetBeforeLoadingWinsOverTheFile) {
  HostRig rig;
  rig.app.writeConfig(R"(<content src="index.html"/>)");
  rig.app.write("www/other.html", "x");
  // Set between create() and start(), when the host exists but has not read its configuration. The
  // file other.html is written first, since a start page that cannot be found would lead to the
  // error page instead.
  rig.create().startPage = "other.html";
  rig.start();
  EXPECT_EQ(rig.host->startPage, "other.html");
  ASSERT_EQ(rig.view().fileLoads.size(), 1u);
  EXPECT_EQ(rig.view().fileLoads[0].first, rig.fileURL("www/other.html"));
}

// --- Configuration file ------------------------------------------------------------

TEST(HLVViewControllerConfig, MissingConfigurationIsAStartupErrorWithTheExactMessage) {
  // The rows hold functions instead of plain strings because the last one needs the rig's
  // temporary folder, whose path is known only once the rig has been made.
  struct Case {
    std::string name;
    std::function<void(HostRig&)> arrange;
    std::function<std::string(HostRig&)> message;
  };
  // A bare file name is looked up in the bundle and reported by name. An absolute path is used as
  // it stands and gets a different message, with the full path and a hint at the conversion tool.
  const std::vector<Case> cases = {
      {"no config.xml", [](HostRig&) {}, [](HostRig&) { return std::string("ERROR: config.xml not found in the main bundle!"); }},
      {"named file not in the bundle", [](HostRig& rig) { rig.host->configFile = "custom.xml"; },
       [](HostRig&) { return std::string("ERROR: custom.xml not found in the main bundle!"); }},
      {"absolute path that does not exist",
       [](HostRig& rig) { rig.host->configFile = (rig.app.root() / "nowhere" / "config.xml").string(); },
       [](HostRig& rig) {
         return "ERROR: " + (rig.app.root() / "nowhere" / "config.xml").string() +
                " does not exist. Please run halvane-ios/bin/halvane_plist_to_config_xml path/to/project.";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostRig rig;
    rig.create();
    c.arrange(rig);
    try {
      // Called directly on the host made above, so that the change made by arrange is in place
      // when the configuration is looked up and the error comes straight to this try block.
      rig.host->viewDidLoad();
      // FAIL leaves the whole test function, so the remaining rows are not run once one of them
      // raises no error.
      FAIL() << "no error";
    } catch (const HLVStartupError& error) {
      EXPECT_EQ(std::string(error.what()), c.message(rig));
    }
  }
}

TEST(HLVViewControllerConfig, AnAbsoluteConfigurationPathOutsideTheBundleIsRead) {
  HostRig rig;
  const fs::path elsewhere = rig.app.root() / "elsewhere.xml";
  // The stream is a temporary and closes at the end of this statement, so the file is complete on
  // disk before the host reads it.
  std::ofstream(elsewhere) << "<widget>" << preference("Marker", "found") << "</widget>";
  rig.create().configFile = elsewhere.string();
  rig.start();
  // The preference is written as "Marker" and read back as "marker": setting names are found in
  // lower case. The file has no content element, so the folder and start page checked below are
  // the defaults.
  EXPECT_EQ(rig.host->settings()->halvaneStringSettingForKey("marker"), "found");
  EXPECT_EQ(rig.host->wwwFolderName(), "www");
  EXPECT_EQ(rig.host->startPage, "index.html");
}

TEST(HLVViewControllerConfig, ADefaultEngineThatIsNoEngineIsAStartupError) {
  HostRig rig;
  // HostProbe is a registered plugin, so the class can be found and created; what fails is that it
  // is not an engine. An unknown name would not test that.
  rig.app.writeConfig(preference("HalvaneDefaultWebViewEngine", "HostProbe"));
  try {
    rig.start();
    FAIL() << "no error";
  } catch (const HLVStartupError& error) {
    EXPECT_STREQ(error.what(), "we expected the default web view engine to conform to the HLVWebViewEngineProtocol");
  }
}

TEST(HLVViewControllerConfig, AnUnknownPreferredEngineFallsBackAndIsRegisteredUnderThePreferredName) {
  HostRig rig;
  rig.app.writeConfig(preference("HalvaneWebViewEngine", "NoSuchEngine"));
  rig.start();
  // The host hands out its engine through a more general type. The cast shows that the fallback is
  // the built-in engine class or one derived from it.
  auto engine = std::dynamic_pointer_cast<HLVWebViewEngine>(rig.host->webViewEngine());
  ASSERT_NE(engine, nullptr);
  // Code that asks the registry for the engine under the configured name still gets the one in
  // use, though no class of that name exists.
  EXPECT_EQ(rig.host->registry().pluginForClassName("NoSuchEngine"), engine);
  EXPECT_EQ(rig.host->webView(), &rig.view());
}

// Separates which class ends up running from the name it is registered under. With RefusingEngine
// preferred and AcceptingEngine as default, the object is an AcceptingEngine, but the registry
// holds it as RefusingEngine.
TEST(HLVViewControllerConfig, EngineChoice) {
  struct Case {
    std::string config;
    std::string expectedClass;
    std::string registeredAs;
  };
  const std::vector<Case> cases = {
      {"", "HLVWebViewEngine", "HLVWebViewEngine"},
      {preference("HalvaneWebViewEngine", "AcceptingEngine"), "AcceptingEngine", "AcceptingEngine"},
      {preference("HalvaneWebViewEngine", "RefusingEngine"), "HLVWebViewEngine", "RefusingEngine"},
      {preference("HalvaneDefaultWebViewEngine", "AcceptingEngine"), "AcceptingEngine", "AcceptingEngine"},
      {preference("HalvaneWebViewEngine", "RefusingEngine") + preference("HalvaneDefaultWebViewEngine", "AcceptingEngine"),
       "AcceptingEngine", "RefusingEngine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    HostRig rig;
    rig.app.writeConfig(c.config);
    rig.start();
    auto engine = std::dynamic_pointer_cast<HLVPlugin>(rig.host->webViewEngine());
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->className(), c.expectedClass);
    EXPECT_EQ(rig.host->registry().pluginForClassName(c.registeredAs), engine);
    // One object in all: an engine that was tried and turned down must not stay in the registry
    // beside its replacement.
    EXPECT_EQ(rig.host->registry().pluginObjects().size(), 1u);
    // Only the engine kept made a web view.
    EXPECT_EQ(rig.factory.created.size(), 1u);
  }
}

TEST(HLVViewControllerConfig, AConfigurationFromTheHostIsTheEnginesStartingPoint) {
  HostRig rig;
  rig.app.writeConfig(preference("AppendUserAgent", "Extra/1"));
  rig.create<ConfiguredHost>();
  rig.start();
  // AppendUserAgent is added after the host's own name with a space between, so "Host/2" and
  // "Extra/1" give "Host/2 Extra/1"; it does not replace what the host supplied.
  EXPECT_EQ(rig.view().configuration.applicationNameForUserAgent, "Host/2 Extra/1");
  // Preferences still apply on top of it.
  EXPECT_FALSE(rig.view().configuration.allowsInlineMediaPlayback);
}

// --- Orientations ------------------------------------------------------------------------

TEST(HLVViewControllerOrientations, ParsesTheInfoPlistList) {
  // The list is passed as raw JSON, so that values of the wrong type can be tried as well as wrong
  // names.
  struct Case {
    Json list;
    std::vector<int> expected;
  };
  // The numbers are 1 portrait, 2 upside down, 3 landscape right, 4 landscape left. Unknown names,
  // non-strings and names in the wrong letter case are dropped, and the rest keep their order:
  // landscape left, "Bogus", 3, a lower-case portrait and landscape right give {4, 3}. When
  // nothing usable is left the result is portrait, {1}.
  const std::vector<Case> cases = {
      {nullptr, {1}},
      {Json::array(), {1}},
      {Json::array({"UIInterfaceOrientationSideways"}), {1}},
      {"UIInterfaceOrientationLandscapeLeft", {1}},  // not a list
      {Json::array({"UIInterfaceOrientationPortrait", "UIInterfaceOrientationPortraitUpsideDown",
                    "UIInterfaceOrientationLandscapeRight", "UIInterfaceOrientationLandscapeLeft"}),
       {1, 2, 3, 4}},
      {Json::array({"UIInterfaceOrientationLandscapeLeft", "Bogus", 3, "uiinterfaceorientationportrait",
                    "UIInterfaceOrientationLandscapeRight"}),
       {4, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list.dump());
    EXPECT_EQ(HLVViewController::parseInterfaceOrientations(c.list), c.expected);
  }
}

TEST(HLVViewControllerOrientations, MaskFollowsTheSupportedOrientations) {
  struct Case {
    std::string plist;
    std::vector<int> supported;
    unsigned mask;
  };
  // Bit n of the mask stands for orientation n, so bit 0 is unused here. Landscape right and left,
  // {3, 4}, give 8 + 16 = 24.
  const std::vector<Case> cases = {
      {"", {1}, 1u << 1},
      {"<key>UISupportedInterfaceOrientations</key><array/>", {1}, 1u << 1},
      {"<key>UISupportedInterfaceOrientations</key><array><string>UIInterfaceOrientationLandscapeRight</string>"
       "<string>UIInterfaceOrientationLandscapeLeft</string></array>",
       {3, 4}, (1u << 3) | (1u << 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plist);
    HostRig rig;
    if (!c.plist.empty()) rig.app.writeInfoPlist(c.plist);
    // The host is created but not started: the orientations have to be known before the view is
    // loaded.
    auto& host = rig.create();
    EXPECT_EQ(host.supportedOrientations(), c.supported);
    EXPECT_EQ(host.supportedInterfaceOrientations(), c.mask);
    for (int orientation = 1; orientation <= 4; ++orientation) {
      // Shifts the mask down to the bit of this orientation. For the mask 24, orientation 3 gives
      // (24 >> 3) & 1 = 1 and orientation 1 gives 0, so the single question and the mask must
      // agree for all four.
      EXPECT_EQ(host.supportsOrientation(orientation), (c.mask >> orientation) & 1u) << orientation;
    }
    EXPECT_TRUE(host.shouldAutorotate());
  }
}

// --- Launch view ---------------------------------------------------------------------------

TEST(HLVViewControllerLaunchView, TheWebViewStaysHiddenUntilTheFirstPageHasLoaded) {
  HostRig rig;
  rig.app.writeConfig("");
  rig.start();
  EXPECT_TRUE(rig.window.launchViewCreated);
  EXPECT_EQ(rig.window.webView, &rig.view());
  EXPECT_TRUE(rig.view().hidden);
  // The test plays the web view's part and reports the finished page to the delegate itself, which
  // lets it look at the hidden state before and after.
  rig.view().navigationDelegate()->didFinishNavigation(rig.view());
  EXPECT_FALSE(rig.view().hidden);
}

TEST(HLVViewControllerLaunchView, FadeDurationIsAtLeastAQuarterSecond) {
  struct Case {
    std::string value;  // "" : absent
    long long ms;
  };
  // The preference is in milliseconds and is raised to 250 when lower: 100 and 0 both give 250,
  // while 1000 is kept. Zero therefore does not switch the fade off.
  const std::vector<Case> cases = {{"", 250}, {"100", 250}, {"0", 250}, {"250", 250}, {"1000", 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    HostRig rig;
    rig.app.writeConfig(c.value.empty() ? "" : preference("FadeSplashScreenDuration", c.value));
    rig.start();
    // Shows first and hides second, so the two recorded changes are alpha 1 and then alpha 0, both
    // with the same duration.
    rig.host->showLaunchScreen(true);
    rig.host->showLaunchScreen(false);
    ASSERT_EQ(rig.window.alphaChanges.size(), 2u);
    EXPECT_EQ(rig.window.alphaChanges[0].alpha, 1.0);
    EXPECT_EQ(rig.window.alphaChanges[0].duration.count(), c.ms);
    EXPECT_EQ(rig.window.alphaChanges[1].alpha, 0.0);
    EXPECT_EQ(rig.window.alphaChanges[1].duration.count(), c.ms);
    // Hiding hands the focus to the web view; showing does not.
    EXPECT_EQ(rig.view().focusCount, 1);
  }
}

TEST(HLVViewControllerLaunchView, HiddenOnPageLoadAfterTheConfiguredDelay) {
  struct Case {
    std::string config;
    // Zero and none mean different things: zero hides the launch view during the page-load call
    // itself, none leaves it up until the host is told to hide it.
    std::optional<long long> hiddenAfterMs;  // none: kept
  };
  // The last row has a delay of 10 but automatic hiding off, and the delay must then have no
  // effect.
  const std::vector<Case> cases = {
      {"", 0},
      {preference("SplashScreenDelay", "0"), 0},
      {preference("SplashScreenDelay", "1500"), 1500},
      {preference("AutoHideSplashScreen", "false"), std::nullopt},
      {preference("AutoHideSplashScreen", "false") + preference("SplashScreenDelay", "10"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    HostRig rig;
    rig.app.writeConfig(c.config);
    rig.start();
    // Puts the launch view at full alpha by hand, so that a later alpha of 0 can come only from
    // hiding. The list is cleared next to leave out this change and whatever startup recorded.
    rig.window.animateLaunchViewAlpha(1, std::chrono::milliseconds(0), nullptr);  // shown at load
    rig.window.alphaChanges.clear();
    rig.view().navigationDelegate()->didFinishNavigation(rig.view());
    // An empty optional does not compare equal to 0, so the rows that keep the launch view go on
    // to the checks below.
    if (c.hiddenAfterMs == 0) {
      ASSERT_EQ(rig.window.alphaChanges.size(), 1u);
      EXPECT_EQ(rig.window.alpha, 0.0);
      continue;
    }
    EXPECT_TRUE(rig.window.alphaChanges.empty());
    if (c.hiddenAfterMs) {
      // Stops the rig's clock one millisecond short, at 1499 of 1500, then adds the last one. This
      // pins the delay exactly, without any real waiting.
      rig.main.advance(std::chrono::milliseconds(*c.hiddenAfterMs - 1));
      EXPECT_TRUE(rig.window.alphaChanges.empty());
      rig.main.advance(std::chrono::milliseconds(1));
      ASSERT_EQ(rig.window.alphaChanges.size(), 1u);
      EXPECT_EQ(rig.window.alpha, 0.0);
    } else {
      // A minute goes by on the rig's clock with no change. The explicit call afterwards shows
      // that turning off automatic hiding does not block hiding on request.
      rig.main.advance(std::chrono::seconds(60));
      EXPECT_TRUE(rig.window.alphaChanges.empty());
      EXPECT_EQ(rig.window.alpha, 1.0);
      rig.host->showLaunchScreen(false);
      EXPECT_EQ(rig.window.alpha, 0.0);
    }
  }
}

TEST(HLVViewControllerLaunchView, BackgroundColoursFromTheAssetCatalogue) {
  // The two catalogues use different notations for components: red is given as a fraction,
  // "1.000", and blue as a whole number up to 255. Both must come out as 1.0.
  const std::string red = R"({"colors":[{"idiom":"universal","color":{"components":{"red":"1.000","green":"0.000","blue":"0.000","alpha":"1.000"}}}]})";
  const std::string blue = R"({"colors":[{"idiom":"universal","color":{"components":{"red":"0","green":"0","blue":"255","alpha":"1.000"}}}]})";
  struct Case {
    bool background, splash;
    Color expectedBackground, expectedLaunch;
  };
  const Color white{1, 1, 1, 1}, redColor{1, 0, 0, 1}, blueColor{0, 0, 1, 1};
  // The launch view falls back from its own colour to the background colour and then to white. The
  // fallback goes one way: a splash colour alone leaves the window and the web view white.
  const std::vector<Case> cases = {
      {false, false, white, white},
      {true, false, redColor, redColor},
      {false, true, white, blueColor},
      {true, true, redColor, blueColor},
  };
  auto same = [](const Color& a, const Color& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.background) + std::to_string(c.splash));
    HostRig rig;
    rig.app.writeConfig("");
    if (c.background) rig.app.write("Assets.xcassets/BackgroundColor.colorset/Contents.json", red);
    if (c.splash) rig.app.write("Assets.xcassets/SplashScreenBackgroundColor.colorset/Contents.json", blue);
    rig.start();
    // All three colours must have been set before they are dereferenced below, so a missing one
    // ends the test here.
    ASSERT_TRUE(rig.window.backgroundColor && rig.window.launchBackgroundColor && rig.view().backgroundColor);
    EXPECT_TRUE(same(*rig.window.backgroundColor, c.expectedBackground));
    EXPECT_TRUE(same(*rig.view().backgroundColor, c.expectedBackground));
    EXPECT_TRUE(same(*rig.window.launchBackgroundColor, c.expectedLaunch));
  }
}

// --- Registry ----------------------------------------------------------------------------------

TEST(HLVViewControllerRegistry, FeatureNamesInAnyLetterCaseFindOnePlugin) {
  HostRig rig;
  rig.app.writeConfig(feature("Probe", "HostProbe") + feature("Ghost", "NoSuchClass"));
  rig.start();
  LogCapture log;
  auto plugin = rig.host->getCommandInstance("Probe");
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(rig.host->getCommandInstance("probe"), plugin);
  EXPECT_EQ(rig.host->getCommandInstance("PROBE"), plugin);
  // A name that no feature maps is answered with null and no log line. A name mapped to a class
  // that does not exist also gives null but is logged, so the log is checked between the two.
  EXPECT_EQ(rig.host->getCommandInstance("Unmapped"), nullptr);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(rig.host->getCommandInstance("ghost"), nullptr);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"HLVPlugin class NoSuchClass (pluginName: ghost) does not exist."});
}

TEST(HLVViewControllerRegistry, StartupPluginsAreCreatedInFileOrderAndTimed) {
  HostRig rig;
  // The third argument marks a plugin for creation at startup. Second is written before Probe to
  // make file order differ from alphabetical order, and Lazy must not appear in the startup names.
  rig.app.writeConfig(feature("Second", "HostSecondProbe", true) + feature("Probe", "HostProbe", true) +
                      feature("Lazy", "HostSecondProbe"));
  // The timers are reached through the class and not through the rig, so they are emptied first to
  // keep entries of earlier tests out of this one.
  HLVTimer::clearAll();
  LogCapture log;
  rig.start();
  EXPECT_EQ(rig.host->startupPluginNames(), (std::vector<std::string>{"second", "probe"}));
  EXPECT_NE(rig.host->registry().pluginForClassName("HostProbe"), nullptr);
  EXPECT_NE(rig.host->registry().pluginForClassName("HostSecondProbe"), nullptr);
  std::vector<std::string> timerLines;
  for (const auto& line : log.lines()) {
    // rfind with position 0 tests for a prefix: it looks at the start of the line only.
    if (line.rfind("[HLVTimer]", 0) == 0) timerLines.push_back(line);
  }
  // One line for each of the two startup plugins and one for the total, which comes last.
  ASSERT_EQ(timerLines.size(), 3u);
  const std::vector<std::string> names = {"second", "probe", "TotalPluginStartup"};
  for (size_t i = 0; i < names.size(); ++i) {
    // The time itself varies, so just its form is checked: whole milliseconds, a point and exactly
    // six digits, as in 0.041000ms. The brackets are escaped because they would otherwise open a
    // character class.
    EXPECT_TRUE(std::regex_match(timerLines[i], std::regex("\\[HLVTimer\\]\\[" + names[i] + "\\] [0-9]+\\.[0-9]{6}ms")))
        << timerLines[i];
  }
}

TEST(HLVViewControllerRegistry, NoStartupPluginsNoTimerLines) {
  HostRig rig;
  rig.app.writeConfig(feature("Probe", "HostProbe"));
  LogCapture log;
  rig.start();
  EXPECT_EQ(log.count("[HLVTimer]"), 0u);
  // Asking the registry by class name does not create a plugin, unlike getCommandInstance, so null
  // here means that startup left the plugin alone.
  EXPECT_EQ(rig.host->registry().pluginForClassName("HostProbe"), nullptr);
}

// --- Memory warnings ---------------------------------------------------------------------

TEST(HLVViewControllerMemory, APendingOperationKeepsTheWarningFromTheBase) {
  HostRig rig;
  rig.app.writeConfig(feature("Probe", "HostProbe"));
  rig.start();
  // The plugin is not marked for startup, so this call creates it. Without it there would be no
  // object to hold the pending operation.
  auto probe = rig.host->getCommandInstance("Probe");
  ASSERT_NE(probe, nullptr);
  probe->setHasPendingOperation(true);
  {
    // The inner block ends this capture before the next one begins, so the log line expected here
    // cannot turn up in the second check.
    LogCapture log;
    rig.post(kAppDidReceiveMemoryWarningNotification);
    EXPECT_EQ(rig.host->forwardedMemoryWarnings(), 0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "Plugin 'HostProbe' has a pending operation, memory purge is delayed for "
                               "didReceiveMemoryWarning."});
  }
  probe->setHasPendingOperation(false);
  LogCapture log;
  rig.post(kAppDidReceiveMemoryWarningNotification);
  // The count is 1 and not 2: the warning held back earlier is not sent on afterwards, and only
  // the new one reaches the base.
  EXPECT_EQ(rig.host->forwardedMemoryWarnings(), 1);
  EXPECT_TRUE(log.lines().empty());
}

// --- Lifecycle ------------------------------------------------------------------------------

struct LifecycleCase {
  // One application notification, the script it must send to the page, and whether that script
  // waits when it falls within a running command.
  const char* notification;
  std::string script;
  bool scheduled;
};

// The two events on the way out, resign and pause, are sent at once; the two on the way back,
// resume and active, are scheduled. Both lifecycle tests below run through this table.
const std::vector<LifecycleCase> kLifecycle = {
    {kAppWillResignActiveNotification, "halvane.fireDocumentEvent('resign');", false},
    {kAppWillEnterForegroundNotification, "halvane.fireDocumentEvent('resume');", true},
    {kAppDidBecomeActiveNotification, "halvane.fireDocumentEvent('active');", true},
    {kAppDidEnterBackgroundNotification, "halvane.fireDocumentEvent('pause', null, true);", false},
};

TEST(HLVViewControllerLifecycle, EachEventSendsItsDocumentEventScheduledOrAtOnce) {
  for (const auto& c : kLifecycle) {
    SCOPED_TRACE(c.notification);
    HostRig rig;
    rig.app.writeConfig(feature("Probe", "HostProbe"));
    rig.start();
    auto& view = rig.view();
    // An empty URL would count as a lost page and cause a reload, so the fake view is given the
    // address and title of a loaded start page.
    view.currentURL = rig.fileURL("www/index.html");
    view.currentTitle = "Start";

    // Before the first page load the page has no halvane to call: nothing is sent.
    rig.post(c.notification);
    // Runs all queued work before looking, so that a script which was merely scheduled would be
    // caught as well.
    rig.main.runUntilIdle();
    EXPECT_TRUE(view.scripts.empty());
    rig.post(kHLVPageDidLoadNotification);
    // Drops anything the page-load notification itself sent, leaving the list to the event under
    // test.
    view.scripts.clear();

    // Outside a command run both kinds are evaluated at once.
    rig.post(c.notification);
    EXPECT_EQ(view.scripts, std::vector<std::string>{evalJsWrapped(c.script)});

    // Inside a command run a scheduled script waits for the run to end.
    view.scripts.clear();
    std::vector<std::string> duringRun;
    // Posts the notification from inside the plugin's action and copies the scripts seen at that
    // moment. A look after the batch could not tell an immediate script from a delayed one.
    HostProbe::onRun = [&] {
      rig.post(c.notification);
      duringRun = view.scripts;
    };
    // The batch names the feature Probe and its action "run", which brings the call to the
    // function set above.
    rig.host->commandQueue()->enqueueCommandBatch(R"([["cb","Probe","run",[]]])");
    rig.host->commandQueue()->executePending();
    // The function refers to this round's rig and locals, which are gone when the round ends, and
    // onRun is static.
    HostProbe::onRun = nullptr;
    EXPECT_EQ(duringRun.size(), c.scheduled ? 0u : 1u);
    rig.main.runUntilIdle();
    // Once the queued work has run, both kinds have sent the script exactly once; a scheduled
    // script is delayed but neither lost nor repeated.
    EXPECT_EQ(view.scripts, std::vector<std::string>{evalJsWrapped(c.script)});
    EXPECT_TRUE(view.fileLoads.size() == 1u) << "the start page was loaded again";
  }
}

TEST(HLVViewControllerLifecycle, AnEmptyPageIsReloadedBeforeTheDocumentEvent) {
  // The event goes only to a document of the app: a blank page (the web
  // process went away) or a remote page the app navigated to hears nothing.
  struct Case {
    std::string url;
    bool reloads;
    bool hearsEvent;
  };
  // An empty URL means reload first and then send the event. For about:blank the page is reloaded
  // but the event is dropped, and a remote page is left alone entirely.
  const std::vector<Case> cases = {{"", true, true}, {"about:blank", true, false}, {"https://example.com/", false, false}};
  for (const auto& c : cases) {
    for (const auto& event : kLifecycle) {
      SCOPED_TRACE(c.url + " " + event.notification);
      HostRig rig;
      rig.app.writeConfig("");
      rig.start();
      rig.post(kHLVPageDidLoadNotification);
      rig.view().currentURL = c.url;
      rig.view().currentTitle = "Title";
      // Clears the startup entries, among them the first load of the start page, which would
      // otherwise look like a reload.
      rig.journal->clear();
      rig.post(event.notification);
      std::vector<std::string> expected;
      if (c.reloads) expected.push_back("loadFileURL " + rig.fileURL("www/index.html"));
      if (c.hearsEvent) expected.push_back("evaluateJavaScript " + evalJsWrapped(event.script));
      std::vector<std::string> seen;
      // The journal is read instead of the view's separate lists because it keeps loads and
      // scripts in one order, and the reload has to come before the event. Other kinds of entries
      // are passed over.
      for (const auto& entry : *rig.journal) {
        if (entry.rfind("loadFileURL", 0) == 0 || entry.rfind("evaluateJavaScript", 0) == 0) seen.push_back(entry);
      }
      EXPECT_EQ(seen, expected);
    }
  }
}

TEST(HLVViewControllerLifecycle, TerminationEmptiesTheTemporaryFolder) {
  HostRig rig;
  rig.app.writeConfig("");
  rig.start();
  const fs::path tmp = rig.host->environment().sandbox.tmp();
  // A file two folders down makes sure the clean-up works through nested folders and not just the
  // top level.
  fs::create_directories(tmp / "nested" / "deeper");
  std::ofstream(tmp / "a.txt") << "a";
  std::ofstream(tmp / "nested" / "deeper" / "b.txt") << "b";
  const fs::path documents = rig.host->environment().sandbox.documents();
  fs::create_directories(documents);
  std::ofstream(documents / "keep.txt") << "keep";
  LogCapture log;
  rig.post(kAppWillTerminateNotification);
  // The folder itself must remain, with nothing in it. The file in the documents folder shows that
  // the clean-up stays within the temporary folder.
  EXPECT_TRUE(fs::is_directory(tmp));
  EXPECT_TRUE(fs::is_empty(tmp));
  EXPECT_TRUE(fs::exists(documents / "keep.txt"));
  EXPECT_EQ(log.count("Failed to delete"), 0u);
}

namespace {
// Makes `file` impossible to remove: immutable for root (whom permissions do
// not stop), its folder read-only for anyone else. Answers false when the
// file system refuses; undo() lifts it again.
struct Unremovable {
  fs::path file;
  bool immutable = false;
  // Call this after all files are in place: for an ordinary user it makes the whole parent folder
  // read-only, and nothing can be added to it until undo().
  bool apply() {
    if (geteuid() != 0) {
      // Deleting a file needs write permission on its folder, not on the file itself, so the
      // folder is what loses it. Read and execute stay, so its entries can still be listed and
      // reached.
      fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
      return true;
    }
    return setFlag(true);
  }
  // Gives the folder back full owner permissions in either case. Without this the leftover folder
  // could not be removed after the test.
  void undo() {
    if (immutable) setFlag(false);
    fs::permissions(file.parent_path(), fs::perms::owner_all);
  }
  bool setFlag(bool on) {
    // Read-only access is enough, as the flags are changed through ioctl and the file's contents
    // are not touched.
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    // Reads the present flags first and then changes a single bit, so other attributes of the file
    // are kept. If reading fails, the short circuit below skips the write.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    immutable = on && ok;
    return ok;
  }
};
}  // namespace

TEST(HLVViewControllerLifecycle, TerminationRemovesWhatItCanAndLogsEachEntryItCannot) {
  HostRig rig;
  rig.app.writeConfig("");
  rig.start();
  const fs::path tmp = rig.host->environment().sandbox.tmp();
  // The stuck file sits one level down, with ordinary entries next to its folder: a.txt and the
  // tree under z must go in whatever order the folder is read.
  fs::create_directories(tmp / "locked");
  fs::create_directories(tmp / "z" / "deeper");
  std::ofstream(tmp / "a.txt") << "a";
  std::ofstream(tmp / "locked" / "inside.txt") << "stays";
  std::ofstream(tmp / "locked" / "removable.txt") << "goes for root";
  std::ofstream(tmp / "z" / "deeper" / "b.txt") << "b";
  Unremovable stuck{tmp / "locked" / "inside.txt"};
  // Skipping returns from the test before termination is posted, since with a removable file the
  // checks below would fail for no fault of the host.
  if (!stuck.apply()) GTEST_SKIP() << "this file system cannot make a file unremovable";
  LogCapture log;
  rig.post(kAppWillTerminateNotification);
  // Lifted right after the clean-up, before any check, so that the rig's folder can be removed
  // whatever the checks find.
  stuck.undo();

  EXPECT_FALSE(fs::exists(tmp / "a.txt"));
  EXPECT_FALSE(fs::exists(tmp / "z"));
  EXPECT_TRUE(fs::exists(tmp / "locked" / "inside.txt"));
  // Each entry that stayed is named, the file and the folder that holds it.
  EXPECT_EQ(log.count("Failed to delete: " + (tmp / "locked" / "inside.txt").string() + " (error: "), 1u);
  // The folder fails because it still holds the file. The " (error: " at the end matters: without
  // it, the folder's path would also match the line for inside.txt, which begins with the same
  // text.
  EXPECT_EQ(log.count("Failed to delete: " + (tmp / "locked").string() + " (error: "), 1u);
  // Siblings of the stuck file go when permissions allow it.
  if (stuck.immutable) {
    EXPECT_FALSE(fs::exists(tmp / "locked" / "removable.txt"));
    EXPECT_EQ(log.count("Failed to delete"), 2u);
  }
}

TEST(HLVViewControllerLifecycle, ViewNotificationsArePosted) {
  HostRig rig;
  rig.app.writeConfig("");
  rig.create();
  std::vector<Notification> seen;
  std::vector<NotificationCenter::Observation> observations;
  // Listed in the order in which the calls below are made, because the results are compared with
  // this list position by position.
  const std::vector<const char*> names = {
      kHLVViewWillAppearNotification,         kHLVViewDidAppearNotification,
      kHLVViewWillDisappearNotification,      kHLVViewDidDisappearNotification,
      kHLVViewWillLayoutSubviewsNotification, kHLVViewDidLayoutSubviewsNotification,
      kHLVViewWillTransitionToSizeNotification};
  for (const char* name : names) {
    observations.push_back(rig.center.addObserver(name, nullptr, [&](const Notification& n) { seen.push_back(n); }));
  }
  rig.host->viewWillAppear();
  rig.host->viewDidAppear();
  rig.host->viewWillDisappear();
  rig.host->viewDidDisappear();
  rig.host->viewWillLayoutSubviews();
  rig.host->viewDidLayoutSubviews();
  rig.host->viewWillTransitionToSize(320, 480);
  ASSERT_EQ(seen.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(seen[i].name, names[i]);
  // The size change carries the new width and height as its object, and it is the last call so
  // that back() finds it. The first notification is checked as an example of one without an
  // object.
  EXPECT_EQ(seen.back().object, (Json{{"width", 320.0}, {"height", 480.0}}));
  EXPECT_TRUE(seen.front().object.is_null());
}

TEST(HLVViewControllerLifecycle, TheWindowsChangesPostTheViewNotifications) {
  HostRig rig;
  rig.app.writeConfig("");
  rig.start();
  // start() must have attached the host to the window as its observer; the steps below speak to
  // the host through this pointer alone.
  ASSERT_NE(rig.window.observer, nullptr);
  std::vector<std::string> seen;
  Json size;
  std::vector<NotificationCenter::Observation> observations;
  for (const char* name : {kHLVViewWillAppearNotification, kHLVViewDidAppearNotification,
                           kHLVViewWillDisappearNotification, kHLVViewDidDisappearNotification,
                           kHLVViewWillLayoutSubviewsNotification, kHLVViewDidLayoutSubviewsNotification,
                           kHLVViewWillTransitionToSizeNotification}) {
    observations.push_back(rig.center.addObserver(name, nullptr, [&](const Notification& n) {
      seen.push_back(n.name);
      // The size is kept from the transition notification alone, so the 390 by 844 layout of the
      // first step leaves no trace in it.
      if (n.name == kHLVViewWillTransitionToSizeNotification) size = n.object;
    }));
  }
  struct Step {
    std::function<void(HostWindowObserver&)> play;
    std::vector<std::string> expected;
  };
  // The flag passed to windowWillLayout decides whether the size transition is posted. With false
  // there are just the two layout notifications; with true the transition comes ahead of them.
  const Step steps[] = {
      {[](HostWindowObserver& o) { o.windowWillLayout(390, 844, false); o.windowDidLayout(); },
       {kHLVViewWillLayoutSubviewsNotification, kHLVViewDidLayoutSubviewsNotification}},
      {[](HostWindowObserver& o) { o.windowWillLayout(640, 480, true); o.windowDidLayout(); },
       {kHLVViewWillTransitionToSizeNotification, kHLVViewWillLayoutSubviewsNotification,
        kHLVViewDidLayoutSubviewsNotification}},
      {[](HostWindowObserver& o) { o.windowWillHide(); o.windowDidHide(); },
       {kHLVViewWillDisappearNotification, kHLVViewDidDisappearNotification}},
      {[](HostWindowObserver& o) { o.windowWillShow(); o.windowDidShow(); },
       {kHLVViewWillAppearNotification, kHLVViewDidAppearNotification}},
  };
  for (const auto& step : steps) {
    // Emptied before every step, so that each expected list stands for that step's notifications
    // alone.
    seen.clear();
    step.play(*rig.window.observer);
    EXPECT_EQ(seen, step.expected);
  }
  EXPECT_EQ(size, (Json{{"width", 640.0}, {"height", 480.0}}));

  // A host that is gone hears nothing more.
  rig.host.reset();
  // Destroying the host must also detach it from the window, which outlives it here and would
  // otherwise keep a pointer to a dead object.
  EXPECT_EQ(rig.window.observer, nullptr);
}

// --- Tear-down ------------------------------------------------------------------------------

TEST(HLVViewControllerTeardown, PluginsDisposedThenBlankPageThenViewRemoved) {
  HostRig rig;
  // Marked for startup so that the plugin already exists at tear-down without the test having to
  // ask for it.
  rig.app.writeConfig(feature("Probe", "HostProbe", true));
  rig.start();
  HostProbe::journal = rig.journal;
  // Weak pointers watch the two objects without keeping them alive. If they have expired after the
  // reset, nothing else was still holding the plugin or the engine.
  std::weak_ptr<HLVPlugin> probe = rig.host->registry().pluginForClassName("HostProbe");
  std::weak_ptr<HLVWebViewEngineProtocol> engine = rig.host->webViewEngine();
  rig.journal->clear();
  rig.host.reset();
  HostProbe::journal = nullptr;

  EXPECT_TRUE(probe.expired());
  EXPECT_TRUE(engine.expired());
  // The order matters: plugins are disposed while the web view still exists, the page is then
  // replaced by a blank one, and only after that is the view taken out of the window and
  // destroyed.
  EXPECT_EQ(*rig.journal, (std::vector<std::string>{"dispose HostProbe", "loadHTMLString about:blank",
                                                    "removeWebView", "web view destroyed"}));
  // Nothing is left listening for the application's notifications.
  for (const char* name : {kAppWillResignActiveNotification, kAppWillEnterForegroundNotification,
                           kAppWillTerminateNotification, kAppDidReceiveMemoryWarningNotification,
                           kHLVPageDidLoadNotification}) {
    // The notification centre belongs to the rig and is still there after the host, so an observer
    // left behind would show up in this count.
    EXPECT_EQ(rig.center.observerCount(name), 0u) << name;
  }
}

}  // namespace
}  // namespace halvane
