#pragma once
// "StatusBar": shows and hides the status bar, chooses its text style, colours
// the strip behind it, and decides whether the page lies under it; tells the
// page about visibility and taps.
//
// Actions (none answers, except "_ready"):
//   "_ready"                      keeps the callback for events, sends the
//                                 visibility, applies "StatusBarOverlaysWebView"
//   "overlaysWebView" [overlay]   a non-number counts as true
//   "styleDefault" / "styleLightContent" / "styleBlackTranslucent" / "styleBlackOpaque"
//   "backgroundColorByName" [name]        not a string: "black"; an unknown name: nothing
//   "backgroundColorByHexString" [text]   not a string: "#000000"; only "#" + more than 5 digits
//   "hide" / "show"
// Events on the "_ready" callback (kept): OK, visible (boolean); OK,
// {"type": "tap"}. A page reset drops the callback.
//
// Preferences: "StatusBarBackgroundColor", "StatusBarStyle" and
// "StatusBarDefaultScrollToTop" at start-up, "StatusBarOverlaysWebView" at
// "_ready". Info.plist "UIViewControllerBasedStatusBarAppearance" (true when
// absent) chooses whether hiding and style go through the view controller's
// answers (StatusBarAppearance) or straight to the chrome.
//
// Services: DeviceChrome. On a profile without a status bar (the desktop)
// the bar is never visible, "_ready" answers false, the rest is recorded,
// and the page keeps its size; taps still arrive (statusbar-tap verb).
#include "HLVHostEnvironment.h"
#include "HLVCall.h"
#include "HLVPlugin.h"
#include "Platform/DeviceChrome.h"
#include "StatusBarAppearance.h"

#include <memory>
#include <optional>
#include <string>

namespace halvane {

class HLVStatusBar : public HLVPlugin, public HLVHostEnvironmentUser {
 public:
  void setHostEnvironment(const HLVHostEnvironment& environment) override;
  void pluginInitialize() override;
  void onReset() override;
  void dispose() override;

  void _ready(HLVCall call);
  void overlaysWebView(HLVCall call);
  void styleDefault(HLVCall call);
  void styleLightContent(HLVCall call);
  void styleBlackTranslucent(HLVCall call);
  void styleBlackOpaque(HLVCall call);
  void backgroundColorByName(HLVCall call);
  void backgroundColorByHexString(HLVCall call);
  void hide(HLVCall call);
  void show(HLVCall call);

  bool statusBarOverlaysWebView() const { return overlays_; }
  void setStatusBarOverlaysWebView(bool overlays);
  bool statusBarVisible() const { return visible_; }
  bool viewControllerBasedAppearance() const { return viewControllerBased_; }
  const std::optional<Color>& statusBarBackgroundColor() const { return backgroundColor_; }
  bool scrollsToTopOnTap() const { return scrollToTop_; }
  // Step 7: lays the web view out below or under the strip.
  void resizeWebView();

 private:
  bool statusBarShown() const;
  void applyStyle(const std::string& name);
  void setStyle(int style);
  void setHidden(bool hidden);
  void setBackgroundColor(const Color& color);
  void updateStrip();
  void sendVisibility();
  void sendEvent(const Json& message);
  void tapped();
  void frameChanged();

  std::shared_ptr<DeviceChrome> chrome_;
  std::shared_ptr<StatusBarAppearance> appearance_;
  MainDispatcher* dispatcher_ = nullptr;
  DeviceChrome::Subscription subscription_;
  bool viewControllerBased_ = true;
  bool overlays_ = true;
  bool visible_ = true;
  bool scrollToTop_ = false;
  std::optional<Color> backgroundColor_;
  // The page's subscription to visibility and tap events.
  std::optional<HLVCall> events_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvane
