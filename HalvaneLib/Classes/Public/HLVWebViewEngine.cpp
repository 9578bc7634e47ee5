#include "HLVWebViewEngine.h"

#include "HLVCommandDelegateImpl.h"
#include "HLVCommandQueue.h"
#include "HLVCall.h"
#include "HLVJSON.h"
#include "HLVSecretArguments.h"
#include "HLVMediaRelayScript.h"
#include "HLVPluginClassRegistry.h"
#include "HLVPluginRegistry.h"
#include "HLVPluginResult.h"
#include "HLVSettings.h"
#include "HLVURL.h"
#include "HLVURLSchemeHandler.h"
#include "HLVURLProtocols.h"
#include "HLVWebViewProcessPoolFactory.h"
#include "Platform/Bundle.h"
#include "Platform/Logger.h"
#include "Platform/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace halvane {

HLV_REGISTER_PLUGIN(HLVWebViewEngine,
                    {{"allowsBackForwardNavigationGestures", &HLVWebViewEngine::allowsBackForwardNavigationGestures}});

namespace {
constexpr const char* kChannel = "halvane";
constexpr size_t kFailedBodyLogLimit = 1024;
constexpr size_t kRefusedAnswerLimit = 64;  // refusals answered per dropped message

// Calls the function with each command of a message (one command or a batch).
template <typename Body, typename Function>
void forEachCommand(Body& body, Function&& function) {
  const bool batch = body.is_array() && !body.empty() && body[0].is_array();
  if (!batch) return function(body);
  for (auto& command : body) function(command);
}

// Whether a command's callback id names a window: pages never send that.
bool holdsWindowTag(const Json& body) {
  bool found = false;
  forEachCommand(body, [&](const Json& command) {
    if (command.is_array() && !command.empty() && command[0].is_string()) {
      found = found || command[0].get_ref<const std::string&>().find(kHLVWindowTag) != std::string::npos;
    }
  });
  return found;
}

// A copy of the message whose callback ids name the pop-up window it came
// from (0: the main view, ids left alone). An id already holding the tag
// would name another window: it becomes "INVALID", which is never answered.
Json tagCallbackIds(const Json& body, uint64_t window) {
  Json tagged = body;
  forEachCommand(tagged, [&](Json& command) {
    if (!command.is_array() || command.empty() || !command[0].is_string()) return;
    auto& id = command[0].get_ref<std::string&>();
    if (id.find(kHLVWindowTag) != std::string::npos) {
      id = "INVALID";
    } else if (window != 0 && id != "INVALID") {
      id = hlvTagCallbackId(id, window);
    }
  });
  return tagged;
}

// "scheme://host[:port]" with scheme and host lower-cased and the scheme's
// default port dropped; none for text that is no such origin (a path, a
// query, credentials or an opaque "null" make it none).
std::optional<std::string> normaliseOrigin(std::string_view text) {
  auto parts = parseURL(text);
  if (!parts || !parts->hasAuthority || parts->host.empty() || parts->query || parts->fragment) return std::nullopt;
  if (!parts->path.empty() && parts->path != "/") return std::nullopt;
  if (text.find('@') != std::string_view::npos) return std::nullopt;
  std::string origin = fmt::format("{}://{}", asciiLowercase(parts->scheme), asciiLowercase(parts->host));
  const bool defaultPort = parts->port && ((parts->scheme == "https" && *parts->port == 443) ||
                                           (parts->scheme == "http" && *parts->port == 80));
  if (parts->port && !defaultPort) origin += fmt::format(":{}", *parts->port);
  return origin;
}
}  // namespace

HLVWebViewEngine::~HLVWebViewEngine() {
  stopObservingNotifications();
  foregroundObservation_.reset();
  if (webView_) {
    webView_->setNavigationDelegate(nullptr);
    webView_->setUIDelegate(nullptr);
    webView_->setScriptMessageHandler(nullptr);
  }
}

void HLVWebViewEngine::setHostEnvironment(const HLVHostEnvironment& environment) { environment_.emplace(environment); }

std::shared_ptr<HLVBridgeHost> HLVWebViewEngine::host() const { return viewController(); }

bool HLVWebViewEngine::initWithFrame(const HLVRect& frame) { return initWithFrame(frame, nullptr); }

