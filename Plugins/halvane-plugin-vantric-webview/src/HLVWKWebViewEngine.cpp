/*
 * Serves the app's web folder, or a deployed snapshot of it, to the web view under a custom
 * scheme, and injects scripts at document start. The origin must be settled first, since the
 * scheme handler takes its scheme and file loads are rewritten to its addresses. The served folder
 * is the shared state: one page action moves it and loads the root again, another stores its name
 * in the user defaults, from which a later launch picks the snapshot. Navigation decisions and
 * failures pass through the base class, with system schemes and an alert added here.
 */
#include "HLVWKWebViewEngine.h"

#include "HLVAppServices.h"
#include "HLVAppURLMapping.h"
#include "HLVBridgeHost.h"
#include "HLVCommandDelegate.h"
#include "HLVLocalization.h"
#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"
#include "HLVSettings.h"
#include "HLVURL.h"
#include "Platform/Bundle.h"
#include "Platform/DeviceChrome.h"
#include "Platform/Dialogs.h"
#include "Platform/Logger.h"
#include "Platform/PathConfinement.h"
#include "Platform/SystemURLOpener.h"
#include "Platform/Text.h"
#include "Platform/UserDefaults.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>

namespace halvane {

HLV_REGISTER_PLUGIN(HLVWKWebViewEngine, {{"getServerBasePath", &HLVWKWebViewEngine::getServerBasePath},
                                         {"setServerBasePath", &HLVWKWebViewEngine::setServerBasePath},
                                         {"persistServerBasePath", &HLVWKWebViewEngine::persistServerBasePath}});

namespace fs = std::filesystem;

namespace {

constexpr const char* kStopScrollChannel = "stopScroll";
constexpr const char* kPackageFolder = "halvane-plugin-vantric-webview";

// A letter first, then letters, digits, "+", "-" or ".". The casts matter because the cctype
// functions are undefined for negative values, which a plain char above 127 can be.
bool isValidScheme(const std::string& scheme) {
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
  return std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// Neither a port, a slash nor a space gets through, so an accepted host can go into the origin as
// it stands; "localhost:8080" is refused for its colon.
bool isValidHostName(const std::string& host) {
  if (host.empty() || host.front() == '.' || host.front() == '-' || host.back() == '.' || host.back() == '-') {
    return false;
  }
  return std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
  });
}

// The last component of a path, trailing separators ignored ("a/b/" → "b").
std::string lastPathComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // A lone "/" gives an empty name here, which startPath treats as no snapshot.
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Version keys may be written as numbers in the property list; those are compared by their JSON
// text, so the number 12 becomes "12". A missing key reads as an empty string.
std::string infoString(const Bundle& bundle, const std::string& key) {
  const Json value = bundle.objectForInfoDictionaryKey(key);
  if (value.is_string()) return value.get<std::string>();
  return value.is_null() ? std::string() : value.dump();
}

// Reads a whole text file. None when it is missing; `error` says why a
// present file could not be used.
std::optional<std::string> readText(const fs::path& file, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "The file could not be opened.";
    return std::nullopt;
  }
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (!isValidUTF8(text)) {
    error = "The file is not valid UTF-8 text.";
    return std::nullopt;
  }
  return text;
}

}  // namespace

// --- Origin and deployed snapshots ------------------------------------------------------

HLVWebViewEngine::ContentOrigin HLVWKWebViewEngine::originFromSettings(const HLVSettings& settings) {
  // These values stand whenever a setting is absent or refused, so a bad preference cannot stop
  // the app from loading.
  ContentOrigin origin{"vantric", "localhost"};
  if (auto scheme = settings.halvaneStringSettingForKey("iosScheme")) {
    // URL schemes do not depend on case, so "MyApp" is used as "myapp". The host below keeps the
    // case it was written in.
    const std::string lower = asciiLowercase(*scheme);
    // Schemes the web view handles itself cannot be given to a custom handler. Choosing one, such
    // as "HTTPS", keeps the default without a log line, whereas a malformed scheme is logged.
    static const std::array<const char*, 9> kServedByTheWebView = {"http", "https", "file", "about", "data",
                                                                    "blob", "ws",    "wss",  "javascript"};
    const bool builtIn = std::any_of(kServedByTheWebView.begin(), kServedByTheWebView.end(),
                                     [&](const char* name) { return lower == name; });
    if (!isValidScheme(lower)) {
      logf("HLVWKWebViewEngine: \"iosScheme\" \"{}\" is not a valid URL scheme; using \"vantric\"", *scheme);
    } else if (!builtIn) {
      origin.scheme = lower;
    }
  }
  if (auto host = settings.halvaneStringSettingForKey("Hostname")) {
    if (isValidHostName(*host)) {
      origin.host = *host;
    } else {
      logf("HLVWKWebViewEngine: \"Hostname\" \"{}\" is not a valid host name; using \"localhost\"", *host);
    }
  }
  return origin;
}

