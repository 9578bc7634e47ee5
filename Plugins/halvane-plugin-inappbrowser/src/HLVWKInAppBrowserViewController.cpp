/*
 * Runs one browser window by sitting between its web view and its chrome. Callbacks from either
 * side update members such as the current URL, location text, spinner and buttons, are mirrored to
 * the chrome when there is one, and then go on to the navigation delegate. A window is built in
 * create(), loaded with navigateTo() and shown with present(). Closing sets the program-wide
 * isExiting flag before dismissing, because the later disappearance leads to browserExit only
 * while that flag is set. Work that must not run inside a callback goes through post(), which
 * drops it if the controller is gone.
 */
#include "HLVWKInAppBrowserViewController.h"

#include "HLVInAppBrowserErrors.h"

#include "HLVWebViewProcessPoolFactory.h"
#include "Platform/Logger.h"
#include "Platform/Text.h"

#include <algorithm>
#include <utility>

namespace halvane {

// One object, built on first use and shared by every controller, so an isExiting set for a closing
// window is consumed by whichever controller next reports a disappearance.
IABShared& IABShared::instance() {
  static IABShared shared;
  return shared;
}

namespace {

// Matching ignores ASCII case, so "PageSheet" gives PageSheet; a missing or unknown style falls
// back to FullScreen.
IABPresentation presentationFor(const HLVInAppBrowserOptions& options) {
  const std::string style = asciiLowercase(options.presentationstyle.value_or(""));
  if (style == "pagesheet") return IABPresentation::PageSheet;
  if (style == "formsheet") return IABPresentation::FormSheet;
  return IABPresentation::FullScreen;
}

IABTransition transitionFor(const HLVInAppBrowserOptions& options) {
  const std::string style = asciiLowercase(options.transitionstyle.value_or(""));
  if (style == "fliphorizontal") return IABTransition::FlipHorizontal;
  if (style == "crossdissolve") return IABTransition::CrossDissolve;
  return IABTransition::CoverVertical;
}

}  // namespace

// Construction has two steps because createViews() can fail and hands out `this` as a delegate; by
// then a shared_ptr owns the controller, so weak_from_this() in post() works. On failure the
// controller is destroyed here and the caller gets null.
std::shared_ptr<HLVWKInAppBrowserViewController> HLVWKInAppBrowserViewController::create(
    const HLVInAppBrowserOptions& options, std::shared_ptr<const HLVSettings> settings, IABDependencies dependencies) {
  std::shared_ptr<HLVWKInAppBrowserViewController> controller(
      new HLVWKInAppBrowserViewController(options, std::move(settings), std::move(dependencies)));
  if (!controller->createViews()) return nullptr;
  return controller;
}

// Null settings are replaced by an empty HLVSettings, so the other methods use settings_ without a
// check.
HLVWKInAppBrowserViewController::HLVWKInAppBrowserViewController(const HLVInAppBrowserOptions& options,
                                                                 std::shared_ptr<const HLVSettings> settings,
                                                                 IABDependencies dependencies)
    : options_(options),
      settings_(settings ? std::move(settings) : std::make_shared<HLVSettings>()),
      dependencies_(std::move(dependencies)) {}

HLVWKInAppBrowserViewController::~HLVWKInAppBrowserViewController() {
  releaseWebView();
  // The strip height this window took goes with it.
  IABShared::instance().lastReducedStatusBarHeight = 0;
}

// The key doubles as the fallback text: without a localization, "Done" is shown as "Done".
std::string HLVWKInAppBrowserViewController::localized(const std::string& key) const {
  return dependencies_.localization ? dependencies_.localization->localizedString(key) : key;
}

// The order matters: the configuration is filled before the web view is made from it, the chrome
// needs the finished web view, and the layout needs the chrome's bounds. Returns false only when
// there is no web view factory or it yields no view; a missing chrome is accepted.
bool HLVWKInAppBrowserViewController::createViews() {
  if (!dependencies_.webViews) return false;
  WebViewConfiguration configuration;
  configuration.processPool = HLVWebViewProcessPoolFactory::sharedFactory().sharedProcessPool();
  // Any OverrideUserAgent setting makes AppendUserAgent ignored, since the override replaces the
  // whole agent string once the web view exists.
  if (!settings_->halvaneSettingForKey("OverrideUserAgent")) {
    if (auto append = settings_->halvaneStringSettingForKey("AppendUserAgent")) {
      configuration.applicationNameForUserAgent = *append;
    }
  }
  configuration.scriptMessageChannels = {kIABMessageChannel};
  configuration.allowsInlineMediaPlayback = options_.allowinlinemediaplayback;
  configuration.mediaTypesRequiringUserActionForPlayback =
      options_.mediaplaybackrequiresuseraction ? MediaTypeAll : MediaTypeNone;
  // The value must match exactly; anything other than "mobile" or "desktop" leaves the
  // configuration's default.
  if (auto mode = settings_->halvaneStringSettingForKey("PreferredContentMode")) {
    if (*mode == "mobile" || *mode == "desktop") configuration.preferredContentMode = *mode;
  }

  style_.presentation = presentationFor(options_);
  style_.transition = transitionFor(options_);
  if (options_.toolbarcolor) style_.toolbarTint = colorFromHexString(*options_.toolbarcolor);
  style_.toolbarTranslucent = options_.toolbartranslucent;
  // After lowercasing only two values survive: "LightContent" becomes "lightcontent", while any
  // other text is cleared to the empty string.
  style_.statusBarStyle = asciiLowercase(settings_->halvaneStringSettingForKey("InAppBrowserStatusBarStyle").value_or(""));
  if (style_.statusBarStyle != "lightcontent" && style_.statusBarStyle != "darkcontent") style_.statusBarStyle.clear();
  style_.title = dependencies_.displayName;

  // The first frame needs the view's size, which only the chrome knows; the
  // web view is placed by the chrome, so it is made with an empty frame.
  webView_ = dependencies_.webViews->createWebView(Rect{}, configuration);
  if (!webView_) return false;
  webView_->setInspectable(settings_->halvaneBoolSettingForKey("InspectableWebview", true));
  webView_->setNavigationDelegate(this);
  webView_->setUIDelegate(this);
  webView_->setScriptMessageHandler(this);
  webView_->setBackgroundColor(Color{1, 1, 1, 1});
  if (auto agent = settings_->halvaneStringSettingForKey("OverrideUserAgent")) webView_->setCustomUserAgent(*agent);
  webView_->setAllowsLinkPreview(false);
  webView_->setAllowsBackForwardNavigationGestures(false);
  if (options_.disallowoverscroll) webView_->setScrollBounces(false);

  if (dependencies_.chromes) chrome_ = dependencies_.chromes->createChrome(*webView_, style_, *this);
  // Without a chrome there is no real window size, so a fixed 390 by 844 area stands in and the
  // layout can still be computed.
  const Rect bounds = chrome_ ? chrome_->bounds() : Rect{0, 0, 390, 844};
  layout_ = IABLayout::initial(bounds, options_);

  std::optional<Color> navigationTint;
  if (options_.navigationbuttoncolor) navigationTint = colorFromHexString(*options_.navigationbuttoncolor);
  // The order of toolbarItemsFor() becomes the order of buttons_, and setCloseButtonTitle()
  // addresses buttons by that position.
  for (IABToolbarItem item : toolbarItemsFor(options_)) {
    IABToolbarButton button;
    button.item = item;
    if (item == IABToolbarItem::Close) button.title = localized("Done");
    if (item == IABToolbarItem::Back) button.title = localized("◄");
    if (item == IABToolbarItem::Forward) button.title = localized("►");
    if (item == IABToolbarItem::Back || item == IABToolbarItem::Forward) button.tint = navigationTint;
    buttons_.push_back(button);
  }
  locationText_ = localized("Loading...");
  if (chrome_) {
    chrome_->setToolbarButtons(buttons_);
    chrome_->setLocationText(locationText_);
  }
  applyLayout();
  return true;
}

void HLVWKInAppBrowserViewController::applyLayout() {
  if (chrome_) chrome_->applyLayout(layout_);
}

// The "file:" test is case-sensitive and looks only at the start of the URL. Nothing is recorded
// here: currentURL_ changes when the web view reports the start of the load.
void HLVWKInAppBrowserViewController::navigateTo(const std::string& url) {
  if (!webView_) return;
  if (url.rfind("file:", 0) == 0) {
    webView_->loadFileURL(url, url);
  } else {
    URLRequest request;
    request.url = url;
    webView_->loadRequest(request);
  }
}

void HLVWKInAppBrowserViewController::showLocationBar(bool show) {
  layout_.showLocationBar(show);
  applyLayout();
}

void HLVWKInAppBrowserViewController::showToolBar(bool show, const std::string& position) {
  layout_.showToolBar(show, position);
  applyLayout();
}

// Replaces the whole entry at `index`, whatever item was there, with a fresh Close button, so its
// earlier tint and enabled state are lost. With three buttons, 0 to 2 are accepted, while -1 and 3
// change nothing.
void HLVWKInAppBrowserViewController::setCloseButtonTitle(const std::optional<std::string>& caption,
                                                          const std::optional<std::string>& color, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= buttons_.size()) return;
  IABToolbarButton button;
  button.item = IABToolbarItem::Close;
  button.title = caption ? *caption : localized("Done");
  button.tint = color ? colorFromHexString(*color) : kIABDefaultCloseTint;
  buttons_[static_cast<std::size_t>(index)] = button;
  if (chrome_) chrome_->setToolbarButtons(buttons_);
}

