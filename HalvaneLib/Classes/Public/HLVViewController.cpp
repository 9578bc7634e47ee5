/*
 * Hosts a web app: reads its settings, picks a web view engine, starts plugins, loads the start
 * page and passes app and window events on. __init wires the command queue, the delegate, the
 * plugin registry and the observers, and has to run before viewDidLoad, which uses them to bring
 * up the page. When the page reports that it has loaded, the web view is shown and the launch view
 * may fade out. From then on app events also reach the page as scripts, while window events go out
 * as notifications. The settings and the engine are shared by nearly all these steps.
 */
#include "HLVViewController.h"
#include "HLVIntentAndNavigationFilter.h"

#include "HLVAppURLMapping.h"
#include "HLVCommandDelegateImpl.h"
#include "HLVCommandQueue.h"
#include "HLVConfigParser.h"
#include "HLVPlugin.h"
#include "HLVPluginClassRegistry.h"
#include "HLVTimer.h"
#include "HLVURL.h"
#include "Platform/ApplicationLifecycle.h"
#include "Platform/AssetCatalog.h"
#include "Platform/Logger.h"
#include "Platform/MainThread.h"
#include "Platform/Text.h"

#include <fmt/format.h>

#include <algorithm>

namespace halvane {

namespace fs = std::filesystem;

namespace {

constexpr double kStartPageTimeoutSeconds = 20;
// The preference that shortens (or lengthens) the start request's time-out,
// in seconds; tests use it to reach the error path quickly.
constexpr const char* kStartPageTimeoutPreference = "StartPageTimeout";

// The window's changes as the view lifecycle of the host.
class ViewLifecycleFromWindow final : public HostWindowObserver {
 public:
  // Keeps a plain reference, so the host must outlive this observer's registration; the host's
  // destructor takes it off the window.
  explicit ViewLifecycleFromWindow(HLVViewController& host) : host_(host) {}
  void windowWillLayout(double width, double height, bool resized) override {
    // A size change is announced before the layout that follows from it, and only when the size
    // really changed.
    if (resized) host_.viewWillTransitionToSize(width, height);
    host_.viewWillLayoutSubviews();
  }
  void windowDidLayout() override { host_.viewDidLayoutSubviews(); }
  void windowWillHide() override { host_.viewWillDisappear(); }
  void windowDidHide() override { host_.viewDidDisappear(); }
  void windowWillShow() override { host_.viewWillAppear(); }
  void windowDidShow() override { host_.viewDidAppear(); }