// A test with a side effect: on a change it records the new version pair and overwrites the stored
// server path, so a snapshot deployed for the older binary is not served over newer web files. A
// second call then returns false. A first launch has nothing recorded and counts as new.
bool HLVWKWebViewEngine::isNewBinary(const Bundle& bundle, UserDefaults& defaults) {
  const std::string code = infoString(bundle, "CFBundleVersion");
  const std::string name = infoString(bundle, "CFBundleShortVersionString");
  if (defaults.string(kLastBinaryVersionCode) == code && defaults.string(kLastBinaryVersionName) == name) return false;
  defaults.set(kLastBinaryVersionCode, code);
  defaults.set(kLastBinaryVersionName, name);
  defaults.set(kServerBasePath, "");
  defaults.synchronize();
  return true;
}

fs::path HLVWKWebViewEngine::startPath(bool disableDeploy, const Bundle& bundle, UserDefaults& defaults,
                                       const fs::path& www, const fs::path& snapshots) {
  // The order counts: with deploys disabled isNewBinary is not run, so the recorded version and
  // the stored path stay untouched.
  if (disableDeploy || isNewBinary(bundle, defaults)) return www;
  const auto stored = defaults.string(kServerBasePath);
  if (!stored) return www;
  // Just the last component is trusted to locate the snapshot, so a stored full path still works
  // after the library folder has moved: "/old/place/ab12" becomes "ab12" under the current
  // snapshots folder.
  const std::string name = lastPathComponent(*stored);
  // "." and ".." would lead to the snapshots folder itself or to its parent instead of a snapshot.
  if (name.empty() || name == "." || name == ".." || name == "/") return www;
  return snapshots / name;
}

// The path is empty without an environment; callers test for that before they compare or join it.
fs::path HLVWKWebViewEngine::snapshotsFolder() const {
  if (!environment()) return {};
  return environment()->sandbox.library() / "NoCloud" / "vantric_built_snapshots";
}

// Normalised as text, without touching the disk, so that serverURLForFileURL can compare paths
// joined to it. Empty when there is no host or bundle.
fs::path HLVWKWebViewEngine::bundleWWW() const {
  auto hostController = host();
  if (!hostController || !hostController->mainBundle()) return {};
  return (hostController->mainBundle()->bundlePath() / hostController->wwwFolderName()).lexically_normal();
}

// --- Start-up steps ---------------------------------------------------------------------

std::optional<HLVWebViewEngine::ContentOrigin> HLVWKWebViewEngine::contentOrigin(const HLVSettings& settings) {
  // Kept as a member because createContentSchemeHandler later registers under this scheme; it has
  // to run after this call.
  origin_ = originFromSettings(settings);
  return origin_;
}

void HLVWKWebViewEngine::addPageContent(WebViewConfiguration& configuration, const HLVSettings& settings) {
  // The same name is picked out in didReceiveScriptMessage; without the channel the page could not
  // post to it.
  configuration.scriptMessageChannels.push_back(kStopScrollChannel);
  logLine("HLVWKWebViewEngine: trying to inject XHR polyfill");
  // A script that cannot be found or read is left out and start-up goes on. The polyfill is listed
  // ahead of the bridge, which is added only on request.
  if (auto script = polyfillScript()) configuration.userScripts.push_back(std::move(*script));
  if (settings.halvaneBoolSettingForKey("AutoInjectHalvane", false)) {
    logLine("HLVWKWebViewEngine: trying to inject XHR polyfill");
    if (auto script = bridgeScript()) configuration.userScripts.push_back(std::move(*script));
  }
}

