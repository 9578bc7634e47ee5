#pragma once
// Where the browser window's parts go: the web view, the toolbar, the
// location bar (address label) and the spinner, as exact frames in the
// window's own coordinates, and which items the toolbar holds.
//
// The window's view covers the whole host window (full screen) or the sheet
// window; `S` below is the height of the status strip drawn over its top
// edge (the phone profile's strip while the browser covers it, else 0).
//
// Pure arithmetic: no platform calls. Thread rule: none (plain values).
#include "HLVInAppBrowserOptions.h"
#include "Platform/WebView.h"

#include <optional>
#include <string>
#include <vector>

namespace halvane {

inline constexpr double kIABToolbarHeight = 44;
inline constexpr double kIABLocationBarHeight = 21;
inline constexpr double kIABFooterHeight = 65;  // toolbar and location bar together
inline constexpr double kIABLocationBarInset = 5;
inline constexpr double kIABFixedSpaceWidth = 20;
inline constexpr double kIABSpinnerSize = 20;

enum class IABToolbarItem { Close, FlexibleSpace, Back, FixedSpace, Forward };

struct IABToolbarButton {
  IABToolbarItem item = IABToolbarItem::FlexibleSpace;
  std::string title;           // Close: the caption, or "Done" for the system item
  std::optional<Color> tint;   // none: the bar's own colour
  bool enabled = true;
};

// The items, left to right, for the options "hidenavigationbuttons" and "lefttoright".
std::vector<IABToolbarItem> toolbarItemsFor(const HLVInAppBrowserOptions& options);
// Where a replaced close button goes among those items.
int closeButtonIndexFor(const HLVInAppBrowserOptions& options);

// "#RRGGBB": the first character is skipped and the rest read as a
// hexadecimal number up to the first other character (none read: 0).
Color colorFromHexString(const std::string& text);
// The close button's tint when a caption or colour replaces it without a colour.
inline constexpr Color kIABDefaultCloseTint{60 / 255.0, 136 / 255.0, 230 / 255.0, 1};

struct IABLayout {
  Rect bounds;  // the window's view
  Rect webView, toolbar, locationBar, spinner;
  bool toolbarVisible = true;
  bool locationBarVisible = true;

  // The first frames (createViews), before the options' bars are applied.
  static IABLayout initial(const Rect& bounds, const HLVInAppBrowserOptions& options);
  void showLocationBar(bool show);
  void showToolBar(bool show, const std::string& position);
  // Each time the window is about to show, and on every size change: the web
  // view starts below the strip (and below a top toolbar). `lastReduced` is
  // the strip height the last re-layout already took off (shared by every
  // window of the program); it becomes `statusStrip`.
  void rePositionViews(double statusStrip, const HLVInAppBrowserOptions& options, double& lastReduced);
  // The window's view changed size: every part keeps its margins, as its
  // resizing rules say (web view and bars stretch; bars stay at their edge).
  void resize(const Rect& newBounds, bool toolbarAtTop);
};

std::string describeRect(const Rect& rect);  // "{{x, y}, {width, height}}"

}  // namespace halvane