 private:
  HLVViewController& host_;
};

}  // namespace

HLVViewController::HLVViewController(const HLVHostEnvironment& environment)
    : environment_(environment), registry_(environment.notificationCenter) {}

// Kept apart from the constructor because shared_from_this() works only once a shared_ptr owns the
// object. A repeated call returns at once, so observers are not added twice.
void HLVViewController::__init() {
  if (initialized_) return;
  auto self = shared_from_this();
  commandQueue_ = HLVCommandQueue::initWithViewController(self, environment_.mainDispatcher, environment_.backgroundPool);
  commandDelegate_ = HLVCommandDelegateImpl::initWithViewController(self, commandQueue_, environment_.mainDispatcher,
                                                                    environment_.backgroundPool);
  registry_.setViewController(self);
  registry_.setCommandDelegate(commandDelegate_);
  if (environment_.bundle) {
    const Json executable = environment_.bundle->objectForInfoDictionaryKey("CFBundleExecutable");
    if (executable.is_string()) registry_.setExecutableName(executable.get<std::string>());
  }
  // Gives the environment to plugins that implement HLVHostEnvironmentUser. initWebViewEngine does
  // the same by hand, because it creates its instance without the registry.
  registry_.setInstancePreparer([this](HLVPlugin& plugin) {
    if (auto* user = dynamic_cast<HLVHostEnvironmentUser*>(&plugin)) user->setHostEnvironment(environment_);
  });

  // The observers hold the host weakly, otherwise the subscriptions it stores would keep it alive.
  // The locked pointer keeps it alive while a handler runs.
  std::weak_ptr<HLVViewController> weak = self;
  auto observe = [&](const char* name, void (HLVViewController::*handler)()) {
    observations_.push_back(environment_.notificationCenter.addObserver(name, nullptr, [weak, handler](const Notification&) {
      if (auto strong = weak.lock()) ((*strong).*handler)();
    }));
  };
  observe(kAppWillTerminateNotification, &HLVViewController::onAppWillTerminate);
  observe(kAppWillResignActiveNotification, &HLVViewController::onAppWillResignActive);
  observe(kAppDidBecomeActiveNotification, &HLVViewController::onAppDidBecomeActive);
  observe(kAppWillEnterForegroundNotification, &HLVViewController::onAppWillEnterForeground);
  observe(kAppDidEnterBackgroundNotification, &HLVViewController::onAppDidEnterBackground);
  observe(kHLVPageDidLoadNotification, &HLVViewController::onWebViewPageDidLoad);
  observe(kAppDidReceiveMemoryWarningNotification, &HLVViewController::didReceiveMemoryWarning);

  // Without a bundle the value is a null Json, which the parser turns into portrait only.
  const Json orientations = environment_.bundle ? environment_.bundle->objectForInfoDictionaryKey(
                                                      "UISupportedInterfaceOrientations")
                                                : Json();
  supportedOrientations_ = parseInterfaceOrientations(orientations);
  if (HostWindow* window = hostWindow()) {
    windowObserver_ = std::make_unique<ViewLifecycleFromWindow>(*this);
    window->setObserver(windowObserver_.get());
  }
  initialized_ = true;
}

// The order matters: window events and notifications are cut off first, so none arrives at a
// half-destroyed host. Then the queue and the plugins are disposed of. The view leaves the window
// before the engine that supplied it is released, so the window does not keep a pointer to it.
HLVViewController::~HLVViewController() {
  if (HostWindow* window = hostWindow(); window && windowObserver_) window->setObserver(nullptr);
  observations_.clear();
  if (commandQueue_) commandQueue_->dispose();
  registry_.disposeAll();
  if (webViewEngine_) webViewEngine_->loadHTMLString("about:blank", std::nullopt);
  if (HostWindow* window = hostWindow()) window->removeWebView();
  webViewEngine_.reset();
}

WebView* HLVViewController::webView() const { return webViewEngine_ ? webViewEngine_->engineWebView() : nullptr; }

// --- Configuration -----------------------------------------------------------

std::optional<fs::path> HLVViewController::configFilePath() {
  // A relative name is looked up in the bundle and an absolute one is used as it stands. Failure
  // is reported by throwing HLVStartupError, not by returning none.
  const std::string name = configFile.value_or("config.xml");
  fs::path path = name;
  if (!path.is_absolute()) {
    auto found = environment_.bundle ? environment_.bundle->pathForResource(name, "") : std::nullopt;
    if (!found) throw HLVStartupError(fmt::format("ERROR: {} not found in the main bundle!", name));
    path = *found;
  }
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    throw HLVStartupError(fmt::format(
        "ERROR: {} does not exist. Please run halvane-ios/bin/halvane_plist_to_config_xml path/to/project.",
        path.string()));
  }
  return path;
}

void HLVViewController::parseSettingsWithParser(HLVXMLParserDelegate& delegate) {
  const auto path = configFilePath();
  auto parser = path ? HLVXMLParser::initWithContentsOfFile(*path) : nullptr;
  // Without a parser this only logs, and loadSettings carries on with what an unused
  // HLVConfigParser holds. Malformed XML takes the other route, the exception caught in
  // loadSettings.
  if (!parser) {
    logLine("Failed to initialize XML parser.");
    return;
  }
  parser->setDelegate(&delegate);
  parser->parse();
}

void HLVViewController::loadSettings() {
  HLVConfigParser parser;
  try {
    parseSettingsWithParser(parser);
  } catch (const HLVConfigParseError& error) {
    // "<file>:<line>:<column>: <reason>", as compilers say it, then the
    // fixed message.
    const auto path = configFilePath();
    throw HLVStartupError(fmt::format("{}:{}:{}: {} ({})", path ? path->string() : std::string("config.xml"),
                                      error.line(), error.column(),
                                      error.reason().empty() ? std::string("not well-formed") : error.reason(),
                                      error.what()));
  }
  registry_.setPluginsMap(parser.pluginsDict());
  startupPluginNames_ = parser.startupPluginNames();
  *settings_ = parser.settings();
  // Values set before loading win. The start page is the one already set, else the one from the
  // configuration, else "index.html".
  if (!wwwFolderName_) wwwFolderName_ = "www";
  if (parser.startPage() && !startPage) startPage = parser.startPage();
  if (!startPage) startPage = "index.html";
}

