#pragma once
// The in-app browser's window controller: owns the window's web view and
// its chrome (InAppBrowserChrome.h), lays them out (HLVInAppBrowserLayout.h),
// keeps the toolbar and the location bar in step with the page, shows the
// page's alert/confirm/prompt through the DialogPresenter, and forwards
// navigation events and "halvane_iab" messages to its delegate, the
// InAppBrowser plugin.
//
// The web view shares the host's web context and network session (cookies,
// storage) but nothing else of the app: its only message channel is
// "halvane_iab", and it serves none of the app's schemes.
//
// Top-level navigations: WebKitGTK does not say which frame a navigation
// action targets, but it reports the start of a load only for the main
// frame. The controller therefore treats every navigation decision as a
// candidate and calls the delegate's browserDidStartTopLevelNavigation when
// the main frame starts loading; an iframe's loads never get there.
//
// Thread rule: main thread only.
#include "HLVInAppBrowserLayout.h"
#include "HLVInAppBrowserOptions.h"
#include "HLVLocalization.h"
#include "HLVSettings.h"
#include "InAppBrowserChrome.h"
#include "Platform/Dialogs.h"
#include "Platform/Dispatcher.h"
#include "Platform/HostWindow.h"
#include "Platform/WebView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvane {

inline constexpr const char* kIABMessageChannel = "halvane_iab";

// What the window reports to the plugin.
class IABNavigationDelegate {
 public:
  virtual ~IABNavigationDelegate() = default;
  // Every navigation of the window's web view; answer `decision` once.
  virtual void browserDecidePolicy(WebView& webView, const NavigationAction& action, DecisionHandler decision) = 0;
  // The main frame started loading `url`, decided with HTTP `method`.
  virtual void browserDidStartTopLevelNavigation(const std::string& url, const std::string& method) = 0;
  virtual void browserDidFinishNavigation() = 0;
  virtual void browserDidFailNavigation(const WebError& error) = 0;
  virtual void browserDidReceiveScriptMessage(const ScriptMessage& message) = 0;
  // The window has disappeared after a close (or a user's dismissal of a sheet).
  virtual void browserExit() = 0;
};

// Program-wide values: one browser window exists at a time.
struct IABShared {
  bool isExiting = false;
  double lastReducedStatusBarHeight = 0;
  static IABShared& instance();
};

struct IABDependencies {
  std::shared_ptr<WebViewFactory> webViews;
  std::shared_ptr<InAppBrowserChromeFactory> chromes;  // none: a window without widgets (tests)
  std::shared_ptr<DialogPresenter> dialogs;            // none: dialogs answer their defaults
  MainDispatcher* dispatcher = nullptr;
  std::shared_ptr<const HLVLocalization> localization;  // none: texts as written
  std::string displayName;                             // the dialogs' title
};

class HLVWKInAppBrowserViewController final : public WebViewNavigationDelegate,
                                              public WebViewUIDelegate,
                                              public ScriptMessageHandler,
                                              public InAppBrowserChrome::Events,
                                              public std::enable_shared_from_this<HLVWKInAppBrowserViewController> {
 public:
  // Builds the views (createViews). None when no web view can be made.
  static std::shared_ptr<HLVWKInAppBrowserViewController> create(const HLVInAppBrowserOptions& options,
                                                                 std::shared_ptr<const HLVSettings> settings,
                                                                 IABDependencies dependencies);
  ~HLVWKInAppBrowserViewController() override;

  void setNavigationDelegate(IABNavigationDelegate* delegate) { navigationDelegate_ = delegate; }

  void navigateTo(const std::string& url);
  void showLocationBar(bool show);
  void showToolBar(bool show, const std::string& position);
  void setCloseButtonTitle(const std::optional<std::string>& caption, const std::optional<std::string>& color, int index);
  // Clears currentURL; next turn: marks the exit, resets the strip height
  // taken, and dismisses. The disappearance ends in browserExit.
  void close();
  void goBack();
  void goForward();
  void setWebViewFrame(const Rect& frame);
  void rePositionViews();

  // The presentation and transition styles the options ask for. A reused
  // window takes them too: when they differ from its chrome's, the chrome is
  // made anew around the same web view (page, history and bars kept), and
  // the next present shows it in the new style.
  void setPresentationStyle(const HLVInAppBrowserOptions& options);
  void present(bool animated);
  void dismiss(bool animated);
  bool isPresented() const;

  // Stops the main frame's load that just started (an intercepted
  // navigation) without reporting its failure.
  void cancelStartedNavigation();
  // Tears the web view down (exit): no more events of any kind.
  void releaseWebView();

  WebView* webView() const { return webView_.get(); }
  const HLVInAppBrowserOptions& options() const { return options_; }
  const IABLayout& layout() const { return layout_; }
  const std::vector<IABToolbarButton>& toolbarButtons() const { return buttons_; }
  const std::string& locationText() const { return locationText_; }
  bool spinning() const { return spinning_; }
  const std::optional<std::string>& currentURL() const { return currentURL_; }
  InAppBrowserChrome* chrome() const { return chrome_.get(); }
  IABChromeStyle style() const { return style_; }
  std::string localized(const std::string& key) const;

  // WebViewNavigationDelegate
  void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action, DecisionHandler decision) override;
  void didStartProvisionalNavigation(WebView& webView) override;
  void didFinishNavigation(WebView& webView) override;
  void didFailProvisionalNavigation(WebView& webView, const WebError& error) override;
  void didFailNavigation(WebView& webView, const WebError& error) override;
  // WebViewUIDelegate
  void runJavaScriptAlert(WebView&, const std::string& message, std::function<void()> done) override;
  void runJavaScriptConfirm(WebView&, const std::string& message, Once<bool> answer) override;
  void runJavaScriptTextInput(WebView&, const std::string& prompt, const std::string& defaultText,
                              Once<std::optional<std::string>> answer) override;
  WebView* createWebView(WebView& webView, const WebViewConfiguration&, const NavigationAction& action) override;
  // ScriptMessageHandler
  void didReceiveScriptMessage(WebView& webView, const ScriptMessage& message) override;
  // InAppBrowserChrome::Events
  void chromeButtonPressed(IABToolbarItem item) override;
  void chromeDismissedByUser() override;
  void chromeDidDisappear() override;
  void chromeDidResize() override;

 private:
  HLVWKInAppBrowserViewController(const HLVInAppBrowserOptions& options, std::shared_ptr<const HLVSettings> settings,
                                  IABDependencies dependencies);
  bool createViews();
  void updateButtons();
  void setLocationText(const std::string& text);
  void setSpinning(bool spinning);
  void applyLayout();
  void didFail(const char* kind, const WebError& error);
  void post(std::function<void(HLVWKInAppBrowserViewController&)> work);

  HLVInAppBrowserOptions options_;
  std::shared_ptr<const HLVSettings> settings_;
  IABDependencies dependencies_;
  IABChromeStyle style_;
  std::unique_ptr<WebView> webView_;
  std::unique_ptr<InAppBrowserChrome> chrome_;
  IABLayout layout_;
  std::vector<IABToolbarButton> buttons_;
  std::string locationText_;
  bool spinning_ = false;
  std::optional<std::string> currentURL_;
  IABNavigationDelegate* navigationDelegate_ = nullptr;
  // Navigations decided since the main frame last started loading: (URL, method).
  std::vector<std::pair<std::string, std::string>> candidates_;
  bool swallowNextFailure_ = false;
  std::optional<std::string> urlBeforeStart_;
};

}  // namespace halvane
