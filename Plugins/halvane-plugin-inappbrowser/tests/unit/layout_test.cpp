// The browser window's frames, toolbar items and colours.
#include "HLVInAppBrowserLayout.h"

#include <gtest/gtest.h>

using namespace halvane;

namespace {

void expectRect(const Rect& actual, const Rect& expected) {
  EXPECT_DOUBLE_EQ(actual.x, expected.x);
  EXPECT_DOUBLE_EQ(actual.y, expected.y);
  EXPECT_DOUBLE_EQ(actual.width, expected.width);
  EXPECT_DOUBLE_EQ(actual.height, expected.height);
}

// What the service does on "open": first frames, location bar, toolbar, then
// the re-layout before showing with a strip of S.
IABLayout openedLayout(const char* text, double strip, double& lastReduced, Rect bounds = {0, 0, 390, 844}) {
  const auto options = HLVInAppBrowserOptions::parseOptions(text);
  IABLayout layout = IABLayout::initial(bounds, options);
  layout.showLocationBar(options.location);
  layout.showToolBar(options.toolbar, options.toolbarposition);
  layout.rePositionViews(strip, options, lastReduced);
  return layout;
}

}  // namespace

TEST(InAppBrowserLayout, FramesForLocationToolbarAndPosition) {
  struct Case {
    const char* options;
    double strip;
    Rect webView, toolbar, locationBar;
    bool toolbarVisible, locationBarVisible;
  };
  const Case cases[] = {
      // Defaults: location bar above a bottom toolbar.
      {"", 20, {0, 20, 390, 759}, {0, 800, 390, 44}, {5, 779, 385, 21}, true, true},
      {"", 0, {0, 0, 390, 779}, {0, 800, 390, 44}, {5, 779, 385, 21}, true, true},
      // No location bar: only the toolbar is taken off.
      {"location=no", 20, {0, 20, 390, 780}, {0, 800, 390, 44}, {5, 779, 385, 21}, true, false},
      // Neither: first built 44 short, hiding the toolbar gives the whole view.
      {"location=no,toolbar=no", 20, {0, 20, 390, 824}, {0, 800, 390, 44}, {5, 779, 385, 21}, false, false},
      // No toolbar, location bar at the very bottom.
      {"toolbar=no", 20, {0, 20, 390, 803}, {0, 800, 390, 44}, {5, 823, 385, 21}, false, true},
      // Toolbar on top: at the strip's height, web view 44 below it, the
      // location bar at the bottom of the view.
      {"toolbarposition=top", 20, {0, 64, 390, 759}, {0, 20, 390, 44}, {5, 823, 385, 21}, true, true},
      {"toolbarposition=top,location=no", 0, {0, 44, 390, 800}, {0, 0, 390, 44}, {5, 823, 385, 21}, true, false},
      // "TOP" is not "top".
      {"toolbarposition=TOP", 20, {0, 20, 390, 759}, {0, 800, 390, 44}, {5, 779, 385, 21}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " S=" + std::to_string(c.strip));
    double lastReduced = 0;
    const IABLayout layout = openedLayout(c.options, c.strip, lastReduced);
    expectRect(layout.webView, c.webView);
    expectRect(layout.toolbar, c.toolbar);
    expectRect(layout.locationBar, c.locationBar);
    EXPECT_EQ(layout.toolbarVisible, c.toolbarVisible);
    EXPECT_EQ(layout.locationBarVisible, c.locationBarVisible);
    EXPECT_EQ(lastReduced, c.strip);
  }
}

TEST(InAppBrowserLayout, FirstFramesAndSpinnerAtTheWebViewsCentre) {
  const auto options = HLVInAppBrowserOptions::parseOptions("toolbarposition=top");
  const IABLayout layout = IABLayout::initial({0, 0, 400, 600}, options);
  expectRect(layout.webView, {0, 0, 400, 535});
  expectRect(layout.toolbar, {0, 0, 400, 44});
  expectRect(layout.locationBar, {5, 579, 395, 21});
  expectRect(layout.spinner, {200, 267.5, 20, 20});
}

