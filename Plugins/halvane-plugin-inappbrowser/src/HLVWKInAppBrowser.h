#pragma once
// "InAppBrowser": opens a URL in the main web view ("_self"), in the system
// ("_system") or in a browser window of its own (any other target), and
// reports the window's navigation to the page as events on the callback of
// "open": loadstart, loadstop, loaderror, beforeload, message, exit.
//
// Actions: open [url, target, options], close, show, hide,
// injectScriptCode / injectScriptFile / injectStyleCode / injectStyleFile
// [source], loadAfterBeforeload [url]. See docs/inappbrowser.md.
//
// An injection is answered only by its own evaluation (its completion), so
// nothing the shown page posts can answer or end an app callback; the
// page's {id, d} messages are ignored.
//
// Services: WebViewFactory (the window's web view; none: "open" into a
// window only logs), InAppBrowserChromeFactory (the window's widgets),
// DialogPresenter, SystemURLOpener, InAppBrowserWebsiteData, EventVerbs
// (the "inAppBrowser" part of "ui-state").
//
// Preferences: "InAppBrowserStoreLinkHost" (default "apps.apple.com"): an
// "open" of a URL on that host goes to the system whatever the target.
//
// Thread rule: main thread only.
#include "HLVHostEnvironment.h"
#include "HLVCall.h"
#include "HLVPlugin.h"
#include "HLVPluginResult.h"
#include "HLVWKInAppBrowserViewController.h"
#include "InAppBrowserWebsiteData.h"
#include "Platform/EventVerbs.h"
#include "Platform/SystemURLOpener.h"

#include <memory>
#include <optional>
#include <string>

namespace halvane {

inline constexpr const char* kIABDefaultStoreLinkHost = "apps.apple.com";

// The wrappers of the four inject actions.
enum class IABInjection { ScriptCode, ScriptFile, StyleCode, StyleFile };
// The script evaluated for an injection of `source`: with `callbackId` the
// form that answers it, without the plain form. The source is a JSON string
// literal in it, the callback id a JSON string. None when the source cannot
// be encoded (not UTF-8); the source itself for ScriptCode without an id.
std::optional<std::string> injectionScript(IABInjection kind, const std::string& source,
                                           const std::optional<std::string>& callbackId);
// Defines the page's `_hlvMessageHandler` once per page.
std::string injectionBootstrapScript();
// A text as a JSON string literal ("\"a\\\"b\""), or none when it is not UTF-8.
std::optional<std::string> jsonStringLiteral(const std::string& text);
// Whether an id has the form of this plugin's callback ids.
bool isInAppBrowserCallbackId(const std::string& id);

class HLVWKInAppBrowser final : public HLVPlugin, public HLVHostEnvironmentUser, public IABNavigationDelegate {
 public:
  ~HLVWKInAppBrowser() override;
  void setHostEnvironment(const HLVHostEnvironment& environment) override;
  void pluginInitialize() override;
  void onReset() override;

  void open(HLVCall call);
  void close(HLVCall call);
  void show(HLVCall call);
  void hide(HLVCall call);
  void injectScriptCode(HLVCall call);
  void injectScriptFile(HLVCall call);
  void injectStyleCode(HLVCall call);
  void injectStyleFile(HLVCall call);
  void loadAfterBeforeload(HLVCall call);

  static std::shared_ptr<HLVWKInAppBrowser> getInstance();

  // IABNavigationDelegate
  void browserDecidePolicy(WebView& webView, const NavigationAction& action, DecisionHandler decision) override;
  void browserDidStartTopLevelNavigation(const std::string& url, const std::string& method) override;
  void browserDidFinishNavigation() override;
  void browserDidFailNavigation(const WebError& error) override;
  void browserDidReceiveScriptMessage(const ScriptMessage& message) override;
  void browserExit() override;

  const std::shared_ptr<HLVWKInAppBrowserViewController>& inAppBrowserViewController() const { return controller_; }
  std::optional<std::string> callbackId() const { return events_ ? events_->callbackId() : std::nullopt; }
  const std::string& beforeload() const { return beforeload_; }
  bool waitForBeforeload() const { return waitForBeforeload_; }
  // The "inAppBrowser" part of "ui-state".
  Json state() const;

 private:
  // Hands a URL to the system. When the system cannot open it, the app
  // hears it as an open-URL only if `postUnopened` (the app's own request,
  // never a link of the shown page).
  void openInSystem(const std::string& url, bool postUnopened = true);
  void openInInAppBrowser(const std::string& url, const std::string& optionsText);
  void presentWindow(bool animated);
  void closeWindow();
  void inject(HLVCall call, IABInjection kind);
  void sendEvent(HLVCommandStatus status, Json message, bool keep = true);
  std::string currentPageURL() const;
  void post(std::function<void(HLVWKInAppBrowser&)> work);

  std::shared_ptr<HLVWKInAppBrowserViewController> controller_;
  // The open() call: the browser's events go to it until it exits.
  std::optional<HLVCall> events_;
  std::string beforeload_;
  bool waitForBeforeload_ = false;

  MainDispatcher* dispatcher_ = nullptr;
  NotificationCenter* center_ = nullptr;
  std::shared_ptr<const Bundle> bundle_;
  std::shared_ptr<ServiceRegistry> services_;
  std::shared_ptr<SystemURLOpener> opener_;
  EventVerbs::Registration stateReporter_;
};

}  // namespace halvane