std::shared_ptr<URLSchemeHandler> HLVWKWebViewEngine::createContentSchemeHandler() {
  auto hostController = host();
  // A missing host or missing settings leave deploys enabled.
  const bool disableDeploy = hostController && hostController->settings() &&
                             hostController->settings()->halvaneBoolSettingForKey("DisableDeploy", false);
  const fs::path www = bundleWWW();
  // The web folder is the answer when there is no environment or bundle to look a snapshot up
  // with.
  basePath_ = www;
  if (environment() && environment()->bundle) {
    auto defaults = appUserDefaults(*environment());
    basePath_ = startPath(disableDeploy, *environment()->bundle, *defaults, www, snapshotsFolder());
  }
  // The handler is kept so that setServerBasePath can point it at another folder while the web
  // view goes on using the same server.
  handler_ = std::make_shared<VTRAssetHandler>(basePath_, origin_.scheme, hostController);
  setSchemeHandler(handler_->server());
  return handler_;
}

namespace {

// The text of the app's www/<name>.js, else of <shippedFolder>/<name>.js;
// none, logged with `missing` or with `unreadable` and the reason.
std::optional<std::string> appOrShippedScript(const HLVBridgeHost* host, const std::string& name,
                                              const fs::path& shippedFolder, const char* missing,
                                              const char* unreadable) {
  std::optional<fs::path> file;
  if (host && host->mainBundle()) {
    // The app's own copy wins; the shipped one is tried only if the app has none. The error code
    // argument keeps a failed file check from throwing, and such a failure counts as missing.
    file = host->mainBundle()->pathForResource(name, "js", host->wwwFolderName());
    const fs::path shipped = shippedFolder / (name + ".js");
    std::error_code ec;
    if (!file && !shippedFolder.empty() && fs::is_regular_file(shipped, ec)) file = shipped;
  }
  if (!file) {
    logLine(missing);
    return std::nullopt;
  }
  std::string error;
  auto text = readText(*file, error);
  if (!text) logf("{}{}", unreadable, error);
  return text;
}

}  // namespace

// wk-plugin.js of the app (else the one this package ships), followed by
// the server's origin.
std::optional<UserScript> HLVWKWebViewEngine::polyfillScript() const {
  auto hostController = host();
  // With no plugins folder the path stays empty, which appOrShippedScript skips. Joining the
  // package name to an empty folder would give a relative path, looked up from the working
  // directory.
  const fs::path shipped = hostController && !hostController->frameworkPluginsFolder().empty()
                               ? hostController->frameworkPluginsFolder() / kPackageFolder / "www"
                               : fs::path();
  auto text = appOrShippedScript(hostController.get(), "wk-plugin", shipped, "HLVWKWebViewEngine: WK plugin was not found",
                                 "HLVWKWebViewEngine: WK plugin can not be loaded: ");
  if (!text) return std::nullopt;
  const std::string origin = assetsURL().value_or("");
  return UserScript{*text + fmt::format("window.WEBVIEW_SERVER_URL = '{}';", scriptStringContent(origin)),
                    UserScriptInjectionTime::AtDocumentStart, true};
}

// The app's halvane.js (else the framework's), told to load its plugin
// files from the server's root, where the server serves them.
std::optional<UserScript> HLVWKWebViewEngine::bridgeScript() const {
  auto hostController = host();
  auto text = appOrShippedScript(hostController.get(), "halvane",
                                 hostController ? hostController->frameworkWWWFolder() : fs::path(),
                                 "HLVWKWebViewEngine: halvane.js WAS NOT FOUND",
                                 "HLVWKWebViewEngine: halvane.js can not be loaded: ");
  if (!text) return std::nullopt;
  logLine("HLVWKWebViewEngine: auto injecting halvane");
  // Matched character for character: a halvane.js that words this statement differently is
  // injected unchanged.
  static const std::string kFind = "var pathPrefix = findHalvanePath();";
  const std::string replacement =
      fmt::format("var pathPrefix = '{}/';", scriptStringContent(assetsURL().value_or("")));
  // The search resumes behind the inserted text, so the loop ends even if the replacement were to
  // contain the searched words.
  for (auto at = text->find(kFind); at != std::string::npos; at = text->find(kFind, at + replacement.size())) {
    text->replace(at, kFind.size(), replacement);
  }
  return UserScript{std::move(*text), UserScriptInjectionTime::AtDocumentStart, true};
}