// Holds only a weak reference, so queued work neither keeps the window alive nor touches a
// destroyed one. Without a dispatcher the work runs at once, inside the caller, so callers must be
// in a consistent state before they post.
void HLVWKInAppBrowserViewController::post(std::function<void(HLVWKInAppBrowserViewController&)> work) {
  auto run = [weak = weak_from_this(), work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  };
  if (dependencies_.dispatcher) {
    dependencies_.dispatcher->post(std::move(run));
  } else {
    run();
  }
}

// isExiting has to be set before dismiss(), because chromeDidDisappear() ignores a disappearance
// without it. currentURL_ is cleared at once rather than in the posted part, so it already reads
// as empty when this returns.
void HLVWKInAppBrowserViewController::close() {
  currentURL_.reset();
  post([](HLVWKInAppBrowserViewController& self) {
    IABShared::instance().isExiting = true;
    IABShared::instance().lastReducedStatusBarHeight = 0;
    self.dismiss(true);
  });
}

void HLVWKInAppBrowserViewController::goBack() {
  if (webView_) webView_->goBack();
}

void HLVWKInAppBrowserViewController::goForward() {
  if (webView_) webView_->goForward();
}

void HLVWKInAppBrowserViewController::setWebViewFrame(const Rect& frame) {
  logf("Setting the WebView's frame to {}", describeRect(frame));
  layout_.webView = frame;
  applyLayout();
}