std::optional<std::string> HLVViewController::appUrl() {
  const std::string page = startPage.value_or("index.html");
  const std::string folder = wwwFolderName();
  // The order of the cases counts: a page that is a full URL is returned untouched whatever the
  // folder is, and a folder that is a URL is joined to the page without any file lookup.
  if (page.find("://") != std::string::npos) return page;
  if (folder.find("://") != std::string::npos) return fmt::format("{}/{}", folder, page);
  if (folder.find(".bundle") != std::string::npos || folder.find(".framework") != std::string::npos) {
    // A relative folder is taken from inside the main bundle and opened as a bundle of its own.
    Bundle nested(fs::path(folder).is_absolute() ? fs::path(folder) : environment_.bundle->bundlePath() / folder);
    auto path = nested.pathForResource(page, "");
    return path ? std::optional<std::string>(fileURLFromPath(*path)) : std::nullopt;
  }
  // The path part of the start page names the file; its query and fragment stay.
  const HLVStartPage start = HLVStartPage::parse(page);
  auto path = commandDelegate_ ? commandDelegate_->pathForResource(start.path) : std::nullopt;
  if (!path) return std::nullopt;
  std::string url = fileURLFromPath(*path);
  if (!start.suffix.empty()) {
    // "index.html?a=1#top" is looked up as "index.html", since no file has the longer name, and
    // "?a=1#top" is then resolved against the file URL. If that fails, the URL without the suffix
    // is used.
    if (auto resolved = resolveURL(url, start.suffix)) url = *resolved;
  }
  return url;
}

std::optional<std::string> HLVViewController::errorURL() {
  auto value = settings_->halvaneStringSettingForKey("ErrorUrl");
  if (!value) return std::nullopt;
  if (value->find("://") != std::string::npos) return *value;
  // Only the path part is kept; loadStartPage adds its own "?error=" query to the result.
  auto path = commandDelegate_ ? commandDelegate_->pathForResource(HLVStartPage::parse(*value).path) : std::nullopt;
  if (!path) return std::nullopt;
  return fileURLFromPath(*path);
}

// --- Views and engine ------------------------------------------------------------

void HLVViewController::viewDidLoad() {
  HLV_ASSERT_MAIN_THREAD();
  // The settings come first because they name the engine, the startup plugins and the start page.
  // The engine has to exist before the page can load, and the startup plugins are created before
  // loading so that they are there for the first request. Colours come last, when there is a web
  // view to paint.
  loadSettings();
  if (hostWindow() && !hostWindow()->hasLaunchView()) createLaunchView();
  // An engine that is already in place is kept; a second one is not created.
  if (!webView()) createGapView();
  if (!startupPluginNames_.empty()) createStartupPlugins();
  loadStartPage();
  applyBackgroundColors();
}

// Returns null alike for an unknown class, a class that is not an engine and an engine that fails
// to initialize, so the caller needs just one check before it falls back.
std::shared_ptr<HLVWebViewEngineProtocol> HLVViewController::initWebViewEngine(const std::string& className,
                                                                              const Rect& bounds) {
  const HLVPluginClass* pluginClass = HLVPluginClassRegistry::shared().classNamed(className);
  if (!pluginClass) return nullptr;
  auto instance = pluginClass->createInstance();
  auto engine = std::dynamic_pointer_cast<HLVWebViewEngineProtocol>(instance);
  if (!engine) return nullptr;
  // Must come before initWithFrame, so that the engine has its environment while it sets itself
  // up.
  if (auto* user = dynamic_cast<HLVHostEnvironmentUser*>(instance.get())) user->setHostEnvironment(environment_);
  auto supplied = configuration();
  const bool created = supplied ? engine->initWithFrame(bounds, supplied) : engine->initWithFrame(bounds);
  return created ? engine : nullptr;
}