WebViewConfiguration HLVWKWebViewEngine::createConfigurationFromSettings(const HLVSettings* settings) {
  // The base gets no settings on purpose: they are applied below with this engine's own defaults.
  // Without settings, the process pool and the media rule are the only changes made here.
  WebViewConfiguration configuration = HLVWebViewEngine::createConfigurationFromSettings(nullptr);
  // A configuration handed in from outside keeps its own pool; otherwise web views made here share
  // one.
  if (!hasGivenConfiguration()) configuration.processPool = HLVWKProcessPoolFactory::sharedFactory().sharedProcessPool();
  configuration.mediaTypesRequiringUserActionForPlayback = MediaTypeNone;
  if (!settings) return configuration;
  // The preference defaults to true, so the full rate in the background has to be asked for with
  // an explicit false.
  if (!settings->halvaneBoolSettingForKey("WKSuspendInBackground", true)) {
    logLine("iOS 12.2+ detected");
    configuration.keepsFullRateWhenHidden = true;
  }
  appendUserAgent(configuration, *settings);
  configuration.allowsInlineMediaPlayback = settings->halvaneBoolSettingForKey("AllowInlineMediaPlayback", true);
  configuration.suppressesIncrementalRendering =
      settings->halvaneBoolSettingForKey("SuppressesIncrementalRendering", false);
  configuration.allowsAirPlayForMediaPlayback = settings->halvaneBoolSettingForKey("MediaPlaybackAllowsAirPlay", true);
  return configuration;
}

void HLVWKWebViewEngine::updateSettings(const HLVSettings& settings) {
  // Done ahead of the view check because the keyboard belongs to the device chrome and needs no
  // web view.
  applyKeyboardSettings(settings);
  WebView* view = engineWebView();
  if (!view) return;
  // This one works in one direction: a later false does not turn bouncing back on, while the
  // settings below are written again on each call.
  if (settings.halvaneBoolSettingForKey("DisallowOverscroll", false)) view->setScrollBounces(false);
  view->setMinimumFontSize(settings.halvaneFloatSettingForKey("MinimumFontSize", 0));
  view->setAllowsLinkPreview(settings.halvaneBoolSettingForKey("AllowLinkPreview", false));
  // Without the preference the web view's own scrolling is off.
  view->setScrollEnabled(settings.halvaneBoolSettingForKey("ScrollEnabled", false));
  view->setAllowsBackForwardNavigationGestures(
      settings.halvaneBoolSettingForKey("AllowBackForwardNavigationGestures", false));
}

// The keyboard of the device chrome (the phone profile's simulated one):
// focus that page script sets opens it, always; "KeyboardAppearanceDark"
// makes it dark. Like the look it stands for, the dark keyboard once applied
// stays for the process.
void HLVWKWebViewEngine::applyKeyboardSettings(const HLVSettings& settings) {
  auto chrome = environment() ? environment()->service<DeviceChrome>() : nullptr;
  if (!chrome) return;
  chrome->setScriptFocusOpensKeyboard(true);
  if (settings.halvaneBoolSettingForKey("KeyboardAppearanceDark", false)) chrome->setKeyboardDark(true);
}

// --- Loading ----------------------------------------------------------------------------

std::optional<std::string> HLVWKWebViewEngine::serverURLForFileURL(const std::string& fileURL) const {
  // None means the request is not for this server, either because it is no file URL or because
  // there is no origin, and loadRequest then leaves it to the base class.
  const auto filePath = pathFromFileURL(fileURL);
  if (!filePath || !assetsURL()) return std::nullopt;
  const std::string& origin = *assetsURL();
  auto hostController = host();
  const HLVStartPage start = HLVStartPage::parse(hostController ? hostController->startPagePath() : "index.html");
  const fs::path www = bundleWWW();
  // Both sides are normalised, so "www/./index.html" still counts as the start page. Only the path
  // is compared; the query and fragment are taken from the requested URL.
  if (!www.empty() && !start.path.empty() && (www / start.path).lexically_normal() == filePath->lexically_normal()) {
    // The server answers its root with index.html; another start page keeps its name.
    std::string url = origin + "/" + (start.path == "index.html" ? "" : percentEncode(start.path, HLVURLComponent::Path));
    const auto parts = parseURL(fileURL);
    // The query goes first because resolving "?..." against a URL discards its fragment. With
    // index.html?a=1#top the steps give origin/, then origin/?a=1, then origin/?a=1#top; in the
    // reverse order "#top" would be lost.
    if (parts && parts->query) url = resolveURL(url, "?" + *parts->query).value_or(url);
    if (parts && parts->fragment) url = resolveURL(url, "#" + *parts->fragment).value_or(url);
    return url;
  }
  HLVAppURLMapping mapping = appURLMapping();
  // The start page was handled above, so the shared mapping is told of none and treats what
  // remains as ordinary files.
  mapping.startPage.clear();
  return mapping.schemeURLForFileURL(fileURL);
}

