#pragma once
// The default web view engine: builds the web view from the preferences,
// connects the page's "halvane" channel to the command queue, serves the app
// scheme, asks plugins about every navigation, and turns navigation progress
// into the framework's notifications.
//
// File mode ("scheme" absent or "file") loads the web folder as file URLs;
// scheme mode serves it as <scheme>://<hostname>/ through HLVURLSchemeHandler.
//
// Thread rule: main thread only.
#include "HLVAppURLMapping.h"
#include "HLVHostEnvironment.h"
#include "HLVCall.h"
#include "HLVPlugin.h"
#include "HLVWebViewEngineProtocol.h"
#include "HLVWebViewUIDelegate.h"
#include "HLVWebViewWeakScriptMessageHandler.h"
#include "Platform/WebView.h"

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace halvane {

class HLVSettings;
class HLVURLSchemeHandler;
class HLVBridgeHost;

class HLVWebViewEngine : public HLVPlugin,
                         public HLVWebViewEngineProtocol,
                         public HLVHostEnvironmentUser,
                         public WebViewNavigationDelegate,
                         public ScriptMessageHandler {
 public:
  HLVWebViewEngine() = default;
  ~HLVWebViewEngine() override;

  // HLVHostEnvironmentUser
  void setHostEnvironment(const HLVHostEnvironment& environment) override;

  // HLVWebViewEngineProtocol
  bool initWithFrame(const HLVRect& frame) override;
  bool initWithFrame(const HLVRect& frame, std::shared_ptr<HLVWebViewConfiguration> configuration) override;
  HLVPlatformView* engineWebView() const override { return webView_.get(); }
  std::shared_ptr<HLVNavigation> loadRequest(const HLVURLRequest& request) override;
  std::shared_ptr<HLVNavigation> loadHTMLString(const std::string& html,
                                                const std::optional<std::string>& baseURL) override;
  void evaluateJavaScript(const std::string& script, EvaluationCompletion completion) override;
  void evaluateJavaScriptInWindow(uint64_t window, const std::string& script) override;
  std::optional<std::string> URL() const override;
  std::optional<std::string> appPageOrigin() const override;
  bool mainDocumentIsBridgeOrigin() const override;
  bool isBridgeDocument(const std::string& documentURL) const override;
  bool canLoadRequest(const HLVURLRequest&) override { return true; }
  void updateWithInfo(const HLVWebViewEngineUpdateInfo& info) override;

  // HLVPlugin
  void pluginInitialize() override;

  virtual WebViewConfiguration createConfigurationFromSettings(const HLVSettings* settings);
  // "AppendUserAgent" after the application name of the user agent, unless
  // "OverrideUserAgent" replaces the whole agent (every engine does this).
  static void appendUserAgent(WebViewConfiguration& configuration, const HLVSettings& settings);
  virtual void updateSettings(const HLVSettings& settings);
  bool shouldReloadWebView();
  bool shouldReloadWebView(const std::optional<std::string>& location, const std::optional<std::string>& title);
  void onAppWillEnterForeground();
  static bool defaultResourcePolicyForURL(const std::string& url);

  // Page action: argument 0 (a boolean number) switches swipe navigation.
  void allowsBackForwardNavigationGestures(HLVCall call);

  // ScriptMessageHandler, WebViewNavigationDelegate
  void didReceiveScriptMessage(WebView& webView, const ScriptMessage& message) override;
  void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                       DecisionHandler decision) override;
  void didStartProvisionalNavigation(WebView& webView) override;
  void didFinishNavigation(WebView& webView) override;
  void didFailProvisionalNavigation(WebView& webView, const WebError& error) override;
  void didFailNavigation(WebView& webView, const WebError& error) override;
  void webContentProcessDidTerminate(WebView& webView) override;

  bool hlvIsFileScheme() const { return hlvIsFileScheme_; }
  const std::optional<std::string>& assetsURL() const { return HLV_ASSETS_URL_; }
  HLVWebViewUIDelegate* uiDelegate() const { return uiDelegate_.get(); }
  HLVWebViewWeakScriptMessageHandler* weakScriptMessageHandler() const { return scriptMessageForwarder_.get(); }
  std::shared_ptr<HLVURLSchemeHandler> schemeHandler() const { return schemeHandler_; }

 protected:
  // Whether the host gave the engine a configuration (initWithFrame's second form).
  bool hasGivenConfiguration() const { return configuration_ != nullptr; }

  // The steps of start-up another engine built on this one changes (the
  // toolkit engine); each default is this engine's own behaviour.
  struct ContentOrigin {
    std::string scheme;
    std::string host;
  };
  // The origin the web content is served from; none for file mode.
  virtual std::optional<ContentOrigin> contentOrigin(const HLVSettings& settings);
  // The handler registered for the origin's scheme. It must leave in
  // schemeHandler_ the app-scheme server the media relay resolves through.
  virtual std::shared_ptr<URLSchemeHandler> createContentSchemeHandler();
  // Document-start scripts and further channels of the configuration.
  virtual void addPageContent(WebViewConfiguration& configuration, const HLVSettings& settings);
  // Runs once the web view exists, before updateSettings.
  virtual void webViewCreated(const HLVSettings& settings) { (void)settings; }
  // The engine's name in its log lines, and the line that ends start-up.
  virtual std::string logName() const { return "HLVWebViewEngine"; }
  virtual std::string usingLine() const { return "Using WKWebView"; }

  std::shared_ptr<HLVBridgeHost> host() const;
  HLVAppURLMapping appURLMapping() const;
  const std::optional<HLVHostEnvironment>& environment() const { return environment_; }
  void setSchemeHandler(std::shared_ptr<HLVURLSchemeHandler> handler) { schemeHandler_ = std::move(handler); }

 private:
  void startMediaRelay();
  // Whether a page of this origin may call plugins: the app's own pages
  // (its scheme's origin, file URLs inside the bundle's web folder) and the
  // remote origins "BridgeOrigins" lists.
  bool bridgeAcceptsOrigin(const std::string& origin) const;

  std::optional<HLVHostEnvironment> environment_;
  bool hlvIsFileScheme_ = true;
  std::unique_ptr<WebView> webView_;
  std::unique_ptr<HLVWebViewUIDelegate> uiDelegate_;
  // What the web view's channels call: forwards to this engine while it lives.
  std::unique_ptr<HLVWebViewWeakScriptMessageHandler> scriptMessageForwarder_;
  std::shared_ptr<HLVURLSchemeHandler> schemeHandler_;
  std::optional<std::string> HLV_ASSETS_URL_;
  std::shared_ptr<HLVWebViewConfiguration> configuration_;
  HLVRect frame_;
  std::optional<std::string> htmlLoadURL_;  // the literal HTML load under way
  std::map<std::string, std::shared_ptr<HLVScriptMessageHandler>> extraHandlers_;
  std::shared_ptr<HLVNavigationDelegate> navigationDelegateOverride_;
  std::shared_ptr<HLVUIDelegate> uiDelegateOverride_;
  NotificationCenter::Observation foregroundObservation_;
  std::set<std::string> bridgeOrigins_;         // normalised, from "BridgeOrigins"
  std::set<std::string> droppedBridgeOrigins_;  // each logged once
};

}  // namespace halvane