// Tries the preferred engine, then the default. With "HalvaneWebViewEngine" set to X and no
// default configured, X is tried first and "HLVWebViewEngine" takes over if X cannot be created or
// refuses the start URL.
WebView* HLVViewController::newHalvaneViewWithFrame(const Rect& bounds) {
  const std::string defaultName = settings_->halvaneStringSettingForKey("HalvaneDefaultWebViewEngine").value_or(
      "HLVWebViewEngine");
  const std::string preferredName =
      settings_->halvaneStringSettingForKey("HalvaneWebViewEngine").value_or(defaultName);

  std::shared_ptr<HLVWebViewEngineProtocol> engine = initWebViewEngine(preferredName, bounds);
  if (engine) {
    HLVURLRequest probe;
    // A start page that was not found is probed as an empty URL.
    probe.url = appUrl().value_or("");
    if (!engine->canLoadRequest(probe)) engine.reset();
  }
  if (!engine) {
    // The default is not asked whether it can load the start URL: it is the last resort, and only
    // a failure to create it stops the startup.
    engine = initWebViewEngine(defaultName, bounds);
    if (!engine) {
      throw HLVStartupError("we expected the default web view engine to conform to the HLVWebViewEngineProtocol");
    }
  }
  webViewEngine_ = engine;
  registry_.setWebViewEngine(engine);
  // An engine need not be a plugin; one that is not is used without being registered.
  if (auto plugin = std::dynamic_pointer_cast<HLVPlugin>(engine)) registerPlugin(plugin, preferredName);
  return engine->engineWebView();
}

void HLVViewController::createGapView() {
  const Rect bounds = hostWindow() ? hostWindow()->bounds() : Rect{};
  WebView* view = newHalvaneViewWithFrame(bounds);
  if (!view) return;
  // Hidden until onWebViewPageDidLoad shows it, so the empty view is not seen before the first
  // page.
  view->setHidden(true);
  if (HostWindow* window = hostWindow()) window->setWebView(view);
}

void HLVViewController::createLaunchView() {
  HostWindow* window = hostWindow();
  if (!window) return;
  std::optional<fs::path> image;
  // Without a bundle the image stays empty, and the launch view is created all the same.
  if (environment_.bundle) image = launchScreenImage(*environment_.bundle);
  window->createLaunchView(image);
}

void HLVViewController::applyBackgroundColors() {
  HostWindow* window = hostWindow();
  if (!window) return;
  std::optional<Color> background, launch;
  if (environment_.bundle) {
    background = namedColor(*environment_.bundle, "BackgroundColor");
    launch = namedColor(*environment_.bundle, "SplashScreenBackgroundColor");
  }
  // Each colour falls back to the one before it: the launch colour to the background colour, and
  // that to opaque white.
  const Color backgroundColor = background.value_or(Color{1, 1, 1, 1});
  window->setBackgroundColor(backgroundColor);
  window->setLaunchBackgroundColor(launch.value_or(backgroundColor));
  if (WebView* view = webView()) view->setBackgroundColor(backgroundColor);
}

void HLVViewController::createStartupPlugins() {
  HLVTimer::start("TotalPluginStartup");
  for (const auto& name : startupPluginNames_) {
    HLVTimer::start(name);
    // The result is ignored, so a name that yields no plugin does not keep the remaining ones from
    // starting.
    getCommandInstance(name);
    HLVTimer::stop(name);
  }
  HLVTimer::stop("TotalPluginStartup");
}

double HLVViewController::startPageTimeout() const {
  const double seconds = settings_->halvaneFloatSettingForKey(kStartPageTimeoutPreference, kStartPageTimeoutSeconds);
  // Zero and negative values count as unset: 3 gives 3 seconds, while 0 or -5 gives the default of
  // 20.
  return seconds > 0 ? seconds : kStartPageTimeoutSeconds;
}