bool HLVWebViewEngine::initWithFrame(const HLVRect& frame, std::shared_ptr<HLVWebViewConfiguration> configuration) {
  // Without a way to make web views there is no engine. The web view itself
  // is made once, in pluginInitialize, when the settings are known: making a
  // throwaway one first would start a web process for nothing.
  if (!environment_ || !environment_->service<WebViewFactory>()) return false;
  frame_ = frame;
  configuration_ = std::move(configuration);
  return true;
}

void HLVWebViewEngine::pluginInitialize() {
  auto delegate = commandDelegate();
  auto hostController = host();
  std::shared_ptr<const HLVSettings> settings = delegate ? delegate->settings() : nullptr;
  static const HLVSettings kNoSettings;
  const HLVSettings& prefs = settings ? *settings : kNoSettings;

  // 1–2. Modes.
  const std::optional<ContentOrigin> origin = contentOrigin(prefs);
  hlvIsFileScheme_ = !origin;
  if (origin) {
    if (hostController) hostController->setContentScheme(origin->scheme);
    HLV_ASSETS_URL_ = fmt::format("{}://{}", origin->scheme, origin->host);
  }

  // 3. Dialogs and pop-ups.
  std::string title;
  if (environment_ && environment_->bundle) {
    const Json name = environment_->bundle->objectForInfoDictionaryKey("CFBundleDisplayName");
    if (name.is_string()) title = name.get<std::string>();
  }
  uiDelegate_ = std::make_unique<HLVWebViewUIDelegate>(
      title, prefs.halvaneBoolSettingForKey("AllowNewWindows", false), environment_ ? environment_->service<DialogPresenter>() : nullptr,
      environment_ ? environment_->service<WebViewFactory>() : nullptr,
      environment_ && environment_->bundle ? HLVLocalization::forBundle(*environment_->bundle) : nullptr);

  // 4–7. Configuration: the channel, the assets variable, the scheme handler.
  WebViewConfiguration configuration = createConfigurationFromSettings(settings ? settings.get() : nullptr);
  configuration.javaScriptCanOpenWindowsAutomatically = uiDelegate_->allowNewWindows();
  configuration.scriptMessageChannels.push_back(kChannel);
  // A page whose app maps a service to the logger forwards its console
  // lines there (halvane.js); the web view then stops echoing them itself,
  // so each line is written once.
  if (auto service = hostController ? hostController->serviceNameForClass("HLVLogger") : std::nullopt) {
    configuration.userScripts.push_back(
        UserScript{consoleServiceScript(*service), UserScriptInjectionTime::AtDocumentStart, true});
    configuration.writesConsoleMessagesToStandardOutput = false;
  }
  addPageContent(configuration, prefs);
  if (origin) configuration.schemeHandlers.emplace_back(origin->scheme, createContentSchemeHandler());
  // Schemes native services serve ("hlvfile:" of the file service).
  if (environment_ && environment_->services) {
    for (auto& handler : makeURLProtocolHandlers(*environment_->services, hostController)) {
      configuration.schemeHandlers.push_back(std::move(handler));
    }
    // Local schemes (the app's files) are made local only for an app that
    // runs as file: pages, which are local themselves: WebKit lets no other
    // document load them, the app scheme's pages included. Over the app
    // scheme their handlers refuse documents that are not the app's.
    if (!origin) configuration.localSchemes = localURLProtocolSchemes(*environment_->services);
  }

  // 8–9. The web view.
  webView_ = environment_->service<WebViewFactory>()->createWebView(frame_, configuration);
  webView_->setUIDelegate(uiDelegate_.get());
  if (schemeHandler_) startMediaRelay();
  webView_->setInspectable(prefs.halvaneBoolSettingForKey("InspectableWebview", true));
  if (auto agent = prefs.halvaneStringSettingForKey("OverrideUserAgent")) webView_->setCustomUserAgent(*agent);
  webViewCreated(prefs);

  // 10. A host that is a UI or navigation delegate itself (an app's
  // MainViewController may be) takes that part over; otherwise the UI
  // delegate above and this engine keep it.
  if (auto* hostUI = dynamic_cast<WebViewUIDelegate*>(hostController.get())) webView_->setUIDelegate(hostUI);
  auto* hostNavigation = dynamic_cast<WebViewNavigationDelegate*>(hostController.get());
  webView_->setNavigationDelegate(hostNavigation ? hostNavigation : this);
  // The channel reaches the engine through a weak forwarder.
  scriptMessageForwarder_ = std::make_unique<HLVWebViewWeakScriptMessageHandler>(
      std::shared_ptr<ScriptMessageHandler>(shared_from_this(), static_cast<ScriptMessageHandler*>(this)));
  webView_->setScriptMessageHandler(scriptMessageForwarder_.get());
  uiDelegate_->setScriptMessageHandler(scriptMessageForwarder_.get());

  // Remote origins whose pages may call plugins, separated by spaces or
  // commas. Nothing else outside the app gets the bridge.
  if (auto listed = prefs.halvaneStringSettingForKey("BridgeOrigins")) {
    std::string entry;
    for (char c : *listed + " ") {
      if (c != ' ' && c != ',' && c != '\t' && c != '\n') {
        entry += c;
        continue;
      }
      if (entry.empty()) continue;
      if (auto origin = normaliseOrigin(entry)) bridgeOrigins_.insert(*origin);
      else logf("BridgeOrigins: ignored \"{}\", not an origin (scheme://host[:port])", entry);
      entry.clear();
    }
  }

  // 11–12.
  updateSettings(prefs);
  logLine(logName() + " will reload WKWebView if required on resume");
  if (environment_) {
    std::weak_ptr<HLVPlugin> weak = weak_from_this();
    foregroundObservation_ = environment_->notificationCenter.addObserver(
        kAppWillEnterForegroundNotification, nullptr, [weak](const Notification&) {
          if (auto self = std::static_pointer_cast<HLVWebViewEngine>(weak.lock())) self->onAppWillEnterForeground();
        });
  }
  logLine(usingLine());
}