TEST(InAppBrowserLayout, RepeatedReLayoutsKeepTheHeightAndFollowAChangedStrip) {
  double lastReduced = 0;
  auto options = HLVInAppBrowserOptions::parseOptions("");
  IABLayout layout = openedLayout("", 20, lastReduced);
  for (int i = 0; i < 3; ++i) {
    layout.rePositionViews(20, options, lastReduced);
    expectRect(layout.webView, {0, 20, 390, 759});
  }
  // The strip goes away: the web view takes its place back.
  layout.rePositionViews(0, options, lastReduced);
  expectRect(layout.webView, {0, 0, 390, 779});
  EXPECT_EQ(lastReduced, 0);
  // Closing resets the shared value: a new window starts from nothing taken.
  double fresh = 0;
  IABLayout next = openedLayout("", 20, fresh);
  expectRect(next.webView, {0, 20, 390, 759});
}

TEST(InAppBrowserLayout, ShowingAndHidingBarsAgain) {
  const auto options = HLVInAppBrowserOptions::parseOptions("");
  IABLayout layout = IABLayout::initial({0, 0, 390, 844}, options);
  layout.showLocationBar(true);  // already shown: nothing changes
  expectRect(layout.webView, {0, 0, 390, 779});
  layout.showLocationBar(false);
  expectRect(layout.webView, {0, 0, 390, 800});
  layout.showToolBar(false, "bottom");
  expectRect(layout.webView, {0, 0, 390, 844});
  layout.showLocationBar(true);
  expectRect(layout.webView, {0, 0, 390, 823});
  expectRect(layout.locationBar, {5, 823, 385, 21});
  layout.showToolBar(true, "top");
  expectRect(layout.webView, {0, 44, 390, 779});
  expectRect(layout.locationBar, {5, 779, 385, 21});
  expectRect(layout.toolbar, {0, 800, 390, 44});  // the toolbar keeps its frame
}

TEST(InAppBrowserLayout, AResizeStretchesTheWebViewAndKeepsTheBarsAtTheirEdges) {
  double lastReduced = 0;
  IABLayout layout = openedLayout("", 20, lastReduced);
  layout.resize({0, 0, 500, 900}, false);
  expectRect(layout.webView, {0, 20, 500, 815});
  expectRect(layout.toolbar, {0, 856, 500, 44});
  expectRect(layout.locationBar, {5, 835, 495, 21});
  IABLayout top = openedLayout("toolbarposition=top", 20, lastReduced);
  top.resize({0, 0, 390, 900}, true);
  expectRect(top.toolbar, {0, 20, 390, 44});
  expectRect(top.locationBar, {5, 879, 385, 21});
}

TEST(InAppBrowserLayout, ToolbarItemsAndTheCloseButtonsIndex) {
  using I = IABToolbarItem;
  struct Case {
    const char* options;
    std::vector<I> items;
    int closeIndex;
  };
  const Case cases[] = {
      {"", {I::Close, I::FlexibleSpace, I::Back, I::FixedSpace, I::Forward}, 0},
      {"lefttoright=yes", {I::Back, I::FixedSpace, I::Forward, I::FlexibleSpace, I::Close}, 4},
      {"hidenavigationbuttons=yes", {I::Close, I::FlexibleSpace}, 0},
      {"hidenavigationbuttons=yes,lefttoright=yes", {I::FlexibleSpace, I::Close}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const auto options = HLVInAppBrowserOptions::parseOptions(c.options);
    EXPECT_EQ(toolbarItemsFor(options), c.items);
    EXPECT_EQ(closeButtonIndexFor(options), c.closeIndex);
    EXPECT_EQ(c.items[static_cast<std::size_t>(c.closeIndex)], I::Close);
  }
}

TEST(InAppBrowserLayout, ColoursFromHexText) {
  struct Case {
    const char* text;
    double red, green, blue;
  };
  const Case cases[] = {
      {"#FF0000", 1, 0, 0},
      {"#00ff80", 0, 1, 128 / 255.0},
      {"FF0000", 15 / 255.0, 0, 0},  // the first digit is skipped: F0000
      {"#12G456", 0, 0, 0x12 / 255.0},  // reading stops at G
      {"#", 0, 0, 0},
      {"", 0, 0, 0},
      {"#FFFFFFFFFF", 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Color color = colorFromHexString(c.text);
    EXPECT_DOUBLE_EQ(color.red, c.red);
    EXPECT_DOUBLE_EQ(color.green, c.green);
    EXPECT_DOUBLE_EQ(color.blue, c.blue);
    EXPECT_DOUBLE_EQ(color.alpha, 1);
  }
}

TEST(InAppBrowserLayout, FramesAreDescribedAsNested) {
  EXPECT_EQ(describeRect({0, 20, 390, 759.5}), "{{0, 20}, {390, 759.5}}");
}
