#pragma once
// The contract between the host, the bridge and a web view engine. Every
// engine implements all of it; the bridge reaches the page only through it.
//
// The web view, its configuration and delegates are the platform's
// (Platform/WebView.h); navigation handles are opaque here.
#include "Platform/Json.h"
#include "Platform/WebView.h"

#include <charconv>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace halvane {

using HLVPlatformView = WebView;                          // the backend's web view
using HLVWebViewConfiguration = WebViewConfiguration;     // a ready web view configuration
class HLVNavigation;                                      // a started navigation
using HLVScriptMessageHandler = ScriptMessageHandler;     // receives page messages of one channel
using HLVNavigationDelegate = WebViewNavigationDelegate;  // the web view's navigation delegate
using HLVUIDelegate = WebViewUIDelegate;                  // the web view's dialog and window delegate

using HLVRect = Rect;              // an engine's frame
using HLVURLRequest = URLRequest;  // a request to load; timeoutInterval in seconds

// Keys of updateWithInfo, as the page-facing contract names them.
inline constexpr const char* kHLVWebViewEngineScriptMessageHandlers = "kHLVWebViewEngineScriptMessageHandlers";
inline constexpr const char* kHLVWebViewEngineWebViewPreferences = "kHLVWebViewEngineWebViewPreferences";
inline constexpr const char* kHLVWebViewEngineWKNavigationDelegate = "kHLVWebViewEngineWKNavigationDelegate";
inline constexpr const char* kHLVWebViewEngineWKUIDelegate = "kHLVWebViewEngineWKUIDelegate";

struct HLVWebViewEngineUpdateInfo {
  std::map<std::string, std::shared_ptr<HLVScriptMessageHandler>> scriptMessageHandlers;
  std::optional<Json> webViewPreferences;  // a settings map
  std::shared_ptr<HLVNavigationDelegate> navigationDelegate;
  std::shared_ptr<HLVUIDelegate> uiDelegate;
};

class HLVWebViewEngineProtocol {
 public:
  // value: the script's result as JSON (none for undefined); error: a
  // description when the evaluation failed.
  using EvaluationCompletion =
      std::function<void(const std::optional<Json>& value, const std::optional<std::string>& error)>;

  virtual ~HLVWebViewEngineProtocol() = default;

  // Two-phase creation: the host makes the object, then calls one of these.
  // Answers false when no web view can be created.
  virtual bool initWithFrame(const HLVRect& frame) = 0;
  virtual bool initWithFrame(const HLVRect& frame, std::shared_ptr<WebViewConfiguration> configuration) = 0;

  // The engine's web view; also the identity used as notification sender.
  virtual WebView* engineWebView() const = 0;

  virtual std::shared_ptr<HLVNavigation> loadRequest(const HLVURLRequest& request) = 0;
  virtual std::shared_ptr<HLVNavigation> loadHTMLString(const std::string& html,
                                                        const std::optional<std::string>& baseURL) = 0;

  // Evaluates the script in the page's main frame. The completion (which
  // may be empty) runs later, on the main thread.
  virtual void evaluateJavaScript(const std::string& script, EvaluationCompletion completion) = 0;
  // Pop-up windows the engine opened for the page, numbered from 1. A page
  // in one of them calls plugins like the main page; the engine tags its
  // commands' callback ids with the window (hlvTagCallbackId) so that the
  // answers reach that page. A window that is gone drops the script.
  virtual void evaluateJavaScriptInWindow(uint64_t window, const std::string& script) {
    (void)window;
    (void)script;
  }

  virtual std::optional<std::string> URL() const = 0;
  // The origin the app's own pages send with fetch(): "scheme://host" when
  // they are served over the app's scheme, "null" when they are file:
  // pages; none before the engine has a web view.
  virtual std::optional<std::string> appPageOrigin() const { return std::nullopt; }
  // Whether the document the main view shows now may hear the bridge: the
  // app's own pages and the origins "BridgeOrigins" lists. Answers, events
  // and host scripts are evaluated only then, so they never reach a remote
  // page the app navigated to.
  virtual bool mainDocumentIsBridgeOrigin() const { return true; }
  // The same rule for a document of any of the engine's views, by its URL.
  virtual bool isBridgeDocument(const std::string& documentURL) const {
    (void)documentURL;
    return true;
  }
  virtual bool canLoadRequest(const HLVURLRequest& request) = 0;
  virtual void updateWithInfo(const HLVWebViewEngineUpdateInfo& info) = 0;
};

// "<id>~<window>": a page's own callback id never holds "~" (the bridge
// refuses such ids), so the tag cannot be forged by the main page.
inline constexpr char kHLVWindowTag = '~';

inline std::string hlvTagCallbackId(std::string_view callbackId, uint64_t window) {
  return std::string(callbackId) + kHLVWindowTag + std::to_string(window);
}

// The page's own id and its window (0: the main view). An id with a
// malformed tag keeps it, so it fails the callback id check.
inline std::pair<std::string_view, uint64_t> hlvSplitCallbackId(std::string_view callbackId) {
  const auto tag = callbackId.rfind(kHLVWindowTag);
  if (tag == std::string_view::npos) return {callbackId, 0};
  const std::string_view digits = callbackId.substr(tag + 1);
  uint64_t window = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), window);
  if (error != std::errc() || end != digits.data() + digits.size() || window == 0) return {callbackId, 0};
  return {callbackId.substr(0, tag), window};
}

}  // namespace halvane