std::optional<HLVWebViewEngine::ContentOrigin> HLVWebViewEngine::contentOrigin(const HLVSettings& settings) {
  std::optional<std::string> scheme = settings.halvaneStringSettingForKey("scheme");
  if (!scheme || *scheme == "file") return std::nullopt;
  // The web view serves these itself; an app cannot take them over.
  static const char* kBuiltIn[] = {"http", "https", "file", "about", "data", "blob", "ws", "wss", "javascript"};
  for (const char* builtIn : kBuiltIn) {
    if (asciiLowercase(*scheme) == builtIn) scheme = "app";
  }
  return ContentOrigin{*scheme, settings.halvaneStringSettingForKey("hostname").value_or("localhost")};
}

std::shared_ptr<URLSchemeHandler> HLVWebViewEngine::createContentSchemeHandler() {
  schemeHandler_ = std::make_shared<HLVURLSchemeHandler>(host());
  return schemeHandler_;
}

void HLVWebViewEngine::addPageContent(WebViewConfiguration& configuration, const HLVSettings&) {
  if (!HLV_ASSETS_URL_) return;
  configuration.userScripts.push_back(UserScript{
      fmt::format("window.HLV_ASSETS_URL = '{}';", scriptStringContent(*HLV_ASSETS_URL_)),
      UserScriptInjectionTime::AtDocumentStart, true});
}

// Media elements of some web views cannot play from the app scheme; their
// backend relays the same files over loopback HTTP, resolved by the scheme
// handler's own rules, and a document-start script points media elements
// there.
void HLVWebViewEngine::startMediaRelay() {
  std::weak_ptr<HLVURLSchemeHandler> handler = schemeHandler_;
  const std::string origin = *HLV_ASSETS_URL_;
  auto relayBase = webView_->startMediaRelay([handler, origin](const std::string& pathAndQuery) -> std::optional<RelayedFile> {
    auto served = handler.lock();
    if (!served || pathAndQuery.empty() || pathAndQuery[0] != '/') return std::nullopt;
    // Media only: the relay exists for audio and video elements.
    auto file = served->servedFile(origin + pathAndQuery);
    if (!file || !(file->mimeType.starts_with("audio/") || file->mimeType.starts_with("video/"))) return std::nullopt;
    return file;
  });
  if (!relayBase) return;
  webView_->addUserScript(UserScript{mediaRelayScript(*relayBase, origin), UserScriptInjectionTime::AtDocumentStart, true});
}

