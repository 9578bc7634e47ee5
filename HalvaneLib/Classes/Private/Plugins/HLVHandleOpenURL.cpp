/*
 * Receives opened URLs as notifications and hands them to the page as a generated script. Two
 * handlers share _pageLoaded and _url: the launch handler either delivers at once or parks the
 * URL, and the page-load handler sets the flag and delivers what was parked. initWithWebViewEngine
 * has to run before pluginInitialize, which needs the center it stores.
 */
#include "HLVHandleOpenURL.h"

#include "HLVPluginClassRegistry.h"
#include "HLVWebViewEngineProtocol.h"
#include "Platform/Text.h"

namespace halvane {

HLV_REGISTER_PLUGIN(HLVHandleOpenURL, {});

namespace {

constexpr std::string_view kScriptStart =
    "document.addEventListener('deviceready',function(){if (typeof handleOpenURL === 'function') { handleOpenURL(\"";
constexpr std::string_view kScriptEnd = "\");}});";

}  // namespace

// The handlers capture a raw this, so the observations must not outlive the plugin.
HLVHandleOpenURL::~HLVHandleOpenURL() { observations_.clear(); }

void HLVHandleOpenURL::initWithWebViewEngine(std::weak_ptr<HLVWebViewEngineProtocol> engine,
                                             NotificationCenter& center) {
  HLVPlugin::initWithWebViewEngine(std::move(engine), center);
  center_ = &center;
}

void HLVHandleOpenURL::pluginInitialize() {
  // Initialising again replaces the earlier subscriptions instead of adding a second pair, which
  // would handle each notification twice.
  observations_.clear();
  if (!center_) return;
  observations_.push_back(center_->addObserver(kHLVPluginHandleOpenURLNotification, nullptr,
                                               [this](const Notification& n) { applicationLaunchedWithUrl(n); }));
  observations_.push_back(center_->addObserver(kHLVPageDidLoadNotification, nullptr,
                                               [this](const Notification& n) { applicationPageDidLoad(n); }));
}

void HLVHandleOpenURL::applicationLaunchedWithUrl(const Notification& notification) {
  if (!notification.object.is_string()) return;
  std::string url = notification.object.get<std::string>();
  if (url.empty()) return;
  if (_pageLoaded) {
    _url.reset();
    processOpenUrl(url, true);
  } else {
    _url = std::move(url);  // replaces a URL that was waiting
  }
}

void HLVHandleOpenURL::applicationPageDidLoad(const Notification&) {
  _pageLoaded = true;
  if (!_url) return;
  const std::string url = std::move(*_url);
  // Moving from the optional's string leaves the optional engaged, so without this reset the next
  // page load would deliver again.
  _url.reset();
  processOpenUrl(url, true);
}

void HLVHandleOpenURL::processOpenUrl(const std::string& url, bool pageLoaded) {
  if (!pageLoaded) {
    _url = url;
    return;
  }
  if (auto engine = webViewEngine()) engine->evaluateJavaScript(scriptForURL(url), nullptr);
}

std::string HLVHandleOpenURL::scriptForURL(const std::string& url) {
  std::string script(kScriptStart);
  // The URL lands between the double quotes of the two script pieces, so it must be escaped to
  // stay inside the literal.
  script += scriptStringContent(url);
  script += kScriptEnd;
  return script;
}

}  // namespace halvane