// Works down three levels: the start page, then the configured error page with the message in its
// query, then a small page built in memory. Each level returns once it has begun a load.
void HLVViewController::loadStartPage() {
  if (!webViewEngine_) return;
  if (auto url = appUrl()) {
    HLVURLRequest request;
    request.url = *url;
    request.timeoutInterval = startPageTimeout();
    webViewEngine_->loadRequest(request);
    return;
  }
  const std::string message =
      fmt::format("ERROR: Start Page at '{}/{}' was not found.", wwwFolderName(), startPage.value_or(""));
  logLine(message);
  startPageFailure_ = message;
  if (auto error = errorURL()) {
    // The message has to be encoded because it contains the page name: a "#" in it would otherwise
    // begin a fragment and cut the message short. Resolving a reference that starts with "?" keeps
    // the error page's path and sets its query.
    auto page = resolveURL(*error, "?error=" + percentEncode(message, HLVURLComponent::Path));
    if (page) {
      logLine(*page);
      HLVURLRequest request;
      request.url = *page;
      webViewEngine_->loadRequest(request);
      return;
    }
  }
  // Escaped because the folder and page names in the message would otherwise be read as markup.
  webViewEngine_->loadHTMLString(fmt::format("<html><body> {} </body></html>", htmlEscape(message)), std::nullopt);
}

// --- Registry ---------------------------------------------------------------------

std::optional<std::string> HLVViewController::serviceNameForClass(const std::string& className) const {
  // Searches the map by value, so it takes linear time; when several services share a class, the
  // first in the map's order is returned.
  for (const auto& [service, mappedClass] : registry_.pluginsMap()) {
    if (mappedClass == className) return service;
  }
  return std::nullopt;
}

bool HLVViewController::allowsIntent(const std::string& url) const {
  // The first plugin that is such a filter decides alone and later ones are not asked. Without
  // one, the URL is refused.
  for (const auto& plugin : registry_.pluginsInOrder()) {
    if (auto* filter = dynamic_cast<HLVIntentAndNavigationFilter*>(plugin.get())) {
      return filter->allowIntentsList().URLIsAllowed(url, false);
    }
  }
  return false;
}

std::shared_ptr<HLVPlugin> HLVViewController::getCommandInstance(const std::string& pluginName) {
  HLV_ASSERT_MAIN_THREAD();
  return registry_.getCommandInstance(pluginName);
}

void HLVViewController::registerPlugin(const std::shared_ptr<HLVPlugin>& plugin, const std::string& className) {
  HLV_ASSERT_MAIN_THREAD();
  registry_.registerPlugin(plugin, className);
}

void HLVViewController::registerPluginWithName(const std::shared_ptr<HLVPlugin>& plugin,
                                               const std::string& pluginName) {
  HLV_ASSERT_MAIN_THREAD();
  registry_.registerPluginWithName(plugin, pluginName);
}

std::optional<std::string> HLVViewController::appURLScheme() const {
  if (!environment_.bundle) return std::nullopt;
  // Only the first scheme of the first URL type counts: [{"CFBundleURLSchemes": ["a", "b"]}] gives
  // "a". The shape is checked at each level because the property list may hold other types, and a
  // mismatch gives none.
  const Json types = environment_.bundle->objectForInfoDictionaryKey("CFBundleURLTypes");
  if (!types.is_array() || types.empty() || !types[0].is_object()) return std::nullopt;
  auto schemes = types[0].find("CFBundleURLSchemes");
  if (schemes == types[0].end() || !schemes->is_array() || schemes->empty() || !(*schemes)[0].is_string()) {
    return std::nullopt;
  }
  return (*schemes)[0].get<std::string>();
}

bool HLVViewController::isUrlEmpty(const std::optional<std::string>& url) {
  // "about:blank" counts as empty, so checkAndReinitViewUrl also reloads a view that shows just
  // the blank page.
  return !url || url->empty() || *url == "about:blank";
}

// Loads the start page again if the engine shows nothing and a start URL is known. True means that
// a load was begun, not that it succeeded.
bool HLVViewController::checkAndReinitViewUrl() {
  if (!webViewEngine_) return false;
  auto start = appUrl();
  if (isUrlEmpty(webViewEngine_->URL()) && !isUrlEmpty(start)) {
    HLVURLRequest request;
    request.url = *start;
    request.timeoutInterval = startPageTimeout();
    webViewEngine_->loadRequest(request);
    return true;
  }
  return false;
}