WebViewConfiguration HLVWebViewEngine::createConfigurationFromSettings(const HLVSettings* settings) {
  WebViewConfiguration configuration = configuration_ ? *configuration_ : WebViewConfiguration{};
  if (!configuration_) configuration.processPool = HLVWebViewProcessPoolFactory::sharedFactory().sharedProcessPool();
  if (!settings) return configuration;
  configuration.allowsInlineMediaPlayback = settings->halvaneBoolSettingForKey("AllowInlineMediaPlayback", false);

  const auto mediaTypes = settings->halvaneStringSettingForKey("MediaTypesRequiringUserActionForPlayback");
  if (mediaTypes && *mediaTypes == "none") {
    configuration.mediaTypesRequiringUserActionForPlayback = MediaTypeNone;
  } else if (mediaTypes && *mediaTypes == "audio") {
    configuration.mediaTypesRequiringUserActionForPlayback = MediaTypeAudio;
  } else if (mediaTypes && *mediaTypes == "video") {
    configuration.mediaTypesRequiringUserActionForPlayback = MediaTypeVideo;
  } else if (mediaTypes && *mediaTypes == "all") {
    configuration.mediaTypesRequiringUserActionForPlayback = MediaTypeAll;
  } else {
    logLine(
        "Invalid \"MediaTypesRequiringUserActionForPlayback\" was detected. Fallback to default value of \"all\" "
        "types.");
    configuration.mediaTypesRequiringUserActionForPlayback = MediaTypeAll;
  }

  configuration.suppressesIncrementalRendering =
      settings->halvaneBoolSettingForKey("SuppressesIncrementalRendering", false);
  bool airPlay = settings->halvaneBoolSettingForKey("MediaPlaybackAllowsAirPlay", true);
  if (settings->halvaneSettingForKey("AllowsAirPlayForMediaPlayback")) {
    airPlay = settings->halvaneBoolSettingForKey("AllowsAirPlayForMediaPlayback", true);
  }
  configuration.allowsAirPlayForMediaPlayback = airPlay;

  appendUserAgent(configuration, *settings);
  if (auto mode = settings->halvaneStringSettingForKey("PreferredContentMode")) {
    if (*mode == "mobile" || *mode == "desktop") configuration.preferredContentMode = *mode;
  }
  configuration.limitsNavigationsToAppBoundDomains =
      settings->halvaneBoolSettingForKey("LimitsNavigationsToAppBoundDomains", false);
  return configuration;
}

void HLVWebViewEngine::appendUserAgent(WebViewConfiguration& configuration, const HLVSettings& settings) {
  if (settings.halvaneSettingForKey("OverrideUserAgent")) return;
  if (auto append = settings.halvaneStringSettingForKey("AppendUserAgent")) {
    configuration.applicationNameForUserAgent = configuration.applicationNameForUserAgent.empty()
                                                    ? *append
                                                    : fmt::format("{} {}", configuration.applicationNameForUserAgent, *append);
  }
}

void HLVWebViewEngine::updateSettings(const HLVSettings& settings) {
  if (!webView_) return;
  webView_->setMinimumFontSize(settings.halvaneFloatSettingForKey("MinimumFontSize", 0));
  if (settings.halvaneBoolSettingForKey("DisallowOverscroll", false)) webView_->setScrollBounces(false);
  webView_->setScrollDecelerationFast(settings.halvaneStringSettingForKey("WKWebViewDecelerationSpeed") == "fast");
  webView_->setAllowsBackForwardNavigationGestures(
      settings.halvaneBoolSettingForKey("AllowBackForwardNavigationGestures", false));
  webView_->setAllowsLinkPreview(settings.halvaneBoolSettingForKey("Allow3DTouchLinkPreview", true));
}

void HLVWebViewEngine::updateWithInfo(const HLVWebViewEngineUpdateInfo& info) {
  if (!webView_) return;
  for (const auto& [name, handler] : info.scriptMessageHandlers) {
    if (!handler) continue;
    extraHandlers_[name] = handler;
    webView_->addScriptMessageChannel(name);
  }
  if (info.navigationDelegate) {
    navigationDelegateOverride_ = info.navigationDelegate;
    webView_->setNavigationDelegate(info.navigationDelegate.get());
  }
  if (info.uiDelegate) {
    uiDelegateOverride_ = info.uiDelegate;
    webView_->setUIDelegate(info.uiDelegate.get());
  }
  if (info.webViewPreferences && info.webViewPreferences->is_object()) {
    HLVSettings settings;
    for (const auto& [key, value] : info.webViewPreferences->items()) settings.setHalvaneSetting(value, key);
    updateSettings(settings);
  }
}