// Computes on a copy and takes over only the toolbar and web view frames. The toolbar is stored
// first because setWebViewFrame() applies the layout, so the chrome receives both new frames in
// one step.
void HLVWKInAppBrowserViewController::rePositionViews() {
  const double strip = chrome_ ? chrome_->statusStripHeight() : 0;
  IABLayout next = layout_;
  next.rePositionViews(strip, options_, IABShared::instance().lastReducedStatusBarHeight);
  layout_.toolbar = next.toolbar;
  setWebViewFrame(next.webView);
}

// Compares the given options with the current style and returns early if both parts match, which
// avoids rebuilding the widgets. options_ itself stays as it was at creation, so the toolbar
// position used below comes from there.
void HLVWKInAppBrowserViewController::setPresentationStyle(const HLVInAppBrowserOptions& options) {
  const IABPresentation presentation = presentationFor(options);
  const IABTransition transition = transitionFor(options);
  if (presentation == style_.presentation && transition == style_.transition) return;
  style_.presentation = presentation;
  style_.transition = transition;
  if (!chrome_ || !webView_ || !dependencies_.chromes) return;
  chrome_.reset();  // takes the web view out of the old widgets first
  chrome_ = dependencies_.chromes->createChrome(*webView_, style_, *this);
  if (!chrome_) return;
  // A new chrome knows nothing of the page, so the buttons, text and spinner state kept in members
  // are replayed into it.
  chrome_->setToolbarButtons(buttons_);
  chrome_->setLocationText(locationText_);
  chrome_->setSpinning(spinning_);
  layout_.resize(chrome_->bounds(), options_.toolbar && options_.toolbarposition == "top");
  applyLayout();
}