void HLVViewController::showLaunchScreen(bool visible) {
  HostWindow* window = hostWindow();
  if (!window) return;
  // The setting can lengthen the fade but not shorten it below 250 ms: 100 gives 250, 600 gives
  // 600.
  const double ms = std::max(250.0, settings_->halvaneFloatSettingForKey("FadeSplashScreenDuration", 250));
  window->animateLaunchViewAlpha(
      visible ? 1.0 : 0.0, std::chrono::milliseconds(static_cast<long long>(ms)), nullptr);
  // The page takes the keyboard focus only when the launch view goes away.
  if (!visible) {
    if (WebView* view = webView()) view->grabFocus();
  }
}

// --- Orientations -----------------------------------------------------------------

std::vector<int> HLVViewController::parseInterfaceOrientations(const Json& orientations) {
  std::vector<int> result;
  if (orientations.is_array()) {
    for (const auto& entry : orientations) {
      // Entries that are not strings, and names not listed below, are skipped. The order of the
      // list and any duplicates are kept.
      if (!entry.is_string()) continue;
      const std::string name = entry.get<std::string>();
      if (name == "UIInterfaceOrientationPortrait") result.push_back(HLVInterfaceOrientationPortrait);
      else if (name == "UIInterfaceOrientationPortraitUpsideDown") result.push_back(HLVInterfaceOrientationPortraitUpsideDown);
      else if (name == "UIInterfaceOrientationLandscapeLeft") result.push_back(HLVInterfaceOrientationLandscapeLeft);
      else if (name == "UIInterfaceOrientationLandscapeRight") result.push_back(HLVInterfaceOrientationLandscapeRight);
    }
  }
  // Guarantees that the list is not empty, so at least one orientation is supported.
  if (result.empty()) result.push_back(HLVInterfaceOrientationPortrait);
  return result;
}

bool HLVViewController::supportsOrientation(int orientation) const {
  return std::find(supportedOrientations_.begin(), supportedOrientations_.end(), orientation) !=
         supportedOrientations_.end();
}

unsigned HLVViewController::supportedInterfaceOrientations() const {
  unsigned mask = 0;
  for (int orientation = 1; orientation <= 4; ++orientation) {
    // Each orientation sets the bit of its own number: 1 and 3 give 2 + 8 = 10. Bit 0 stays clear.
    if (supportsOrientation(orientation)) mask |= 1u << orientation;
  }
  return mask;
}

// --- Lifecycle ----------------------------------------------------------------------

void HLVViewController::sendLifecycleScript(const char* script, bool scheduled) {
  // The reload check runs even before the first page has loaded, so a blank view can recover on
  // any of these events. The script has to wait for a loaded page, since it calls the page's
  // `halvane` object.
  checkAndReinitViewUrl();
  if (!pageLoadedOnce_) return;
  if (commandDelegate_) commandDelegate_->evalJs(script, scheduled);
}

void HLVViewController::onAppWillResignActive() {
  HLV_ASSERT_MAIN_THREAD();
  // The two events for leaving, resign and pause, pass false for `scheduled`; the two for coming
  // back, resume and active, pass true.
  sendLifecycleScript("halvane.fireDocumentEvent('resign');", false);
}
void HLVViewController::onAppWillEnterForeground() {
  HLV_ASSERT_MAIN_THREAD();
  sendLifecycleScript("halvane.fireDocumentEvent('resume');", true);
}
void HLVViewController::onAppDidBecomeActive() {
  HLV_ASSERT_MAIN_THREAD();
  sendLifecycleScript("halvane.fireDocumentEvent('active');", true);
}
void HLVViewController::onAppDidEnterBackground() {
  HLV_ASSERT_MAIN_THREAD();
  sendLifecycleScript("halvane.fireDocumentEvent('pause', null, true);", false);
}