std::shared_ptr<HLVNavigation> HLVWebViewEngine::loadRequest(const HLVURLRequest& request) {
  if (!webView_) return nullptr;
  const auto filePath = pathFromFileURL(request.url);
  URLRequest platformRequest = request;
  if (filePath && hlvIsFileScheme_) {
    webView_->loadFileURL(request.url, fileURLFromPath(filePath->parent_path()));
    return nullptr;
  }
  if (filePath && HLV_ASSETS_URL_) {
    platformRequest.url = appURLMapping().schemeURLForFileURL(request.url).value_or(request.url);
    webView_->loadRequest(platformRequest);
    return nullptr;
  }
  platformRequest.url = request.url;
  webView_->loadRequest(platformRequest);
  return nullptr;
}

HLVAppURLMapping HLVWebViewEngine::appURLMapping() const {
  HLVAppURLMapping mapping;
  mapping.origin = HLV_ASSETS_URL_.value_or("");
  if (auto hostController = host()) {
    if (hostController->mainBundle()) {
      mapping.wwwFolder = hostController->mainBundle()->bundlePath() / hostController->wwwFolderName();
    }
    mapping.startPage = hostController->startPagePath();
  }
  return mapping;
}

std::shared_ptr<HLVNavigation> HLVWebViewEngine::loadHTMLString(const std::string& html,
                                                                const std::optional<std::string>& baseURL) {
  if (!webView_) return nullptr;
  // The host's own literal HTML (its inline error page) must not be refused
  // by the navigation rules meant for the page's links.
  htmlLoadURL_ = baseURL.value_or("about:blank");
  webView_->loadHTMLString(html, baseURL);
  return nullptr;
}

void HLVWebViewEngine::evaluateJavaScript(const std::string& script, EvaluationCompletion completion) {
  if (!webView_) {
    if (completion) completion(std::nullopt, std::string("no web view"));
    return;
  }
  if (!completion) {
    webView_->evaluateJavaScript(script, nullptr);
    return;
  }
  webView_->evaluateJavaScript(script, [completion = std::move(completion)](ScriptResult result) {
    if (result.error) return completion(std::nullopt, result.error->description);
    completion(result.value.is_null() ? std::nullopt : std::optional<Json>(std::move(result.value)), std::nullopt);
  });
}

std::optional<std::string> HLVWebViewEngine::URL() const {
  if (!webView_) return std::nullopt;
  std::string url = webView_->url();
  if (url.empty()) return std::nullopt;
  return url;
}

std::optional<std::string> HLVWebViewEngine::appPageOrigin() const {
  if (!webView_) return std::nullopt;
  if (!HLV_ASSETS_URL_) return std::string("null");
  return normaliseOrigin(*HLV_ASSETS_URL_);
}

bool HLVWebViewEngine::mainDocumentIsBridgeOrigin() const {
  return webView_ && isBridgeDocument(webView_->documentURL());
}

bool HLVWebViewEngine::isBridgeDocument(const std::string& url) const {
  const auto parts = parseURL(url);
  if (!parts) return false;
  // The origin as the relay reports it: a file page by its path.
  if (equalsIgnoringASCIICase(parts->scheme, "file")) return bridgeAcceptsOrigin("file://" + parts->path);
  if (!parts->hasAuthority || parts->host.empty()) return false;
  const bool ipv6 = parts->host.find(':') != std::string::npos;
  std::string origin = asciiLowercase(parts->scheme) + "://" + (ipv6 ? "[" + parts->host + "]" : parts->host);
  if (parts->port) origin += ":" + std::to_string(*parts->port);
  return bridgeAcceptsOrigin(origin);
}

void HLVWebViewEngine::allowsBackForwardNavigationGestures(HLVCall call) {
  const Json value = call.argument(0);
  bool allow = false;
  if (value.is_boolean()) allow = value.get<bool>();
  else if (value.is_number()) allow = value.get<double>() != 0;
  if (webView_) webView_->setAllowsBackForwardNavigationGestures(allow);
}

// --- Page messages and navigation -----------------------------------------------------

