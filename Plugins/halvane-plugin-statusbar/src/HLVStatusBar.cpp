/*
 * Lets the page control the status bar's visibility, style and background, and keeps the web
 * view's top edge in step. Commands change the bar through the shared appearance object or
 * directly through the device chrome, depending on a bundle key; updateStrip() and resizeWebView()
 * then derive the background strip and the layout from the bar's current state. Events go the
 * other way: taps and visibility changes reach the page through the call kept by _ready(), and
 * nothing is sent before it. Frame changes only trigger a delayed new layout.
 */
#include "HLVStatusBar.h"

#include "HLVCommandDelegate.h"
#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"
#include "HLVSettings.h"
#include "StatusBarRules.h"

namespace halvane {

HLV_REGISTER_PLUGIN(HLVStatusBar, {{"_ready", &HLVStatusBar::_ready},
                                   {"overlaysWebView", &HLVStatusBar::overlaysWebView},
                                   {"styleDefault", &HLVStatusBar::styleDefault},
                                   {"styleLightContent", &HLVStatusBar::styleLightContent},
                                   {"styleBlackTranslucent", &HLVStatusBar::styleBlackTranslucent},
                                   {"styleBlackOpaque", &HLVStatusBar::styleBlackOpaque},
                                   {"backgroundColorByName", &HLVStatusBar::backgroundColorByName},
                                   {"backgroundColorByHexString", &HLVStatusBar::backgroundColorByHexString},
                                   {"hide", &HLVStatusBar::hide},
                                   {"show", &HLVStatusBar::show}});

namespace {
// The host's view-controller extension: one per host, in its registry.
std::shared_ptr<StatusBarAppearance> hostAppearance(const HLVHostEnvironment& environment,
                                                    const std::shared_ptr<DeviceChrome>& chrome) {
  if (!environment.services) return std::make_shared<StatusBarAppearance>(chrome);
  // An appearance already in the registry is reused, so that users of the same host share one
  // style and hidden state. Without a registry the plugin gets one of its own.
  if (auto existing = environment.services->get<StatusBarAppearance>()) return existing;
  auto appearance = std::make_shared<StatusBarAppearance>(chrome);
  environment.services->provide<StatusBarAppearance>(appearance);
  return appearance;
}
}  // namespace

void HLVStatusBar::setHostEnvironment(const HLVHostEnvironment& environment) {
  chrome_ = environment.service<DeviceChrome>();
  appearance_ = hostAppearance(environment, chrome_);
  // Only the address is kept, so the dispatcher must outlive this plugin; frameChanged() posts to
  // it later.
  dispatcher_ = &environment.mainDispatcher;
  const Json key = environment.bundle ? environment.bundle->objectForInfoDictionaryKey(
                                            "UIViewControllerBasedStatusBarAppearance")
                                      : Json();
  // A missing key or a value that isn't a boolean counts as true.
  viewControllerBased_ = key.is_boolean() ? key.get<bool>() : true;
}

void HLVStatusBar::pluginInitialize() {
  overlays_ = true;  // directly: no layout before the page is ready
  auto delegate = commandDelegate();
  auto settings = delegate ? delegate->settings() : nullptr;
  if (settings) {
    if (auto hex = settings->halvaneStringSettingForKey("StatusBarBackgroundColor")) {
      // With overlays_ true the strip stays off; the colour is stored and shows once overlaying is
      // switched off.
      setBackgroundColor(statusBarColorFromHex(*hex));
    }
    if (auto style = settings->halvaneStringSettingForKey("StatusBarStyle")) applyStyle(*style);
    scrollToTop_ = settings->halvaneSettingForKey("StatusBarDefaultScrollToTop") &&
                   settings->halvaneBoolSettingForKey("StatusBarDefaultScrollToTop", false);
  }
  visible_ = statusBarShown();
  if (!chrome_) return;
  // The observers hold only a weak reference to the flag, so a callback that arrives after
  // dispose() finds it expired and doesn't touch the plugin.
  std::weak_ptr<bool> alive = alive_;
  DeviceChrome::Observer observer;
  observer.statusBarTapped = [this, alive] {
    if (!alive.expired()) tapped();
  };
  observer.statusBarFrameChanged = [this, alive] {
    if (!alive.expired()) frameChanged();
  };
  subscription_ = chrome_->subscribe(std::move(observer));
}

// The kept call belongs to the page that is going away. Until the next _ready(), sendEvent() drops
// its messages.
void HLVStatusBar::onReset() { events_.reset(); }

void HLVStatusBar::dispose() {
  *alive_ = false;
  // The guards test expired(), not the value, so it is replacing the pointer that releases the old
  // flag and turns away callbacks handed out earlier.
  alive_ = std::make_shared<bool>(false);
  subscription_.reset();
  HLVPlugin::dispose();
}

bool HLVStatusBar::statusBarShown() const { return chrome_ && !chrome_->statusBarHidden(); }

void HLVStatusBar::sendEvent(const Json& message) {
  if (events_) events_->event(HLVCommandStatus_OK, message);
}

// Visibility goes out as a bare boolean and a tap as an object with a type, so the page can tell
// them apart.
void HLVStatusBar::sendVisibility() { sendEvent(Json(statusBarShown())); }

void HLVStatusBar::tapped() {
  sendEvent(Json{{"type", "tap"}});
  if (scrollToTop_) {
    if (WebView* view = webView()) view->evaluateJavaScript("window.scrollTo(0, 0);", nullptr);
  }
}

void HLVStatusBar::frameChanged() {
  if (!dispatcher_) return;
  // The work waits 100 ms and reads the bar's frame only then, so it uses the values of that
  // moment. The plugin may be disposed of meanwhile, hence the weak flag.
  dispatcher_->postDelayed(std::chrono::milliseconds(100), [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    updateStrip();
    resizeWebView();
  });
}

void HLVStatusBar::resizeWebView() {
  if (!chrome_) return;
  const double h = chrome_->statusBarFrame().height;
  const auto t = static_cast<float>(chrome_->safeAreaTopInset());
  chrome_->setWebViewTop(statusBarWebViewTop(overlays_, h, t));
}

void HLVStatusBar::updateStrip() {
  // The strip shows only when the bar is visible and the page doesn't lie beneath it; hiding the
  // bar or overlaying each turns it off. The colour is passed along in either case.
  if (chrome_) chrome_->setStatusBarBackground(!overlays_ && statusBarShown(), backgroundColor_);
}

void HLVStatusBar::setStatusBarOverlaysWebView(bool overlays) {
  // An unchanged value does no layout at all, which is why _ready() has to lay out by itself when
  // overlaying stays on.
  if (overlays == overlays_) return;
  overlays_ = overlays;
  resizeWebView();
  updateStrip();
}

void HLVStatusBar::setStyle(int style) {
  // In the view-controller mode the style is stored in the shared appearance, which is then asked
  // to apply it; otherwise the chrome is set directly.
  if (viewControllerBased_) {
    appearance_->statusBarStyle = style;
    appearance_->setNeedsStatusBarAppearanceUpdate();
  } else if (chrome_) {
    chrome_->setStatusBarStyle(style);
  }
}

void HLVStatusBar::applyStyle(const std::string& name) {
  // An unknown name leaves the current style as it is.
  if (auto style = statusBarStyleForName(name)) setStyle(*style);
}

void HLVStatusBar::setHidden(bool hidden) {
  const bool before = statusBarShown();
  if (viewControllerBased_) {
    appearance_->hideStatusBar = hidden;
    appearance_->setNeedsStatusBarAppearanceUpdate();
  } else if (chrome_) {
    chrome_->setStatusBarHidden(hidden);
  }
  // The real state before and after is compared, not the requested one, so a request without
  // effect sends no event.
  if (statusBarShown() != before) sendVisibility();  // the bar's hidden property changed
}

void HLVStatusBar::setBackgroundColor(const Color& color) {
  backgroundColor_ = color;
  updateStrip();
}

void HLVStatusBar::_ready(HLVCall call) {
  // The call must be stored first, since sendVisibility() sends through it.
  events_ = std::move(call);
  sendVisibility();
  auto delegate = commandDelegate();
  auto settings = delegate ? delegate->settings() : nullptr;
  if (settings && settings->halvaneSettingForKey("StatusBarOverlaysWebView")) {
    setStatusBarOverlaysWebView(settings->halvaneBoolSettingForKey("StatusBarOverlaysWebView", true));
  }
  // Covers the case where the setting is absent or true: overlays_ didn't change, so no layout has
  // run above. A change to false has already done its own.
  if (overlays_) resizeWebView();
}

void HLVStatusBar::overlaysWebView(HLVCall call) {
  const Json value = call.argument(0);
  // Only the number 0 and the boolean false turn overlaying off. A missing argument or another
  // type, even the string "false", means true.
  bool overlay = true;
  if (value.is_number()) overlay = value.get<double>() != 0;
  else if (value.is_boolean()) overlay = value.get<bool>();
  setStatusBarOverlaysWebView(overlay);
}

void HLVStatusBar::styleDefault(HLVCall) { setStyle(0); }
void HLVStatusBar::styleLightContent(HLVCall) { setStyle(1); }
void HLVStatusBar::styleBlackTranslucent(HLVCall) { setStyle(1); }
void HLVStatusBar::styleBlackOpaque(HLVCall) { setStyle(1); }

void HLVStatusBar::backgroundColorByName(HLVCall call) {
  const Json value = call.argument(0);
  // A value that isn't a string means black, while a string that names no known colour leaves the
  // background unchanged.
  const std::string name = value.is_string() ? value.get<std::string>() : "black";
  if (auto color = statusBarNamedColor(name)) setBackgroundColor(*color);
}

void HLVStatusBar::backgroundColorByHexString(HLVCall call) {
  const Json value = call.argument(0);
  const std::string text = value.is_string() ? value.get<std::string>() : "#000000";
  // Text that fails the check is ignored and the current colour stays.
  if (statusBarAcceptsHexString(text)) setBackgroundColor(statusBarColorFromHex(text));
}

void HLVStatusBar::hide(HLVCall) {
  visible_ = false;
  if (!statusBarShown()) return;
  // The bar is hidden first because the strip and the web view's top are both computed from its
  // new state. If it was already hidden, the return above skips the layout and the event.
  setHidden(true);
  updateStrip();
  resizeWebView();
}

void HLVStatusBar::show(HLVCall) {
  visible_ = true;
  // Nothing is done if the bar is already visible or the device has none, so no event is sent
  // then.
  if (statusBarShown() || !chrome_ || !chrome_->hasStatusBar()) return;
  setHidden(false);
  resizeWebView();
  updateStrip();
}

}  // namespace halvane
