#include "HLVHandleOpenURL.h"

#include "HLVPluginClassRegistry.h"
#include "HLVWebViewEngineProtocol.h"

namespace halvane {

HLV_REGISTER_PLUGIN(HLVHandleOpenURL, {});

namespace {

constexpr std::string_view kScriptStart =
    "document.addEventListener('deviceready',function(){if (typeof handleOpenURL === 'function') { handleOpenURL(\"";
constexpr std::string_view kScriptEnd = "\");}});";

// The text as the inside of a double-quoted script string: JSON's escapes
// (quotes, backslashes, control characters; invalid UTF-8 replaced), plus the
// two line separators that older script engines end a string literal at.
std::string scriptStringContent(const std::string& text) {
  std::string json = Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  json = json.substr(1, json.size() - 2);  // without the quotes
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (json.compare(i, 3, "\xE2\x80\xA8") == 0 || json.compare(i, 3, "\xE2\x80\xA9") == 0) {
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += json[i];
    }
  }
  return out;
}

}  // namespace

HLVHandleOpenURL::~HLVHandleOpenURL() { observations_.clear(); }

void HLVHandleOpenURL::initWithWebViewEngine(std::weak_ptr<HLVWebViewEngineProtocol> engine,
                                             NotificationCenter& center) {
  HLVPlugin::initWithWebViewEngine(std::move(engine), center);
  center_ = &center;
}

void HLVHandleOpenURL::pluginInitialize() {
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
  script += scriptStringContent(url);
  script += kScriptEnd;
  return script;
}

}  // namespace halvane