void HLVWebViewEngine::didReceiveScriptMessage(WebView& webView, const ScriptMessage& message) {
  if (message.name != kChannel) {
    if (auto it = extraHandlers_.find(message.name); it != extraHandlers_.end()) {
      it->second->didReceiveScriptMessage(webView, message);
    }
    return;
  }
  if (!message.source.isMainFrame) {
    // Only the app's own top-level page may call native code; an embedded
    // frame (possibly from another site) may not.
    logf("Dropped a bridge message from a subframe of {}", message.source.origin.empty() ? "(unknown origin)"
                                                                                        : message.source.origin);
    return;
  }
  // A pop-up's page is answered in its window.
  const uint64_t window = &webView != webView_.get() && uiDelegate_ ? uiDelegate_->windowNumber(webView) : 0;
  std::optional<Json> tagged;
  if (window != 0 || holdsWindowTag(message.body)) tagged = tagCallbackIds(message.body, window);
  const Json& body = tagged ? *tagged : message.body;
  if (!bridgeAcceptsOrigin(message.source.origin)) {
    const std::string origin = message.source.origin.empty() ? "(unknown origin)" : message.source.origin;
    if (droppedBridgeOrigins_.insert(origin).second) {
      logf("Dropped bridge messages from {}: not the app's own origin (remote origins get the bridge only when "
           "\"BridgeOrigins\" lists them)",
           origin);
    }
    // The page is told its calls were refused, so that nothing waits forever.
    // The answer goes straight to the view that asked: answers through the
    // command delegate reach only the app's own pages.
    const HLVPluginResult refusal = HLVPluginResult::resultWithStatusMessageAsString(
        HLVCommandStatus_ILLEGAL_ACCESS_EXCEPTION, "The bridge refuses this page's origin");
    size_t answered = 0;
    forEachCommand(body, [&](const Json& command) {
      if (++answered > kRefusedAnswerLimit) return;
      if (!command.is_array() || command.empty() || !command[0].is_string()) return;
      const std::string_view pageId = hlvSplitCallbackId(command[0].get_ref<const std::string&>()).first;
      if (pageId == "INVALID" || !HLVCommandDelegateImpl::isValidCallbackId(std::string(pageId))) return;
      if (auto script = HLVCommandDelegateImpl::callbackScript(refusal, pageId)) webView.evaluateJavaScript(*script, nullptr);
    });
    return;
  }
  auto hostController = host();
  auto queue = hostController ? hostController->commandQueue() : nullptr;
  if (!queue) return;
  if (!queue->executeMessage(body)) {
    // Secret arguments (a client certificate's passphrase) stay out of the log.
    Json shown = body;
    forEachCommand(shown, [](Json& command) { command = HLVSecretArguments::redacted(command); });
    std::string text = shown.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > kFailedBodyLogLimit) text = std::string(HLVJSON::truncateUtf8(text, kFailedBodyLogLimit)) + "[...]";
    logf("FAILED pluginJSON = {}", text);
  }
}

void HLVWebViewEngine::evaluateJavaScriptInWindow(uint64_t window, const std::string& script) {
  WebView* view = uiDelegate_ ? uiDelegate_->window(window) : nullptr;
  if (view) view->evaluateJavaScript(script, nullptr);
}

void HLVWebViewEngine::decidePolicyForNavigationAction(WebView&, const NavigationAction& action,
                                                       DecisionHandler decision) {
  if (htmlLoadURL_ && action.request.url == *htmlLoadURL_) {
    htmlLoadURL_.reset();
    return decision(NavigationPolicy::Allow);
  }
  auto hostController = host();
  bool asked = false;
  bool answer = true;
  if (hostController) {
    // A copy: a hook may create plugins while we walk the registry.
    for (const auto& plugin : hostController->pluginObjects()) {
      HLVNavigationHook* hook = plugin ? plugin->navigationHook() : nullptr;
      if (!hook) continue;
      asked = true;
      answer = hook->shouldOverrideLoadWithRequest(action.request, action.navigationType);
      if (!answer) break;
    }
  }
  // Refusing the start page leaves a blank window: say why.
  const auto refuse = [&] {
    const std::string& url = action.request.url;
    const std::string start = "/" + (hostController ? hostController->startPagePath() : std::string("index.html"));
    if (action.targetsMainFrame && url.size() >= start.size() && url.compare(url.size() - start.size(), start.size(), start) == 0) {
      logError("ERROR: Start page {} was refused by the navigation rules", url);
    }
    decision(NavigationPolicy::Cancel);
  };
  if (asked) return answer ? decision(NavigationPolicy::Allow) : refuse();
  if (defaultResourcePolicyForURL(action.request.url)) return decision(NavigationPolicy::Allow);
  // In scheme mode the app's own pages come over its scheme: allowed like
  // file URLs, as the navigation filter's built-in entry allows them.
  if (const auto scheme = hostController ? hostController->contentScheme() : std::nullopt; scheme && !scheme->empty()) {
    const auto parts = parseURL(action.request.url);
    if (parts && equalsIgnoringASCIICase(parts->scheme, *scheme)) return decision(NavigationPolicy::Allow);
  }
  if (environment_) {
    environment_->notificationCenter.post(kHLVPluginHandleOpenURLNotification, nullptr, action.request.url);
  }
  refuse();
}

