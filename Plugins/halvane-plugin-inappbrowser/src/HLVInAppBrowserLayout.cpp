/*
 * Computes the frames of the window's parts from its bounds and options. initial lays the parts
 * out as if the toolbar were shown; showLocationBar and showToolBar then rebuild the web view's
 * frame from bounds, each reading the other bar's visible flag. rePositionViews moves the web view
 * below the status strip, and resize adds the change in size to the stored frames.
 */
#include "HLVInAppBrowserLayout.h"

#include "Platform/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace halvane {

std::vector<IABToolbarItem> toolbarItemsFor(const HLVInAppBrowserOptions& options) {
  using I = IABToolbarItem;
  if (options.hidenavigationbuttons) {
    return options.lefttoright ? std::vector<I>{I::FlexibleSpace, I::Close} : std::vector<I>{I::Close, I::FlexibleSpace};
  }
  return options.lefttoright ? std::vector<I>{I::Back, I::FixedSpace, I::Forward, I::FlexibleSpace, I::Close}
                             : std::vector<I>{I::Close, I::FlexibleSpace, I::Back, I::FixedSpace, I::Forward};
}

// Must agree with toolbarItemsFor: Close comes first unless lefttoright is set, and then last, at
// index 1 of two items or 4 of five.
int closeButtonIndexFor(const HLVInAppBrowserOptions& options) {
  if (!options.lefttoright) return 0;
  return options.hidenavigationbuttons ? 1 : 4;
}

// "#3C88E6" gives 60, 136 and 230, each over 255. Short text is not widened: "#FFF" is 0x000FFF,
// so red 0, green 15, blue 255.
Color colorFromHexString(const std::string& text) {
  std::uint64_t value = 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const int digit = hexDigitValue(text[i]);
    if (digit < 0) break;
    // The cap keeps the 64-bit product from overflowing on long text; once reached it stays, and
    // the colour is white.
    value = std::min<std::uint64_t>(value * 16 + static_cast<unsigned>(digit), 0xFFFFFFFFu);
  }
  return Color{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1};
}

// Both visible flags stay true whatever the options say, so a later call that hides a bar gets
// past its early return. In bounds 600 high with the location bar on, the web view is 535 high.
IABLayout IABLayout::initial(const Rect& bounds, const HLVInAppBrowserOptions& options) {
  IABLayout layout;
  layout.bounds = bounds;
  const bool atBottom = options.toolbarposition != "top";
  layout.webView = bounds;
  layout.webView.height -= options.location ? kIABFooterHeight : kIABToolbarHeight;
  layout.spinner = Rect{layout.webView.x + layout.webView.width / 2, layout.webView.y + layout.webView.height / 2,
                        kIABSpinnerSize, kIABSpinnerSize};
  layout.toolbar = Rect{0, atBottom ? bounds.height - kIABToolbarHeight : 0, bounds.width, kIABToolbarHeight};
  layout.locationBar = Rect{kIABLocationBarInset,
                            atBottom ? bounds.height - kIABFooterHeight : bounds.height - kIABLocationBarHeight,
                            bounds.width - kIABLocationBarInset, kIABLocationBarHeight};
  return layout;
}

void IABLayout::showLocationBar(bool show) {
  if (locationBarVisible == show) return;
  locationBarVisible = show;
  Rect frame{0, 0, bounds.width, bounds.height};
  if (!show) {
    if (toolbarVisible) frame.height -= kIABToolbarHeight;
  } else {
    // Of 600, the web view keeps 535 with the toolbar and 579 without it; the location bar starts
    // at that height.
    frame.height -= toolbarVisible ? kIABFooterHeight : kIABLocationBarHeight;
    locationBar.y = frame.height;
  }
  webView = frame;
}

void IABLayout::showToolBar(bool show, const std::string& position) {
  if (toolbarVisible == show) return;
  toolbarVisible = show;
  Rect frame{0, 0, bounds.width, bounds.height};
  if (!show) {
    if (locationBarVisible) {
      frame.height -= kIABLocationBarHeight;
      locationBar.y = frame.height;
    }
  } else {
    if (locationBarVisible) {
      frame.height -= kIABFooterHeight;
      locationBar.y = frame.height;
    } else {
      frame.height -= kIABToolbarHeight;
    }
    if (position == "top") frame.y += toolbar.height;
  }
  webView = frame;
}

void IABLayout::rePositionViews(double statusStrip, const HLVInAppBrowserOptions& options, double& lastReduced) {
  const float strip = static_cast<float>(statusStrip);
  // Adds back the strip taken last time before taking the new one, so repeating a call changes
  // nothing: 556 with a strip of 24 becomes 532, then 532 - 24 + 24 = 532.
  Rect frame{0, strip, webView.width, webView.height - strip + lastReduced};
  lastReduced = strip;
  if (options.toolbar && options.toolbarposition == "top") {
    frame.y += kIABToolbarHeight;
    toolbar.y = strip;
  }
  webView = frame;
}

void IABLayout::resize(const Rect& newBounds, bool toolbarAtTop) {
  // The differences must be taken before bounds is overwritten.
  const double dw = newBounds.width - bounds.width;
  const double dh = newBounds.height - bounds.height;
  bounds = newBounds;
  // Web view: flexible width and height.
  webView.width += dw;
  webView.height += dh;
  // Toolbar: flexible width; at the bottom also a flexible top margin.
  toolbar.width += dw;
  if (!toolbarAtTop) toolbar.y += dh;
  // Location bar: flexible width, top and right margin; the right margin
  // stays, so the width takes the change.
  locationBar.width += dw;
  locationBar.y += dh;
  // Spinner: flexible margins on every side, so it stays centred.
  spinner.x += dw / 2;
  spinner.y += dh / 2;
}

std::string describeRect(const Rect& rect) {
  // A doubled brace prints as one brace.
  return fmt::format("{{{{{}, {}}}, {{{}, {}}}}}", rect.x, rect.y, rect.width, rect.height);
}

}  // namespace halvane