// Views are repositioned only after the chrome reports that it is presented; without a chrome this
// happens immediately. The weak reference covers a window released before that report arrives.
void HLVWKInAppBrowserViewController::present(bool animated) {
  if (!chrome_) {
    rePositionViews();
    return;
  }
  chrome_->present(animated, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->rePositionViews();
  });
}

// Without a chrome nobody would report the disappearance, so it is posted here and both cases take
// the same route to the exit. Called on its own, with isExiting false, this takes the window off
// screen without ending it.
void HLVWKInAppBrowserViewController::dismiss(bool animated) {
  if (chrome_) {
    chrome_->dismiss(animated);
  } else {
    post([](HLVWKInAppBrowserViewController& self) { self.chromeDidDisappear(); });
  }
}

bool HLVWKInAppBrowserViewController::isPresented() const { return chrome_ && chrome_->isPresented(); }

// Meant for use after didStartProvisionalNavigation(), which saved the previous URL. If page A was
// shown and B has just started, currentURL_ goes from B back to A, and so does the location text;
// for a first load both end up empty. The swallow flag is set before stopLoading() so that a
// failure reported during that call is covered too.
void HLVWKInAppBrowserViewController::cancelStartedNavigation() {
  swallowNextFailure_ = true;
  if (webView_) webView_->stopLoading();
  currentURL_ = urlBeforeStart_;
  setSpinning(false);
  setLocationText(currentURL_.value_or(""));
}

// Can be called repeatedly: once webView_ is null, only the chrome reset remains, so the
// destructor may run it after an earlier exit. The handlers are raw pointers to this controller
// and are detached before the web view is destroyed.
void HLVWKInAppBrowserViewController::releaseWebView() {
  chrome_.reset();  // takes the web view out of the widgets first
  if (!webView_) return;
  webView_->removeScriptMessageChannel(kIABMessageChannel);
  webView_->stopLoading();
  webView_->setScriptMessageHandler(nullptr);
  webView_->setUIDelegate(nullptr);
  webView_->setNavigationDelegate(nullptr);
  webView_.reset();
}

// Only Back and Forward follow the history; the chrome is still given the full list.
void HLVWKInAppBrowserViewController::updateButtons() {
  if (!webView_) return;
  for (auto& button : buttons_) {
    if (button.item == IABToolbarItem::Back) button.enabled = webView_->canGoBack();
    if (button.item == IABToolbarItem::Forward) button.enabled = webView_->canGoForward();
  }
  if (chrome_) chrome_->setToolbarButtons(buttons_);
}

// The text is kept in a member as well, so it can be read without a chrome and shown again in a
// rebuilt one.
void HLVWKInAppBrowserViewController::setLocationText(const std::string& text) {
  locationText_ = text;
  if (chrome_) chrome_->setLocationText(text);
}

void HLVWKInAppBrowserViewController::setSpinning(bool spinning) {
  spinning_ = spinning;
  if (chrome_) chrome_->setSpinning(spinning);
}