bool HLVWebViewEngine::bridgeAcceptsOrigin(const std::string& origin) const {
  if (origin.empty()) return false;
  // File pages report their URL (without query or fragment): accepted only
  // inside the bundle's web folder, whatever ".." they spell.
  if (auto path = pathFromFileURL(origin)) {
    const HLVAppURLMapping mapping = appURLMapping();
    if (mapping.wwwFolder.empty()) return false;
    const auto folder = mapping.wwwFolder.lexically_normal();
    const auto file = path->lexically_normal();
    auto [folderEnd, fileAt] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    // A trailing separator of the folder reads as one empty element.
    return folderEnd == folder.end() || (std::next(folderEnd) == folder.end() && folderEnd->empty());
  }
  const auto normalised = normaliseOrigin(origin);
  if (!normalised) return false;
  if (HLV_ASSETS_URL_ && normaliseOrigin(*HLV_ASSETS_URL_) == normalised) return true;
  return bridgeOrigins_.count(*normalised) > 0;
}

bool HLVWebViewEngine::defaultResourcePolicyForURL(const std::string& url) {
  auto parts = parseURL(url);
  return parts && asciiLowercase(parts->scheme) == "file";
}

// A pop-up's loads are its own: plugins are reset and told of a loaded page
// only for the main view.
void HLVWebViewEngine::didStartProvisionalNavigation(WebView& webView) {
  if (environment_ && &webView == webView_.get()) environment_->notificationCenter.post(kHLVPluginResetNotification, &webView);
}

void HLVWebViewEngine::didFinishNavigation(WebView& webView) {
  if (environment_ && &webView == webView_.get()) environment_->notificationCenter.post(kHLVPageDidLoadNotification, &webView);
}

void HLVWebViewEngine::didFailProvisionalNavigation(WebView& webView, const WebError& error) {
  didFailNavigation(webView, error);
}

void HLVWebViewEngine::didFailNavigation(WebView& webView, const WebError& error) {
  const std::string message = fmt::format("Failed to load webpage with error: {}", error.description);
  logLine(message);
  auto hostController = host();
  auto errorUrl = hostController ? hostController->errorURL() : std::nullopt;
  if (!errorUrl) return;
  auto page = resolveURL(*errorUrl, "?error=" + percentEncode(message, HLVURLComponent::Fragment));
  if (!page) return;
  logLine(*page);
  URLRequest request;
  request.url = *page;
  webView.loadRequest(request);
}

void HLVWebViewEngine::webContentProcessDidTerminate(WebView& webView) { webView.reload(); }

// --- Resume ------------------------------------------------------------------------------

void HLVWebViewEngine::onAppWillEnterForeground() {
  if (shouldReloadWebView()) {
    logLine(logName() + " reloading!");
    if (webView_) webView_->reload();
  }
}

bool HLVWebViewEngine::shouldReloadWebView() {
  if (!webView_) return false;
  const std::string url = webView_->url();
  return shouldReloadWebView(url.empty() ? std::nullopt : std::optional<std::string>(url), webView_->title());
}

bool HLVWebViewEngine::shouldReloadWebView(const std::optional<std::string>& location,
                                           const std::optional<std::string>& title) {
  const bool reload = !title || location.value_or("") == "about:blank";
  const std::string name = logName();
  logf("{} shouldReloadWebView::", name);
  logf("{} shouldReloadWebView title: {}", name, title ? *title : "(null)");
  logf("{} shouldReloadWebView location: {}", name, location ? *location : "(null)");
  logf("{} shouldReloadWebView reload: {}", name, reload ? 1 : 0);
  return reload;
}

}  // namespace halvane