void HLVViewController::onAppWillTerminate() {
  HLV_ASSERT_MAIN_THREAD();
  // With no sandbox home nothing is deleted, so the clean-up stays within the app's own temporary
  // folder.
  if (environment_.sandbox.home().empty()) return;
  // Every entry below the temporary folder, deepest first, each removed on
  // its own: one that cannot be removed is logged and the walk goes on (its
  // folders then stay too, and are logged as well).
  const fs::path tmp = environment_.sandbox.tmp();
  std::error_code ec;
  std::vector<fs::path> entries;
  // The paths are gathered before anything is removed, because deleting during the walk would
  // change the folders being iterated.
  for (auto it = fs::recursive_directory_iterator(tmp, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    entries.push_back(it->path());
  }
  // A missing temporary folder just means there is nothing to do. After another error, the entries
  // gathered so far are still removed.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    logf("Failed to delete: {} (error: {})", tmp.string(), ec.message());
  }
  // The walk lists a folder before its contents, so going backwards empties it first: a, a/b,
  // a/b/c are removed as c, b, a. This is needed because fs::remove deletes only empty folders.
  // The temporary folder itself is not in the list and stays.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    std::error_code removeError;
    fs::remove(*entry, removeError);
    if (removeError) logf("Failed to delete: {} (error: {})", entry->string(), removeError.message());
  }
}

void HLVViewController::onWebViewPageDidLoad() {
  HLV_ASSERT_MAIN_THREAD();
  // Opens the way for sendLifecycleScript, which holds its scripts back until this is set.
  pageLoadedOnce_ = true;
  if (WebView* view = webView()) view->setHidden(false);
  // With automatic hiding off, the launch view stays until showLaunchScreen(false) is called from
  // elsewhere.
  if (!settings_->halvaneBoolSettingForKey("AutoHideSplashScreen", true)) return;
  const double delay = settings_->halvaneFloatSettingForKey("SplashScreenDelay", 0);
  if (delay != 0) {
    std::weak_ptr<HLVViewController> weak = weak_from_this();
    // The delay is in milliseconds, so 3000 waits three seconds. The weak pointer lets the host be
    // destroyed during the wait, and the task then does nothing.
    environment_.mainDispatcher.postDelayed(std::chrono::milliseconds(static_cast<long long>(delay)), [weak] {
      if (auto strong = weak.lock()) strong->showLaunchScreen(false);
    });
  } else {
    showLaunchScreen(false);
  }
}

void HLVViewController::didReceiveMemoryWarning() {
  HLV_ASSERT_MAIN_THREAD();
  bool pending = false;
  for (const auto& [className, plugin] : registry_.pluginObjects()) {
    // The loop does not stop at the first busy plugin, so that each one is logged. One is enough
    // to keep the warning from being counted as forwarded.
    if (plugin && plugin->hasPendingOperation()) {
      logf("Plugin '{}' has a pending operation, memory purge is delayed for didReceiveMemoryWarning.", className);
      pending = true;
    }
  }
  if (!pending) ++forwardedMemoryWarnings_;
}

void HLVViewController::viewWillAppear() {
  HLV_ASSERT_MAIN_THREAD();
  // Like the methods below, this repeats a window step as a notification, so observers can follow
  // the view without knowing the window.
  environment_.notificationCenter.post(kHLVViewWillAppearNotification);
}
void HLVViewController::viewDidAppear() {
  HLV_ASSERT_MAIN_THREAD();
  environment_.notificationCenter.post(kHLVViewDidAppearNotification);
}
void HLVViewController::viewWillDisappear() {
  HLV_ASSERT_MAIN_THREAD();
  environment_.notificationCenter.post(kHLVViewWillDisappearNotification);
}
void HLVViewController::viewDidDisappear() {
  HLV_ASSERT_MAIN_THREAD();
  environment_.notificationCenter.post(kHLVViewDidDisappearNotification);
}
void HLVViewController::viewWillLayoutSubviews() {
  HLV_ASSERT_MAIN_THREAD();
  environment_.notificationCenter.post(kHLVViewWillLayoutSubviewsNotification);
}
void HLVViewController::viewDidLayoutSubviews() {
  HLV_ASSERT_MAIN_THREAD();
  environment_.notificationCenter.post(kHLVViewDidLayoutSubviewsNotification);
}
void HLVViewController::viewWillTransitionToSize(double width, double height) {
  HLV_ASSERT_MAIN_THREAD();
  // The new size travels with the notification as Json, because it is posted before the layout and
  // observers may not yet be able to read it from the view.
  environment_.notificationCenter.post(kHLVViewWillTransitionToSizeNotification, nullptr,
                                       Json{{"width", width}, {"height", height}});
}

}  // namespace halvane
