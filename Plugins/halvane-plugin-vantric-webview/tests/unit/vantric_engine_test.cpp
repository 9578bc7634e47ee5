// The toolkit engine on the platform fakes: its origin, the deployed
// snapshot it starts from, file URLs it rewrites, its page actions, scripts,
// navigation and failure handling, and the asset server's answers.
#include "HLVWebViewProcessPoolFactory.h"
#include <gtest/gtest.h>

#include "HLVWKWebViewEngine.h"
#include "HostTestSupport.h"
#include "HLVAppServices.h"
#include "HLVCommandQueue.h"
#include "PluginTestSupport.h"
#include "Platform/DeviceChrome.h"
#include "Platform/UserDefaults.h"
#include "Platform/testing/FakeSystemURLOpener.h"
#include "VTRAssetHandler.h"

namespace halvane {
namespace {

namespace fs = std::filesystem;
using testing::FakeURLSchemeTask;
using testing::feature;
using testing::HostRig;
using testing::LogCapture;
using testing::preference;

// Config fragment that selects the toolkit engine. A test that leaves it out runs the default
// engine, as the last row of the keyboard test does.
const std::string kToolkit = preference("HalvaneWebViewEngine", "HLVWKWebViewEngine");

// Gives bare plist keys without the surrounding plist and dict elements, which
// StartPathAndBinaryCheck adds itself. The display name "Toolkit" is fixed because the failure
// test expects it as the title of the alert.
std::string versions(const std::string& code, const std::string& name) {
  return "<key>CFBundleVersion</key><string>" + code + "</string><key>CFBundleShortVersionString</key><string>" +
         name + "</string><key>CFBundleDisplayName</key><string>Toolkit</string>";
}

// The cast is to a reference, so a rig that runs another engine throws std::bad_cast here instead
// of letting the test go on with a null pointer.
HLVWKWebViewEngine& toolkit(HostRig& rig) { return dynamic_cast<HLVWKWebViewEngine&>(*rig.host->webViewEngine()); }

// Runs one page call of the engine's service; answers its last answer.
testing::Answer call(HostRig& rig, const std::string& action, Json args = Json::array()) {
  // The counter is static, so the callback ids run on as "Vantric1", "Vantric2" and so forth. The
  // lookup below searches the scripts the view has collected so far, and a reused id would bring
  // back the answer of an earlier call.
  static int counter = 0;
  const std::string id = "Vantric" + std::to_string(++counter);
  // The call enters through the command queue, as one from a page does, and the main loop then
  // runs dry before the answers are read. An action that answers nothing gives a default Answer,
  // whose status of -1 the base path test relies on.
  rig.host->commandQueue()->executeMessage(Json::array({id, "VantricWebView", action, std::move(args)}));
  rig.main.runUntilIdle();
  auto answers = testing::answersIn(rig.view().scripts, id);
  return answers.empty() ? testing::Answer{} : answers.back();
}

// Has to name the same folder as the engine's snapshotsFolder(), since tests put snapshots here
// before the engine starts.
fs::path snapshots(HostRig& rig) {
  return rig.app.root() / "data" / "org.example.app" / "Library" / "NoCloud" / "vantric_built_snapshots";
}

// --- Origin ----------------------------------------------------------------------------

TEST(VantricOrigin, FromSchemeAndHostPreferences) {
  // An empty optional leaves the preference unset, which differs from an empty string: an unset
  // Hostname gives "localhost" silently, while "" gives "localhost" and a log line.
  struct Case {
    std::optional<std::string> scheme, host;
    std::string origin;
    bool logged;
  };
  // Scheme and host fall back separately: "app" with "bad host" keeps the scheme and replaces just
  // the host. A scheme such as "https" is valid but not usable here, so it is replaced without a
  // log line, whereas "1app" (leading digit) and "a b" (space) are logged. "My-App" comes out in
  // lower case.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "vantric://localhost", false},
      {"https", std::nullopt, "vantric://localhost", false},
      {"http", std::nullopt, "vantric://localhost", false},
      {"file", std::nullopt, "vantric://localhost", false},
      {"blob", std::nullopt, "vantric://localhost", false},  // served by the web view itself
      {"app", std::nullopt, "app://localhost", false},
      {"My-App", std::nullopt, "my-app://localhost", false},
      {"1app", std::nullopt, "vantric://localhost", true},
      {"a b", std::nullopt, "vantric://localhost", true},
      {std::nullopt, "example.org", "vantric://example.org", false},
      {"app", "bad host", "app://localhost", true},
      {std::nullopt, "x'y", "vantric://localhost", true},
      {std::nullopt, "", "vantric://localhost", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin + " " + c.scheme.value_or("-") + " " + c.host.value_or("-"));
    HLVSettings settings;
    if (c.scheme) settings.setHalvaneSetting(*c.scheme, "iosScheme");
    if (c.host) settings.setHalvaneSetting(*c.host, "Hostname");
    // A new capture for each case, so that a line logged for an earlier case can't satisfy this
    // one.
    LogCapture log;
    const auto origin = HLVWKWebViewEngine::originFromSettings(settings);
    EXPECT_EQ(origin.scheme + "://" + origin.host, c.origin);
    EXPECT_EQ(log.contains("is not a valid"), c.logged);
  }
}

TEST(VantricEngine, StartsUpServingItsOriginInTheOrderOfItsLogLines) {
  HostRig rig;
  rig.app.writeInfoPlist(versions("1", "1.0"));
  rig.app.writeConfig(kToolkit + feature("VantricWebView", "HLVWKWebViewEngine"));
  // The capture has to exist before start(), because the lines checked at the end are written
  // while the engine is being set up.
  LogCapture log;
  rig.start();
  auto& engine = toolkit(rig);
  EXPECT_EQ(engine.assetsURL(), "vantric://localhost");
  // Set before any plugin exists, so the navigation filter allows the origin.
  EXPECT_EQ(rig.host->appScheme, "vantric");
  const auto handlers = testing::appSchemeHandlers(rig.view().configuration);
  ASSERT_EQ(handlers.size(), 1u);
  EXPECT_EQ(handlers[0].first, "vantric");
  EXPECT_EQ(handlers[0].second, engine.handler());
  // "halvane" carries the bridge's commands and "stopScroll" is the toolkit engine's addition. The
  // comparison is on the whole list, so a further channel or another order fails.
  EXPECT_EQ(rig.view().configuration.scriptMessageChannels, (std::vector<std::string>{"halvane", "stopScroll"}));
  EXPECT_EQ(rig.view().configuration.mediaTypesRequiringUserActionForPlayback, MediaTypeNone);
  EXPECT_TRUE(rig.view().configuration.allowsInlineMediaPlayback);
  EXPECT_FALSE(rig.view().configuration.keepsFullRateWhenHidden);
  // A second rig covers the opposite setting: "WKSuspendInBackground" set to false turns
  // keepsFullRateWhenHidden on, the reverse of its value. It also supplies the second view for the
  // pool comparison below.
  HostRig awake;
  awake.app.writeConfig(kToolkit + preference("WKSuspendInBackground", "false"));
  awake.start();
  EXPECT_TRUE(awake.view().configuration.keepsFullRateWhenHidden);
  // Both views share this engine's one pool, which is not the default engine's.
  ASSERT_NE(rig.view().configuration.processPool, nullptr);
  EXPECT_EQ(rig.view().configuration.processPool, HLVWKProcessPoolFactory::sharedFactory().sharedProcessPool());
  EXPECT_EQ(awake.view().configuration.processPool, rig.view().configuration.processPool);
  EXPECT_NE(rig.view().configuration.processPool, HLVWebViewProcessPoolFactory::sharedFactory().sharedProcessPool());
  // The start page is the origin itself.
  ASSERT_FALSE(rig.view().requests.empty());
  EXPECT_EQ(rig.view().requests.front().url, "vantric://localhost/");

  // The second line is expected because this test writes no www/wk-plugin.js.
  std::vector<std::string> expected = {"HLVWKWebViewEngine: trying to inject XHR polyfill",
                                       "HLVWKWebViewEngine: WK plugin was not found",
                                       "HLVWKWebViewEngine will reload WKWebView if required on resume",
                                       "Using Vantric WKWebView"};
  auto lines = log.lines();
  auto at = lines.begin();
  for (const auto& line : expected) {
    // Each search starts from the previous hit, so other lines may stand in between but the order
    // has to hold. Once a line is missing, the position stays at the end and the lines after it
    // are reported too.
    at = std::find(at, lines.end(), line);
    EXPECT_NE(at, lines.end()) << line;
  }
  // Page actions reach the running engine, not a second one.
  EXPECT_EQ(rig.host->getCommandInstance("VantricWebView"),
            std::dynamic_pointer_cast<HLVPlugin>(rig.host->webViewEngine()));
}

TEST(VantricEngine, ALostPageReloadsOnResumeAndAfterTheWebProcessEnds) {
  HostRig rig;
  rig.app.writeConfig(kToolkit);
  rig.start();
  auto& view = rig.view();
  view.currentURL = "vantric://localhost/";
  // The location is intact and just the title is missing, and that alone makes the engine treat
  // the page as lost.
  view.currentTitle = std::nullopt;
  LogCapture log;
  rig.post(kAppWillEnterForegroundNotification);
  std::vector<std::string> engineLines;
  // Keeps the lines that begin with the engine's log name, since other parts may log on the same
  // notification. The order of the remaining lines is compared as well.
  for (const auto& line : log.lines()) {
    if (line.rfind("HLVWKWebViewEngine", 0) == 0) engineLines.push_back(line);
  }
  EXPECT_EQ(engineLines, (std::vector<std::string>{"HLVWKWebViewEngine shouldReloadWebView::",
                                                   "HLVWKWebViewEngine shouldReloadWebView title: (null)",
                                                   "HLVWKWebViewEngine shouldReloadWebView location: vantric://localhost/",
                                                   "HLVWKWebViewEngine shouldReloadWebView reload: 1",
                                                   "HLVWKWebViewEngine reloading!"}));
  EXPECT_EQ(view.reloadCount, 1);
  // The second reload comes by another route, the navigation delegate's callback, and needs no
  // resume. The count goes from 1 to 2.
  view.navigationDelegate()->webContentProcessDidTerminate(view);
  EXPECT_EQ(view.reloadCount, 2);
}

// --- Deployed snapshots ------------------------------------------------------------------

TEST(VantricDeploy, StartPathAndBinaryCheck) {
  // The two "after" fields describe the stored defaults once startPath has run. An empty optional
  // means the key is absent, while "" means it is present but cleared.
  struct Case {
    std::string name;
    bool disableDeploy;
    std::optional<std::string> storedCode, storedName, storedBase;
    std::string expected;  // "www" or the snapshot's name
    std::optional<std::string> codeAfter, baseAfter;
  };
  // The bundle used below has build 7 and version 1.2. With 6 and 1.2 stored, or 7 and 1.1, one
  // differing value is enough to count as a new binary: "snap" is cleared and the web folder is
  // used. With deploy disabled neither key is touched, so a stored "snap" survives for a launch
  // that allows it again. The value "/a/.." ends in "..", which counts as no snapshot.
  const std::vector<Case> cases = {
      {"first launch", false, std::nullopt, std::nullopt, "snap", "www", "7", ""},
      {"same binary", false, "7", "1.2", "snap", "snap", "7", "snap"},
      {"new build number", false, "6", "1.2", "snap", "www", "7", ""},
      {"new version name", false, "7", "1.1", "snap", "www", "7", ""},
      {"deploy disabled ignores a stored snapshot", true, "7", "1.2", "snap", "www", "7", "snap"},
      {"deploy disabled skips the check", true, std::nullopt, std::nullopt, "snap", "www", std::nullopt, "snap"},
      {"a full path names its last folder", false, "7", "1.2", "/somewhere/else/snap2/", "snap2", "7",
       "/somewhere/else/snap2/"},
      {"nothing stored", false, "7", "1.2", std::nullopt, "www", "7", std::nullopt},
      {"empty", false, "7", "1.2", "", "www", "7", ""},
      {"dot", false, "7", "1.2", ".", "www", "7", "."},
      {"dot dot", false, "7", "1.2", "/a/..", "www", "7", "/a/.."},
  };
  testing::TempDir dir;
  // This Info.plist is where the bundle's 7 and 1.2 come from, so it has to be written before the
  // Bundle reads it.
  testing::writeFile(dir / "app" / "Info.plist",
                     "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + versions("7", "1.2") + "</dict></plist>");
  const Bundle bundle(dir / "app");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the file left by the previous case. Otherwise its stored versions would make a first
    // launch look like a repeated one.
    fs::remove(dir / "defaults.json");
    UserDefaults defaults(dir / "defaults.json");
    if (c.storedCode) defaults.set(HLVWKWebViewEngine::kLastBinaryVersionCode, *c.storedCode);
    if (c.storedName) defaults.set(HLVWKWebViewEngine::kLastBinaryVersionName, *c.storedName);
    if (c.storedBase) defaults.set(HLVWKWebViewEngine::kServerBasePath, *c.storedBase);
    const fs::path start = HLVWKWebViewEngine::startPath(c.disableDeploy, bundle, defaults, dir / "app" / "www",
                                                         dir / "snapshots");
    // The snapshots folder is not created in this test, so the comparison is on the path alone.
    // For "/somewhere/else/snap2/" the result is snapshots/snap2: the stored value contributes a
    // name and can't move the base folder elsewhere.
    EXPECT_EQ(start, c.expected == "www" ? dir / "app" / "www" : dir / "snapshots" / c.expected);
    EXPECT_EQ(defaults.string(HLVWKWebViewEngine::kLastBinaryVersionCode), c.codeAfter);
    EXPECT_EQ(defaults.string(HLVWKWebViewEngine::kServerBasePath), c.baseAfter);
    // What a new binary stores is on disk, not only in memory.
    if (c.codeAfter && !c.storedCode) {
      // A second UserDefaults on the same file sees what was written to disk, not the first
      // object's memory.
      EXPECT_EQ(UserDefaults(dir / "defaults.json").string(HLVWKWebViewEngine::kLastBinaryVersionName), "1.2");
    }
  }
}

TEST(VantricDeploy, BasePathIsSetOnlyToSnapshotsOrTheWebFolderAndPersistsByName) {
  HostRig rig;
  rig.app.writeInfoPlist(versions("1", "1.0"));
  rig.app.writeConfig(kToolkit + feature("VantricWebView", "HLVWKWebViewEngine"));
  testing::writeFile(snapshots(rig) / "v2" / "index.html", "v2");
  // This folder has an index.html like the snapshot does, so its refusal below comes from where it
  // lies and not from what it contains.
  testing::writeFile(rig.app.root() / "data" / "org.example.app" / "Documents" / "x" / "index.html", "x");
  fs::create_directories(rig.app.www() / "bundled");
  rig.start();
  auto& engine = toolkit(rig);
  const fs::path www = rig.app.www();
  // Nothing is stored on this first launch, so the engine starts from the web folder.
  EXPECT_EQ(call(rig, "getServerBasePath").message, www.string());

  struct Case {
    std::string path;
    bool accepted;
  };
  // The second path climbs from v2 through the snapshots folder and NoCloud to Library, so it has
  // to be judged after ".." is resolved, not by its beginning. The two roots differ: the web
  // folder itself is accepted, the snapshots folder itself is not.
  const std::vector<Case> cases = {
      {(snapshots(rig) / "v2").string(), true},
      {(snapshots(rig) / "v2" / ".." / ".." / "..").string(), false},
      {snapshots(rig).string(), false},
      {(snapshots(rig) / "missing").string(), false},
      {"/etc", false},
      {(rig.app.root() / "data" / "org.example.app" / "Documents" / "x").string(), false},
      {"relative/v2", false},
      {(www / "bundled").string(), true},
      {www.string(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Taken anew for each case because accepted paths change it: the refused paths after the first
    // row must leave v2 in place, not the folder the engine started with.
    const fs::path before = engine.basePath();
    const size_t loads = rig.view().requests.size();
    LogCapture log;
    // The action sends no answer whether it accepts the path or not, so the outcome has to be read
    // from the engine's state, the loads and the log.
    EXPECT_EQ(call(rig, "setServerBasePath", Json::array({c.path})).status, -1);  // no answer
    if (c.accepted) {
      // The engine keeps the resolved path, so the expected one is resolved too. The comparison
      // would fail otherwise if the temporary folder were reached through a link.
      EXPECT_EQ(engine.basePath(), fs::weakly_canonical(c.path));
      // The engine and its handler hold separate copies of the folder, and they have to change
      // together.
      EXPECT_EQ(engine.handler()->basePath(), engine.basePath());
      // An accepted path brings exactly one new load, of the origin's root, so that the page comes
      // from the new folder.
      ASSERT_EQ(rig.view().requests.size(), loads + 1);
      EXPECT_EQ(rig.view().requests.back().url, "vantric://localhost/");
    } else {
      EXPECT_EQ(engine.basePath(), before);
      EXPECT_EQ(rig.view().requests.size(), loads);
      EXPECT_TRUE(log.contains("setServerBasePath ignored"));
    }
  }

  // Used here for the location of its file. The values are then read through new objects, which
  // see what persistServerBasePath left on disk.
  auto defaults = appUserDefaults(rig.host->environment());
  call(rig, "setServerBasePath", Json::array({(snapshots(rig) / "v2").string()}));
  call(rig, "persistServerBasePath");
  // Persisting stores the bare name "v2" rather than the path, which is the form startPath joins
  // to the snapshots folder on the next launch.
  EXPECT_EQ(UserDefaults(defaults->file()).string("serverBasePath"), "v2");
  call(rig, "setServerBasePath", Json::array({(www / "bundled").string()}));
  call(rig, "persistServerBasePath");
  // A folder inside the web folder is no snapshot, so "" is stored. The next launch reads that as
  // none and starts from the web folder itself.
  EXPECT_EQ(UserDefaults(defaults->file()).string("serverBasePath"), "");
}

TEST(VantricDeploy, APersistedSnapshotIsServedOnTheNextLaunchOfTheSameBinary) {
  HostRig rig;
  rig.app.writeInfoPlist(versions("3", "3.0"));
  rig.app.writeConfig(kToolkit);
  // Both folders have an app.css, so the path of the streamed file shows which one was used.
  rig.app.write("www/app.css", "bundle");
  testing::writeFile(snapshots(rig) / "v9" / "app.css", "snapshot");
  fs::create_directories(rig.app.root() / "data" / "org.example.app" / "Library" / "Preferences");
  {
    // The defaults have to be on disk before start(), when the engine chooses its folder. The two
    // versions match the Info.plist above; with a difference in either, the binary would count as
    // new and "v9" would be cleared.
    UserDefaults defaults(rig.app.root() / "data" / "org.example.app" / "Library" / "Preferences" / "defaults.json");
    defaults.set("lastBinaryVersionCode", "3");
    defaults.set("lastBinaryVersionName", "3.0");
    defaults.set("serverBasePath", "v9");
  }
  rig.start();
  EXPECT_EQ(toolkit(rig).basePath(), snapshots(rig) / "v9");
  FakeURLSchemeTask task("vantric://localhost/app.css");
  // The task lives on the stack, so the shared pointer gets a deleter that does nothing. The
  // default one would delete an object that was not allocated with new.
  toolkit(rig).handler()->startURLSchemeTask(rig.view(), std::shared_ptr<FakeURLSchemeTask>(&task, [](auto*) {}));
  ASSERT_EQ(task.files.size(), 1u);
  EXPECT_EQ(task.files[0].path, (snapshots(rig) / "v9" / "app.css").string());
}

// --- File URLs ----------------------------------------------------------------------------

TEST(VantricLoading, FileURLsAreRewrittenBelowTheOrigin) {
  struct Case {
    std::string startPage;
    std::string file;  // below the app folder, or absolute
    std::string expected;
  };
  testing::TempDir outside;
  testing::writeFile(outside / "note.txt", "x");
  // A start page called index.html becomes the bare origin, since an empty path is served as
  // index.html. A start page main.html keeps its name, because the bare origin would load a
  // different file. The query and fragment are carried over in both cases, and the space in "a
  // b.html" becomes %20.
  const std::vector<Case> cases = {
      {"index.html", "www/index.html?x=1#top", "vantric://localhost/?x=1#top"},
      {"index.html", "www/index.html", "vantric://localhost/"},
      {"index.html", "www/css/site.css?v=2", "vantric://localhost/css/site.css?v=2"},
      {"index.html", "www/a b.html#f", "vantric://localhost/a%20b.html#f"},
      {"main.html", "www/main.html#top", "vantric://localhost/main.html#top"},
      {"index.html", (outside / "note.txt").string(), "vantric://localhost/_app_file_" + (outside / "note.txt").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The start page is read from the config at startup, so each case needs its own rig.
    HostRig rig;
    rig.app.writeConfig(kToolkit + "<content src=\"" + c.startPage + "\"/>");
    rig.app.write("www/" + c.startPage, "start");
    rig.start();
    // A leading slash marks an absolute path outside the app folder; other entries are turned into
    // URLs by the rig.
    const std::string url = c.file[0] == '/' ? "file://" + c.file : rig.fileURL(c.file);
    URLRequest request;
    request.url = url;
    // The method and header are set so that the checks below can show they are dropped: just the
    // URL of the original request is carried into the new one.
    request.method = "POST";
    request.headers = {{"X-A", "b"}};
    toolkit(rig).loadRequest(request);
    const URLRequest& loaded = rig.view().requests.back();
    EXPECT_EQ(loaded.url, c.expected);
    EXPECT_EQ(loaded.method, "GET");
    EXPECT_TRUE(loaded.headers.empty());
  }
}

// --- Scripts --------------------------------------------------------------------------------

TEST(VantricScripts, PolyfillServerURLAndAutoInjectedBridge) {
  HostRig rig;
  // A host other than the default shows that both scripts take the origin from the settings and
  // not from a constant.
  rig.app.writeConfig(kToolkit + preference("AutoInjectHalvane", "true") + preference("Hostname", "app.test"));
  rig.app.write("www/wk-plugin.js", "/*polyfill*/\n");
  // The bridge's path lookup appears twice, so replacing just the first occurrence would fail the
  // check below.
  rig.app.write("www/halvane.js", "a();var pathPrefix = findHalvanePath();b();var pathPrefix = findHalvanePath();");
  LogCapture log;
  rig.start();
  const auto& scripts = rig.view().configuration.userScripts;
  // Compares the whole source, and also requires the main frame and document start. A script
  // injected later would leave page code running without it.
  auto has = [&](const std::string& source) {
    return std::any_of(scripts.begin(), scripts.end(), [&](const UserScript& s) {
      return s.source == source && s.forMainFrameOnly && s.injectionTime == UserScriptInjectionTime::AtDocumentStart;
    });
  };
  // The server URL is appended to the polyfill's own text in the same script and has no trailing
  // slash, unlike the path prefix in the bridge script.
  EXPECT_TRUE(has("/*polyfill*/\nwindow.WEBVIEW_SERVER_URL = 'vantric://app.test';"));
  EXPECT_TRUE(has("a();var pathPrefix = 'vantric://app.test/';b();var pathPrefix = 'vantric://app.test/';"));
  EXPECT_EQ(log.count("HLVWKWebViewEngine: trying to inject XHR polyfill"), 2u);
  EXPECT_TRUE(log.contains("HLVWKWebViewEngine: auto injecting halvane"));

  // Unreadable scripts are logged and left out.
  HostRig bad;
  bad.app.writeConfig(kToolkit + preference("AutoInjectHalvane", "true"));
  // These two bytes are not valid UTF-8, so the file exists but can't be read as text. This gives
  // "can not be loaded" rather than "was not found". No halvane.js is written for this rig, which
  // accounts for the second message.
  bad.app.write("www/wk-plugin.js", std::string("\xff\xfe", 2));
  LogCapture badLog;
  bad.start();
  EXPECT_TRUE(badLog.contains("HLVWKWebViewEngine: WK plugin can not be loaded: "));
  EXPECT_TRUE(badLog.contains("HLVWKWebViewEngine: halvane.js WAS NOT FOUND"));
  // The server URL travels with the polyfill, so when that is left out, no script sets it.
  for (const auto& script : bad.view().configuration.userScripts) {
    EXPECT_EQ(script.source.find("WEBVIEW_SERVER_URL"), std::string::npos);
  }
}

// --- Page messages, navigation, failures -----------------------------------------------------

TEST(VantricMessages, StopScrollFromTheTopFrameOnlyAndCommandFailuresCut) {
  HostRig rig;
  rig.app.writeConfig(kToolkit);
  rig.start();
  {
    LogCapture log;
    // The third argument says whether the message comes from the main frame. A message from a
    // subframe is dropped before the handler logs anything, although its origin is the app's own.
    rig.view().postMessage("stopScroll", nullptr, false, "vantric://localhost");
    EXPECT_EQ(rig.view().scrollStops, 0);
    EXPECT_FALSE(log.contains("handleStopScroll"));
  }
  LogCapture log;
  rig.view().postMessage("stopScroll", nullptr, true, "vantric://localhost");
  EXPECT_TRUE(log.contains("HLVWKWebViewEngine: handleStopScroll"));
  // Native scrolling is stopped once, and the page is told through the script checked below.
  EXPECT_EQ(rig.view().scrollStops, 1);
  ASSERT_FALSE(rig.view().scripts.empty());
  EXPECT_EQ(rig.view().scripts.back(), "window.VantricStopScroll.fire()");

  // No plugin is called "Nobody", so the command fails and its JSON is logged. The 5000-character
  // argument pushes the text past the limit: 1024 characters are kept and "[...]" marks the cut.
  const Json longBody = Json::array({"cb", "Nobody", "act", Json::array({std::string(5000, 'x')})});
  rig.view().postMessage("halvane", longBody, true, "vantric://localhost");
  EXPECT_EQ(log.lines().back(), "FAILED pluginJSON = " + longBody.dump().substr(0, 1024) + "[...]");
}

class AllowAll : public HLVPlugin, public HLVNavigationHook {
 public:
  // Returning true permits the load, despite the method's name: with this hook the https case
  // below is allowed, and the mail link reaches the system.
  bool shouldOverrideLoadWithRequest(const URLRequest&, NavigationType) override { return true; }
};
HLV_REGISTER_PLUGIN(AllowAll, {});

// A person's click hands system schemes to the system; a script's redirect
// or a timer (no user gesture) hands nothing.
TEST(VantricNavigation, SystemSchemesAllowedByTheRulesGoToTheSystem) {
  // The gesture flag defaults to true, so just the two rows for script navigation have to spell it
  // out.
  struct Case {
    std::string url;
    bool withHook;
    NavigationPolicy policy;
    bool opened;
    bool gesture = true;
  };
  // The policy is Cancel for system schemes whether or not they are handed over, since the web
  // view itself doesn't load them. The list of opened URLs is what tells the cases apart.
  // "TEL:+123" shows that the scheme is matched in any letter case and the URL is passed on
  // unchanged.
  const std::vector<Case> cases = {
      {"mailto:a@example.org", true, NavigationPolicy::Cancel, true},
      {"TEL:+123", true, NavigationPolicy::Cancel, true},
      {"maps:?q=x", true, NavigationPolicy::Cancel, true},
      {"sms:1", true, NavigationPolicy::Cancel, true},
      {"facetime:x", true, NavigationPolicy::Cancel, true},
      {"tel:+123", true, NavigationPolicy::Cancel, false, false},
      {"SMS:1", true, NavigationPolicy::Cancel, false, false},
      {"https://example.org/", true, NavigationPolicy::Allow, false},
      {"mailto:a@example.org", false, NavigationPolicy::Cancel, false},  // refused by the default policy
      {"vantric://localhost/page.html", false, NavigationPolicy::Allow, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    HostRig rig;
    auto opener = std::make_shared<testing::FakeSystemURLOpener>();
    // Provided before start() so that the engine finds this opener and the test can see what would
    // have gone to the system.
    rig.services->provide<SystemURLOpener>(opener);
    rig.app.writeConfig(kToolkit + (c.withHook ? feature("Allow", "AllowAll", true) : ""));
    rig.start();
    NavigationAction action;
    action.request.url = c.url;
    action.navigationType = c.gesture ? NavigationType::LinkActivated : NavigationType::Other;
    action.userGesture = c.gesture;
    EXPECT_EQ(rig.view().decidePolicy(action), c.policy);
    EXPECT_EQ(opener->openedURLs, c.opened ? std::vector<std::string>{c.url} : std::vector<std::string>{});
  }
}

TEST(VantricNavigation, RealFailuresShowTheAlertAndErrorPageInterruptionsNothing) {
  HostRig rig;
  rig.app.writeInfoPlist(versions("1", "1"));
  rig.app.writeConfig(kToolkit + preference("ErrorUrl", "error.html"));
  rig.app.write("www/error.html", "error");
  rig.start();
  // Counted after startup, so the checks below measure just the loads caused by failures.
  const size_t loads = rig.view().requests.size();
  // Both errors carry the interruption flag, and both failure callbacks are tried with each. A
  // navigation that was cancelled or turned into something else is no failure for the user, so
  // nothing is logged, shown or loaded.
  for (const WebError& interrupted : {WebError{"WebKitNetworkError", 302, "Load request cancelled", true},
                                      WebError{"WebKitPolicyError", 102, "Frame load interrupted", true}}) {
    LogCapture log;
    rig.view().navigationDelegate()->didFailProvisionalNavigation(rig.view(), interrupted);
    rig.view().navigationDelegate()->didFailNavigation(rig.view(), interrupted);
    EXPECT_FALSE(log.contains("Failed to load webpage"));
  }
  EXPECT_EQ(rig.view().requests.size(), loads);
  EXPECT_TRUE(rig.dialogs.presented.empty());

  // With the flag false, one failure brings both the alert and one load of the error page.
  rig.view().navigationDelegate()->didFailProvisionalNavigation(rig.view(), WebError{"x", 1, "Host not found", false});
  ASSERT_EQ(rig.dialogs.presented.size(), 1u);
  EXPECT_EQ(rig.dialogs.presented[0].title, "Toolkit");
  EXPECT_EQ(rig.dialogs.presented[0].message, "Failed to load webpage with error: Host not found");
  EXPECT_EQ(rig.dialogs.presented[0].buttons, std::vector<std::string>{"OK"});
  ASSERT_EQ(rig.view().requests.size(), loads + 1);
  // The message is passed to the error page in its query, percent-encoded, so spaces appear as
  // %20.
  EXPECT_NE(rig.view().requests.back().url.find("error.html?error=Failed%20to%20load"), std::string::npos);
}

TEST(VantricSettings, ScrollingIsOffUnlessEnabledAndUpdatesApply) {
  for (bool enabled : {false, true}) {
    HostRig rig;
    // The other two preferences stay the same in both runs, which shows that bouncing and font
    // size do not depend on whether scrolling is enabled.
    rig.app.writeConfig(kToolkit + (enabled ? preference("ScrollEnabled", "true") : "") +
                        preference("DisallowOverscroll", "true") + preference("MinimumFontSize", "9"));
    rig.start();
    EXPECT_EQ(rig.view().scrollEnabled, enabled);
    EXPECT_EQ(rig.view().scrollBounces, false);
    EXPECT_EQ(rig.view().minimumFontSize, 9);
    EXPECT_EQ(rig.view().linkPreview, false);
    HLVWebViewEngineUpdateInfo info;
    // The update uses the lower-case key and a JSON boolean, while the config has mixed case and
    // text. It asks for the opposite of the starting value, so an ignored update would be noticed.
    info.webViewPreferences = Json{{"scrollenabled", !enabled}};
    toolkit(rig).updateWithInfo(info);
    EXPECT_EQ(rig.view().scrollEnabled, !enabled);
  }
}

// The phone's keyboard: script focus opens it on this engine only (the
// default engine leaves it to the user's press), and the dark preference
// darkens it; a later update without the preference keeps it dark.
TEST(VantricSettings, ScriptFocusOpensTheChromeKeyboardAndTheDarkPreferenceDarkensIt) {
  struct Case {
    bool toolkitEngine;
    std::optional<std::string> dark;
    bool scriptFocusOpens, keyboardDark;
  };
  // The last row sets the dark preference on the default engine and still expects a light
  // keyboard, because applying it is the toolkit engine's work.
  const std::vector<Case> cases = {
      {true, std::nullopt, true, false},
      {true, "true", true, true},
      {true, "false", true, false},
      {false, "true", false, false},  // the default engine has neither
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.toolkitEngine ? "toolkit " : "default ") + c.dark.value_or("-"));
    HostRig rig;
    auto chrome = std::make_shared<DeviceChrome>(DeviceProfile::phone(), rig.main);
    // The chrome is an optional service, so it has to be provided before start() for the engine to
    // configure it.
    rig.services->provide<DeviceChrome>(chrome);
    rig.app.writeConfig((c.toolkitEngine ? kToolkit : "") +
                        (c.dark ? preference("KeyboardAppearanceDark", *c.dark) : ""));
    rig.start();
    EXPECT_EQ(chrome->scriptFocusOpensKeyboard(), c.scriptFocusOpens);
    EXPECT_EQ(chrome->keyboardDark(), c.keyboardDark);
    // Reports an editable field gaining focus without a user press, the one case in which the two
    // engines differ.
    chrome->editableFocusChanged(true, /*userInitiated=*/false);
    EXPECT_EQ(chrome->keyboardVisible(), c.scriptFocusOpens);
    // Limited to the toolkit engine because toolkit() throws for any other.
    if (c.toolkitEngine) {
      HLVWebViewEngineUpdateInfo info;
      // The update names neither keyboard setting, so both have to keep the values they had after
      // startup.
      info.webViewPreferences = Json{{"scrollenabled", true}};
      toolkit(rig).updateWithInfo(info);
      EXPECT_EQ(chrome->keyboardDark(), c.keyboardDark);
      EXPECT_TRUE(chrome->scriptFocusOpensKeyboard());
    }
  }
}

// --- The asset server ------------------------------------------------------------------------

struct Served {
  // Is 0 when the task received no response, which matches none of the expected statuses.
  int status;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string file;  // the file streamed, "" for none
};

// Hands a request straight to the engine's handler, without a page load. The task has to be
// finished when the call returns, since the main loop isn't run here.
Served serve(HostRig& rig, const std::string& url, std::optional<std::string> range = std::nullopt) {
  auto task = std::make_shared<FakeURLSchemeTask>(url);
  if (range) task->requestHeaders.emplace_back("Range", *range);
  toolkit(rig).handler()->startURLSchemeTask(rig.view(), task);
  EXPECT_TRUE(task->finished);
  return Served{task->status.value_or(0), task->headers, task->files.empty() ? "" : task->files[0].path};
}

TEST(VantricAssetHandler, PathAndTypeRules) {
  HostRig rig;
  // The configured start page differs from index.html on purpose: the handler answers an empty
  // path with index.html whatever the config names.
  rig.app.writeConfig(kToolkit + "<content src=\"start.html\"/>");
  rig.app.write("www/index.html", "index");
  rig.app.write("www/start.html", "start");
  rig.app.write("www/css/site.css", "body{}");
  rig.app.write("www/media/clip.MP4", std::string(1000, 'v'));
  rig.app.write("www/data.qqq", "?");
  const fs::path documents = rig.app.root() / "data" / "org.example.app" / "Documents";
  testing::writeFile(documents / "note.txt", "note");
  rig.start();
  const std::string www = rig.app.www().string();
  const std::vector<std::pair<std::string, std::string>> html = {{"Content-Type", "text/html"},
                                                                 {"Cache-Control", "no-cache"}};
  struct Case {
    std::string url;
    Served expected;
  };
  // The extension decides between the fallback and a 404: "some/route" has none and gets
  // index.html, while "missing.js" has one and gets a 404 that still carries the type of its
  // extension. "/etc/passwd" is typed as text/html for want of an extension. The upper-case "MP4"
  // is recognised as media, so it has a length and no "Cache-Control". The paths that climb with
  // ".." end outside the permitted folders and give 404.
  const std::vector<Case> cases = {
      {"vantric://localhost/", {200, html, www + "/index.html"}},
      {"vantric://localhost", {200, html, www + "/index.html"}},
      {"vantric://localhost/some/route", {200, html, www + "/index.html"}},
      {"vantric://localhost/css/site.css",
       {200, {{"Content-Type", "text/css"}, {"Cache-Control", "no-cache"}}, www + "/css/site.css"}},
      {"vantric://localhost/missing.js",
       {404, {{"Content-Type", "text/javascript"}, {"Cache-Control", "no-cache"}}, ""}},
      {"vantric://localhost/media/clip.MP4",
       {200, {{"Content-Type", "video/mp4"}, {"Content-Length", "1000"}}, www + "/media/clip.MP4"}},
      {"vantric://localhost/data.qqq",
       {200, {{"Content-Type", "application/octet-stream"}, {"Cache-Control", "no-cache"}}, www + "/data.qqq"}},
      {"vantric://localhost/_app_file_" + (documents / "note.txt").string(),
       {200, {{"Content-Type", "text/plain"}, {"Cache-Control", "no-cache"}}, (documents / "note.txt").string()}},
      {"vantric://localhost/_app_file_/etc/passwd", {404, {{"Content-Type", "text/html"}, {"Cache-Control", "no-cache"}}, ""}},
      {"vantric://localhost/_app_file_" + documents.string() + "/../../../../../etc/passwd",
       {404, {{"Content-Type", "text/html"}, {"Cache-Control", "no-cache"}}, ""}},
      {"vantric://localhost/../../config.xml", {404, {{"Content-Type", "application/xml"}, {"Cache-Control", "no-cache"}}, ""}},
      {"other://localhost/index.html", {404, html, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const Served served = serve(rig, c.url);
    EXPECT_EQ(served.status, c.expected.status);
    // The header lists are compared whole and in order, so an additional header fails as well.
    EXPECT_EQ(served.headers, c.expected.headers);
    EXPECT_EQ(served.file, c.expected.file);
  }

  // One byte range of a clip.
  auto task = std::make_shared<FakeURLSchemeTask>("vantric://localhost/media/clip.MP4");
  // Both ends of a byte range are included, so 100-199 is 100 bytes starting at offset 100, out of
  // the clip's 1000.
  task->requestHeaders.emplace_back("Range", "bytes=100-199");
  toolkit(rig).handler()->startURLSchemeTask(rig.view(), task);
  EXPECT_EQ(task->status, 206);
  EXPECT_EQ(task->responseHeader("Content-Range"), "bytes 100-199/1000");
  ASSERT_EQ(task->files.size(), 1u);
  EXPECT_EQ(task->files[0].offset, 100u);
  EXPECT_EQ(task->files[0].length, 100u);

  // The framework's own page files when the base folder lacks them.
  testing::TempDir framework;
  // This rig writes no halvane.js to its web folder, so the path checked below has to come from
  // the framework's folder.
  testing::writeFile(framework / "halvane.js", "bridge");
  HostRig withFramework;
  withFramework.frameworkWWWFolder = framework.path();
  withFramework.app.writeConfig(kToolkit);
  withFramework.start();
  EXPECT_EQ(serve(withFramework, "vantric://localhost/halvane.js").file, (framework / "halvane.js").string());
}

TEST(VantricAssetHandler, TheBasePathSwapsBetweenRequestsAndStopIsLogged) {
  HostRig rig;
  rig.app.writeConfig(kToolkit);
  rig.app.write("www/a.js", "bundle");
  rig.start();
  testing::TempDir other;
  testing::writeFile(other / "a.js", "other");
  // The same handler is kept across the swap, so the later answers show that a running one picks
  // up the new folder.
  auto handler = toolkit(rig).handler();
  EXPECT_EQ(serve(rig, "vantric://localhost/a.js").file, (rig.app.www() / "a.js").string());
  handler->setAssetPath(other.path());
  EXPECT_EQ(serve(rig, "vantric://localhost/a.js").file, (other / "a.js").string());
  // A missing index.html is not taken from the folder used before, so the swap leaves no mixture
  // of the two.
  EXPECT_EQ(serve(rig, "vantric://localhost/").status, 404);  // the new folder has no index.html

  // An empty base folder has to give 404 and not resolve against some other directory. The server
  // also sees an empty path when its handler is gone, as the callback in the constructor returns
  // one then.
  VTRAssetHandler none("", "vantric", rig.host);
  auto task = std::make_shared<FakeURLSchemeTask>("vantric://localhost/a.js");
  none.startURLSchemeTask(rig.view(), task);
  EXPECT_EQ(task->status, 404);

  LogCapture log;
  handler->stopURLSchemeTask(rig.view(), task);
  // The whole log is compared, so stopping a task may write this one line and nothing else.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"stop"});
}

}  // namespace
}  // namespace halvane