std::shared_ptr<HLVNavigation> HLVWKWebViewEngine::loadRequest(const HLVURLRequest& request) {
  WebView* view = engineWebView();
  if (!view) return nullptr;
  // A null result here does not mean failure: it is returned after the rewritten request has been
  // started, as well as when there is no view.
  if (auto url = serverURLForFileURL(request.url)) {
    URLRequest rewritten;  // nothing else of the file request carries over
    rewritten.url = *url;
    view->loadRequest(rewritten);
    return nullptr;
  }
  return HLVWebViewEngine::loadRequest(request);
}

// --- Page actions -----------------------------------------------------------------------

void HLVWKWebViewEngine::getServerBasePath(HLVCall call) { call.ok(basePath_.string()); }

// Moves the served folder and loads the server's root from it. A missing or non-string argument
// becomes an empty path, which is not absolute and so is ignored. A refused call is logged, not
// answered, and leaves the current folder in use.
void HLVWKWebViewEngine::setServerBasePath(HLVCall call) {
  const Json argument = call.argument(0);
  const std::string requested = argument.is_string() ? argument.get<std::string>() : std::string();
  std::error_code ec;
  const bool absolute = fs::path(requested).is_absolute();
  // Links and ".." are resolved before the containment test, so a path that starts inside an
  // allowed folder but leads out of it is judged by where it ends. Relative paths are not resolved
  // at all.
  const fs::path resolved = absolute ? fs::weakly_canonical(fs::path(requested), ec) : fs::path();
  const fs::path www = fs::weakly_canonical(bundleWWW(), ec);
  const fs::path snapshots = fs::weakly_canonical(snapshotsFolder(), ec);
  const bool allowed = absolute && fs::is_directory(resolved, ec) &&
                       ((!www.empty() && isPathInside(resolved, www)) ||
                        (!snapshotsFolder().empty() && isPathInside(resolved, snapshots, false)));
  if (!allowed) {
    logf("HLVWKWebViewEngine: setServerBasePath ignored \"{}\": not a folder inside the deployed snapshots or the "
         "app's web folder",
         requested);
    return;
  }
  basePath_ = resolved;
  // The handler must know the new folder before the load below, or the root would still be
  // answered from the old one.
  if (handler_) handler_->setAssetPath(basePath_);
  if (WebView* view = engineWebView(); view && assetsURL()) {
    URLRequest request;
    // The root is loaded instead of the current address, which may have no counterpart in the new
    // folder.
    request.url = *assetsURL() + "/";
    view->loadRequest(request);
  }
}

void HLVWKWebViewEngine::persistServerBasePath(HLVCall) {
  if (!environment()) return;
  // Later launches look the name up among the deployed snapshots; any other
  // folder is stored as none, so they start from the web folder.
  std::error_code ec;
  const fs::path snapshots = fs::weakly_canonical(snapshotsFolder(), ec);
  std::string name;
  // Only a direct child of the snapshots folder qualifies, because startPath joins a single name
  // to it: ".../ab12" is stored as "ab12", but ".../ab12/www" could not be found again. Both sides
  // are canonical, since a folder chosen at start-up has not been resolved.
  if (!snapshotsFolder().empty() && fs::weakly_canonical(basePath_, ec).parent_path() == snapshots) {
    name = lastPathComponent(basePath_.string());
  } else {
    logf("HLVWKWebViewEngine: persistServerBasePath: {} is no deployed snapshot; later launches start from the web "
         "folder",
         basePath_.string());
  }
  auto defaults = appUserDefaults(*environment());
  // Written in both cases, so a snapshot persisted earlier does not outlive a switch back to
  // another folder.
  defaults->set(kServerBasePath, name);
  defaults->synchronize();
}

// --- Page messages, navigation ----------------------------------------------------------