void HLVWKInAppBrowserViewController::decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                                                      DecisionHandler decision) {
  candidates_.emplace_back(action.request.url, action.request.method);
  // The list is emptied only when the main frame starts a load, so a page that keeps navigating
  // its iframes would grow it without end. The 33rd entry pushes out the oldest.
  if (candidates_.size() > 32) candidates_.erase(candidates_.begin());
  if (!navigationDelegate_) return decision(NavigationPolicy::Allow);
  navigationDelegate_->browserDecidePolicy(webView, action, std::move(decision));
}

// Updates its own state before telling the delegate, because the delegate may call
// cancelStartedNavigation(), which needs urlBeforeStart_ and must have the last word on spinner
// and text. Clearing the swallow flag first keeps a cancelled load that never reported a failure
// from hiding a failure of this one.
void HLVWKInAppBrowserViewController::didStartProvisionalNavigation(WebView& webView) {
  swallowNextFailure_ = false;
  // Only the main frame's loads start here (see the header).
  const std::string url = webView.url();
  std::string method = "GET";
  // Searches from the newest entry, so the latest decision for a URL wins: with (A, GET), (B,
  // GET), (A, POST) and a start of A, the method is POST. A URL that is not in the list counts as
  // GET.
  for (auto it = candidates_.rbegin(); it != candidates_.rend(); ++it) {
    if (it->first == url) {
      method = it->second;
      break;
    }
  }
  candidates_.clear();
  urlBeforeStart_ = currentURL_;
  currentURL_ = url;
  setLocationText(localized("Loading..."));
  updateButtons();
  logLine(options_.hidespinner ? "Yes" : "No");
  if (!options_.hidespinner) setSpinning(true);
  if (navigationDelegate_) navigationDelegate_->browserDidStartTopLevelNavigation(url, method);
}

void HLVWKInAppBrowserViewController::didFinishNavigation(WebView& webView) {
  const std::string url = webView.url();
  // WebKit drops a load to one of the ports it never connects to (its
  // restricted ports) without reporting a failure, and the window is left on
  // about:blank: that is the failure of the page asked for, not a page of its
  // own.
  if (url == "about:blank" && currentURL_ && !currentURL_->empty() && *currentURL_ != url) {
    didFail("didFailProvisionalNavigation",
            WebError{kWebKitPolicyErrorDomain, kWebKitRestrictedPortCode, "Not allowed to use restricted network port", false});
    return;
  }
  // An empty URL from the web view keeps the one recorded at the start of the load.
  if (!url.empty()) currentURL_ = url;
  setLocationText(currentURL_.value_or(""));
  updateButtons();
  setSpinning(false);
  if (navigationDelegate_) navigationDelegate_->browserDidFinishNavigation();
}

// The swallow flag is consumed by the first failure, which then leaves buttons, text and spinner
// untouched and is not passed on. In the other cases currentURL_ keeps the URL that failed while
// the bar shows the error text.
void HLVWKInAppBrowserViewController::didFail(const char* kind, const WebError& error) {
  if (std::exchange(swallowNextFailure_, false)) return;
  logf("webView:{} - {}: {}", kind, error.code, error.description);
  updateButtons();
  setSpinning(false);
  setLocationText(localized("Load Error"));
  if (navigationDelegate_) navigationDelegate_->browserDidFailNavigation(error);
}

void HLVWKInAppBrowserViewController::didFailProvisionalNavigation(WebView&, const WebError& error) {
  didFail("didFailProvisionalNavigation", error);
}

void HLVWKInAppBrowserViewController::didFailNavigation(WebView&, const WebError& error) {
  didFail("didFailNavigation", error);
}

// Without a presenter the alert counts as dismissed at once; `done` must still be called, since
// alert() holds up the page's script until it returns.
void HLVWKInAppBrowserViewController::runJavaScriptAlert(WebView&, const std::string& message,
                                                         std::function<void()> done) {
  if (!dependencies_.dialogs) return done();
  dependencies_.dialogs->presentAlert(AlertRequest{style_.title, message, {localized("OK")}, std::nullopt},
                                      [done = std::move(done)](int, std::string) { done(); });
}

