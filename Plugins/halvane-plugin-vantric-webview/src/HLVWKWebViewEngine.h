#pragma once
// The toolkit web view engine, chosen with the preference
// "HalvaneWebViewEngine" = "HLVWKWebViewEngine". It is the default engine
// (HLVWebViewEngine: channel, navigation hooks, notifications, dialogs,
// resume, media relay) with these differences:
//
//   - the app is served from "<iosScheme>://<Hostname>" ("vantric://localhost")
//     by VTRAssetHandler, out of a base folder: the bundle's web folder or a
//     deployed snapshot in Library/NoCloud/vantric_built_snapshots/<name>,
//     which the page can switch to and persist; a new app binary resets it;
//   - every page gets www/wk-plugin.js and window.WEBVIEW_SERVER_URL at
//     document start, and with "AutoInjectHalvane" the bridge script itself;
//   - the channel "stopScroll" stops scrolling and calls
//     window.VantricStopScroll.fire();
//   - "ScrollEnabled" (default false) decides whether the user can scroll
//     the top document;
//   - on the device chrome's keyboard (service DeviceChrome, when there is
//     one): focus set by page script opens it, "KeyboardAppearanceDark"
//     makes it dark;
//   - tel:, mailto:, facetime:, sms: and maps: URLs the navigation rules
//     allow are handed to the system; a failed load shows an alert.
//
// Page actions (the service name config.xml maps to this class; they reach
// the running engine): getServerBasePath, setServerBasePath, persistServerBasePath.
//
// Thread rule: main thread only.
#include "HLVWebViewEngine.h"
#include "VTRAssetHandler.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace halvane {

class Bundle;
class UserDefaults;

// The toolkit engine's own process pool factory: one pool, made on first use.
// Like the default engine's, it maps onto the backend's shared web context.
class HLVWKProcessPoolFactory {
 public:
  static HLVWKProcessPoolFactory& sharedFactory() {
    static HLVWKProcessPoolFactory factory;  // safe against concurrent first use
    return factory;
  }
  std::shared_ptr<const WebProcessPool> sharedProcessPool() const { return sharedPool_; }

 private:
  HLVWKProcessPoolFactory() = default;
  const std::shared_ptr<const WebProcessPool> sharedPool_ = std::make_shared<WebProcessPool>();
};

class HLVWKWebViewEngine : public HLVWebViewEngine {
 public:
  // User-defaults keys.
  static constexpr const char* kServerBasePath = "serverBasePath";
  static constexpr const char* kLastBinaryVersionCode = "lastBinaryVersionCode";
  static constexpr const char* kLastBinaryVersionName = "lastBinaryVersionName";

  // The origin of "iosScheme" and "Hostname": "vantric" for an absent
  // scheme, for one the web view serves itself (http, https, file, ...) and
  // for an invalid one; "localhost" for an absent or invalid host. Invalid
  // values are logged.
  static ContentOrigin originFromSettings(const HLVSettings& settings);

  // Whether the app binary changed since the last launch (a first launch
  // counts). A new binary stores its versions and clears "serverBasePath".
  static bool isNewBinary(const Bundle& bundle, UserDefaults& defaults);
  // The folder the server starts from: the snapshot "serverBasePath" names
  // (its last path component) unless "DisableDeploy" is set, the binary is
  // new, or none is stored ("", "." and ".." count as none); else `www`.
  static std::filesystem::path startPath(bool disableDeploy, const Bundle& bundle, UserDefaults& defaults,
                                         const std::filesystem::path& www, const std::filesystem::path& snapshots);

  // Library/NoCloud/vantric_built_snapshots of the app's sandbox.
  std::filesystem::path snapshotsFolder() const;
  const std::filesystem::path& basePath() const { return basePath_; }
  std::shared_ptr<VTRAssetHandler> handler() const { return handler_; }

  // HLVWebViewEngineProtocol
  std::shared_ptr<HLVNavigation> loadRequest(const HLVURLRequest& request) override;
  // The URL a file URL is loaded as: the start page as the origin itself,
  // another file of the web folder at its place below the origin, any other
  // file through "/_app_file_"; the request's query and fragment kept. None
  // for a URL that is no file URL.
  std::optional<std::string> serverURLForFileURL(const std::string& fileURL) const;

  // Page actions.
  void getServerBasePath(HLVCall call);
  void setServerBasePath(HLVCall call);
  void persistServerBasePath(HLVCall call);

  WebViewConfiguration createConfigurationFromSettings(const HLVSettings* settings) override;
  void updateSettings(const HLVSettings& settings) override;

  void didReceiveScriptMessage(WebView& webView, const ScriptMessage& message) override;
  void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                       DecisionHandler decision) override;
  void didFailProvisionalNavigation(WebView& webView, const WebError& error) override;
  void didFailNavigation(WebView& webView, const WebError& error) override;

  void handleStopScroll();

 protected:
  std::optional<ContentOrigin> contentOrigin(const HLVSettings& settings) override;
  std::shared_ptr<URLSchemeHandler> createContentSchemeHandler() override;
  void addPageContent(WebViewConfiguration& configuration, const HLVSettings& settings) override;
  std::string logName() const override { return "HLVWKWebViewEngine"; }
  std::string usingLine() const override { return "Using Vantric WKWebView"; }

 private:
  std::filesystem::path bundleWWW() const;
  std::optional<UserScript> polyfillScript() const;
  std::optional<UserScript> bridgeScript() const;
  void showLoadFailure(const WebError& error);
  void applyKeyboardSettings(const HLVSettings& settings);

  ContentOrigin origin_;
  std::filesystem::path basePath_;
  std::shared_ptr<VTRAssetHandler> handler_;
};

}  // namespace halvane