void HLVWKWebViewEngine::didReceiveScriptMessage(WebView& webView, const ScriptMessage& message) {
  if (message.name == kStopScrollChannel) {
    // A message from a subframe is dropped here too and does not reach the base class, so an
    // embedded frame cannot halt the main page's scrolling.
    if (message.source.isMainFrame) handleStopScroll();
    return;
  }
  HLVWebViewEngine::didReceiveScriptMessage(webView, message);
}

void HLVWKWebViewEngine::handleStopScroll() {
  logLine("HLVWKWebViewEngine: handleStopScroll");
  WebView* view = engineWebView();
  if (!view) return;
  // Scrolling is halted before the page is told, so its listeners run after the stop request.
  view->stopScrolling();
  view->evaluateJavaScript("window.VantricStopScroll.fire()", nullptr);
}

// The base class decides first and its answer passes through the wrapper below. A refusal stands;
// an allowed system scheme is turned into a cancel for the web view, and the address goes to the
// system if a person asked for it.
void HLVWKWebViewEngine::decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                                         DecisionHandler decision) {
  auto answer = shareOnce(std::move(decision));
  // The base may answer later, so the engine is held weakly and the address and gesture are
  // copied. If the engine has gone by then, nothing is opened, but the web view still receives its
  // decision.
  std::weak_ptr<HLVPlugin> weak = weak_from_this();
  const std::string url = action.request.url;
  const bool gesture = action.userGesture;
  HLVWebViewEngine::decidePolicyForNavigationAction(
      webView, action,
      DecisionHandler(
          [weak, answer, url, gesture](NavigationPolicy policy) {
            static const std::array<const char*, 5> kSystemSchemes = {"tel", "mailto", "facetime", "sms", "maps"};
            const auto parts = parseURL(url);
            // Lowercased so that "TEL:" matches "tel". An address that cannot be parsed has an
            // empty scheme, matches nothing and keeps the base's answer.
            const std::string scheme = parts ? asciiLowercase(parts->scheme) : std::string();
            const bool system = std::any_of(kSystemSchemes.begin(), kSystemSchemes.end(),
                                            [&](const char* name) { return scheme == name; });
            auto self = std::static_pointer_cast<HLVWKWebViewEngine>(weak.lock());
            if (policy == NavigationPolicy::Allow && system) {
              // Other applications open only for a person's click or key,
              // never for a script's redirect or a timer.
              auto opener = self && self->environment() ? self->environment()->service<SystemURLOpener>() : nullptr;
              if (!gesture) logf("HLVWKWebViewEngine: did not hand {} to the system: no user gesture", url);
              else if (opener) opener->openURL(url);
              (*answer)(NavigationPolicy::Cancel);
              return;
            }
            (*answer)(policy);
          },
          NavigationPolicy::Cancel));
}

// Failures before the first content arrives get the same treatment as later ones, including the
// exception for interrupted loads.
void HLVWKWebViewEngine::didFailProvisionalNavigation(WebView& webView, const WebError& error) {
  didFailNavigation(webView, error);
}

void HLVWKWebViewEngine::didFailNavigation(WebView& webView, const WebError& error) {
  // A navigation that another one replaced, that became a download or that
  // was handed to the system did not fail.
  if (error.interrupted) return;
  // The base class handles the failure before the alert is put up, so its part does not depend on
  // a dialog service being present.
  HLVWebViewEngine::didFailNavigation(webView, error);
  showLoadFailure(error);
}

// Does nothing without an environment or a dialog service. The title stays empty if the bundle has
// no textual display name, and the button reads "OK" if no localisation is found.
void HLVWKWebViewEngine::showLoadFailure(const WebError& error) {
  if (!environment()) return;
  auto dialogs = environment()->service<DialogPresenter>();
  if (!dialogs) return;
  std::string title;
  std::string ok = "OK";
  if (const auto& bundle = environment()->bundle) {
    const Json name = bundle->objectForInfoDictionaryKey("CFBundleDisplayName");
    if (name.is_string()) title = name.get<std::string>();
    if (auto localization = HLVLocalization::forBundle(*bundle)) ok = localization->localizedString("OK");
  }
  // There is one button and nothing to choose, so the answer is ignored.
  dialogs->presentAlert(
      AlertRequest{title, fmt::format("Failed to load webpage with error: {}", error.description), {ok}, std::nullopt},
      [](int, std::string) {});
}

}  // namespace halvane