// OK is the first button, so index 0 means true and any other index false; without a presenter the
// answer is false. The answer is held by a shared_ptr so that copies of the callback share one.
void HLVWKInAppBrowserViewController::runJavaScriptConfirm(WebView&, const std::string& message, Once<bool> answer) {
  if (!dependencies_.dialogs) return answer(false);
  auto shared = std::make_shared<Once<bool>>(std::move(answer));
  dependencies_.dialogs->presentAlert(
      AlertRequest{style_.title, message, {localized("OK"), localized("Cancel")}, std::nullopt},
      [shared](int index, std::string) { (*shared)(index == 0); });
}

// OK returns the entered text, even if it is empty; any other button, or a missing presenter,
// returns no value, which keeps a cancelled prompt apart from an empty one.
void HLVWKInAppBrowserViewController::runJavaScriptTextInput(WebView&, const std::string& prompt,
                                                             const std::string& defaultText,
                                                             Once<std::optional<std::string>> answer) {
  if (!dependencies_.dialogs) return answer(std::nullopt);
  auto shared = std::make_shared<Once<std::optional<std::string>>>(std::move(answer));
  dependencies_.dialogs->presentAlert(
      AlertRequest{style_.title, prompt, {localized("OK"), localized("Cancel")}, defaultText},
      [shared](int index, std::string text) {
        if (index == 0) {
          (*shared)(std::move(text));
        } else {
          (*shared)(std::nullopt);
        }
      });
}

WebView* HLVWKInAppBrowserViewController::createWebView(WebView&, const WebViewConfiguration&,
                                                        const NavigationAction& action) {
  // window.open: the page opens in this same view; the opener gets null.
  URLRequest request = action.request;
  if (request.url.empty()) return nullptr;
  // Posted so that the load starts after the web view's own callback has returned. The web view is
  // checked again because the window may have been released in between.
  post([request](HLVWKInAppBrowserViewController& self) {
    if (self.webView_) self.webView_->loadRequest(request);
  });
  return nullptr;
}

void HLVWKInAppBrowserViewController::didReceiveScriptMessage(WebView&, const ScriptMessage& message) {
  if (message.name != kIABMessageChannel) return;
  if (navigationDelegate_) navigationDelegate_->browserDidReceiveScriptMessage(message);
}

void HLVWKInAppBrowserViewController::chromeButtonPressed(IABToolbarItem item) {
  switch (item) {
    case IABToolbarItem::Close: close(); break;
    case IABToolbarItem::Back: goBack(); break;
    case IABToolbarItem::Forward: goForward(); break;
    default: break;
  }
}

// The chrome is already going away here, so unlike close() this does not call dismiss(). It only
// marks the exit, so that the disappearance that follows reaches browserExit.
void HLVWKInAppBrowserViewController::chromeDismissedByUser() {
  IABShared::instance().isExiting = true;
  IABShared::instance().lastReducedStatusBarHeight = 0;
}

// The flag is reset as it is used, so a second disappearance does not report a second exit.
void HLVWKInAppBrowserViewController::chromeDidDisappear() {
  if (!IABShared::instance().isExiting) return;
  IABShared::instance().isExiting = false;
  // After the chrome's own call has returned: the exit releases the chrome.
  post([](HLVWKInAppBrowserViewController& self) {
    if (self.navigationDelegate_) self.navigationDelegate_->browserExit();
  });
}

// The web view's area depends on a top toolbar only if one is shown: with the toolbar off, the
// position "top" passes false. A resize reported while the chrome is still being created is
// ignored, as chrome_ is not set yet.
void HLVWKInAppBrowserViewController::chromeDidResize() {
  if (!chrome_) return;
  layout_.resize(chrome_->bounds(), options_.toolbar && options_.toolbarposition == "top");
  applyLayout();
}

}  // namespace halvane
