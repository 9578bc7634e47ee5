// The device chrome's GTK widgets in a real window under a display: the
// layers' stacking, the strip's and the keyboard panel's geometry, and the
// accessory bar's buttons moving focus between a real page's fields and
// ending editing.
#include "Platform/NotificationCenter.h"
#include "Platform/gtk/GlibMainDispatcher.h"
#include "Platform/gtk/GtkDeviceChrome.h"
#include "Platform/gtk/GtkHostWindow.h"
#include "Platform/gtk/GtkWebView.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "GtkTestSupport.h"

namespace halvane::gtk {
namespace {

using testing::spinUntil;

// Checks the device chrome by changing it in a real 390 by 844 window and reading back where its
// widgets ended up. Each test builds a DeviceChromeWindow, which owns the window and the chrome
// and records the observer's calls as strings in events. After a change a test calls settle,
// because layout happens in later turns of the main loop, and then compares bounds relative to the
// window. Widgets are found by a depth-first search for a CSS class, root included, with null when
// none has it. The last test also loads a page and drives its focus through the accessory bar.
GtkWidget* findByClass(GtkWidget* root, const char* cssClass) {
  if (gtk_widget_has_css_class(root, cssClass)) return root;
  for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* found = findByClass(child, cssClass)) return found;
  }
  return nullptr;
}

// The buttons under `root`, in order.
std::vector<GtkWidget*> buttonsIn(GtkWidget* root) {
  // Looks at direct children only; a button wrapped in another container would not be found.
  // Sibling order is what lets the tests index the result.
  std::vector<GtkWidget*> found;
  for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_BUTTON(child)) found.push_back(child);
  }
  return found;
}

// An unmapped widget, or one whose bounds can't be computed, gives -1 in all four fields. No
// rectangle expected below has such values, so a hidden widget fails the comparison.
Rect boundsIn(GtkWidget* widget, GtkWidget* root) {
  graphene_rect_t r;
  if (!gtk_widget_get_mapped(widget) || !gtk_widget_compute_bounds(widget, root, &r)) return Rect{-1, -1, -1, -1};
  return Rect{r.origin.x, r.origin.y, r.size.width, r.size.height};
}

::testing::AssertionResult sameRect(const Rect& a, const Rect& b) {
  // Exact comparison is fine for these floating-point bounds because the expected values are whole
  // numbers. The failure text shows both rectangles, the measured one first.
  if (a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "{" << a.x << ", " << a.y << ", " << a.width << ", " << a.height
                                       << "} is not {" << b.x << ", " << b.y << ", " << b.width << ", " << b.height
                                       << "}";
}

// Holds one window with its chrome for the length of a test. The observer's lambdas capture this
// object, so it has to stay where it was built.
class DeviceChromeWindow {
 public:
  explicit DeviceChromeWindow(DeviceProfile profile) : window_(nullptr, 390, 844, center_) {
    chrome_ = std::make_shared<GtkDeviceChrome>(window_, std::move(profile), dispatcher_);
    // Subscribes before the window is presented, so events also holds anything reported while it
    // opens. Heights are cut to whole numbers, which gives entries such as "show 291".
    subscription_ = chrome_->subscribe(DeviceChrome::Observer{
        [this](double height) { events.push_back("show " + std::to_string(static_cast<int>(height))); },
        [this] { events.push_back("hide"); }, [this] { events.push_back("tap"); }, nullptr});
    window_.present();
    // Presenting a window doesn't size it at once; the bounds mean nothing until it is mapped and
    // 390 wide. The result isn't checked here, so a time-out shows up in the test's own
    // expectations.
    spinUntil([&] { return gtk_widget_get_mapped(root()) && gtk_widget_get_width(root()) == 390; });
  }
  ~DeviceChromeWindow() {
    // Ends the subscription first, then releases the chrome while the window and dispatcher it was
    // built with still exist.
    subscription_.reset();
    chrome_.reset();
  }

  GtkDeviceChrome& chrome() { return *chrome_; }
  GtkHostWindow& window() { return window_; }
  GtkWidget* root() const { return window_.window(); }
  GtkWidget* byClass(const char* cssClass) const { return findByClass(root(), cssClass); }
  // Draws the frames the changes need.
  void settle() {
    // Runs the main loop for three timers of 50 ms each, about 150 ms in all, so that layout
    // queued by one frame can be carried out in a following one.
    for (int i = 0; i < 3; ++i) {
      bool drawn = false;
      g_timeout_add_once(50, [](gpointer flag) { *static_cast<bool*>(flag) = true; }, &drawn);
      spinUntil([&] { return drawn; });
    }
  }

  std::vector<std::string> events;

 private:
  // Members are built in this order: the window takes center_, and the chrome takes the window and
  // the dispatcher, so both must be declared ahead of it.
  NotificationCenter center_;
  GlibMainDispatcher dispatcher_;
  GtkHostWindow window_;
  std::shared_ptr<GtkDeviceChrome> chrome_;
  DeviceChrome::Subscription subscription_;
};

class GtkDeviceChromeTest : public ::testing::Test {
 protected:
  // GTK must be initialised before the first widget is made; once for the whole suite is enough.
  static void SetUpTestSuite() { gtk_init(); }
};

TEST_F(GtkDeviceChromeTest, LayersStackBottomUpAndEachIsAnOverlay) {
  DeviceChromeWindow w(DeviceProfile::phone());
  auto layer = [&](DeviceChrome::Layer l) { return static_cast<GtkWidget*>(w.chrome().layerHandle(l)); };
  using L = DeviceChrome::Layer;
  // Each layer's main child is the one below it; the top one is the window's child.
  EXPECT_EQ(gtk_window_get_child(GTK_WINDOW(w.root())), layer(L::StatusBar));
  EXPECT_EQ(gtk_overlay_get_child(GTK_OVERLAY(layer(L::StatusBar))), layer(L::Keyboard));
  EXPECT_EQ(gtk_overlay_get_child(GTK_OVERLAY(layer(L::Keyboard))), layer(L::Toasts));
  EXPECT_EQ(gtk_overlay_get_child(GTK_OVERLAY(layer(L::Toasts))), layer(L::Browser));
  EXPECT_EQ(gtk_overlay_get_child(GTK_OVERLAY(layer(L::Browser))), layer(L::WebView));
  // The strip and the panel are overlays of their own layers.
  EXPECT_EQ(gtk_widget_get_parent(w.byClass("halvane-status-strip")), layer(L::StatusBar));
  EXPECT_EQ(gtk_widget_get_parent(w.byClass("halvane-keyboard")), layer(L::Keyboard));
  // Every layer covers the whole content area.
  for (L l : {L::Browser, L::Toasts, L::Keyboard, L::StatusBar}) {
    // The WebView layer is left out because on a phone the page starts below the strip, not at the
    // top.
    EXPECT_TRUE(sameRect(boundsIn(layer(l), w.root()), Rect{0, 0, 390, 844}));
  }
}

TEST_F(GtkDeviceChromeTest, PhoneStripAndPageGeometry) {
  DeviceChromeWindow w(DeviceProfile::phone());
  GtkWidget* strip = w.byClass("halvane-status-strip");
  ASSERT_TRUE(strip);
  GtkWidget* page = static_cast<GtkWidget*>(w.chrome().layerHandle(DeviceChrome::Layer::WebView));
  w.settle();
  EXPECT_TRUE(sameRect(boundsIn(strip, w.root()), Rect{0, 0, 390, 20}));
  // Without a plugin saying otherwise the page lies below the strip.
  EXPECT_TRUE(sameRect(boundsIn(page, w.root()), Rect{0, 20, 390, 824}));

  // A taller strip (an in-call bar), a page under it, a hidden strip.
  w.chrome().setStatusBarHeight(40);
  // The top is set to 0 explicitly, so the page takes the full 844 and the 40 high strip lies over
  // it.
  w.chrome().setWebViewTop(0);
  w.settle();
  EXPECT_TRUE(sameRect(boundsIn(strip, w.root()), Rect{0, 0, 390, 40}));
  EXPECT_TRUE(sameRect(boundsIn(page, w.root()), Rect{0, 0, 390, 844}));
  w.chrome().setStatusBarHidden(true);
  w.settle();
  // Hiding unmaps the strip without replacing it, so the same pointer is good for the check after
  // it is shown again.
  EXPECT_FALSE(gtk_widget_get_mapped(strip));
  w.chrome().setStatusBarHidden(false);
  w.settle();
  EXPECT_TRUE(gtk_widget_get_mapped(strip));

  // A click on the strip is a tap.
  w.events.clear();
  // The observer has to be called before this returns, since no main loop runs ahead of the check.
  w.chrome().tapStatusBar();
  EXPECT_EQ(w.events, std::vector<std::string>{"tap"});
}

TEST_F(GtkDeviceChromeTest, PanelIs291HighAnd335WithTheAccessoryBar) {
  DeviceChromeWindow w(DeviceProfile::phone());
  GtkWidget* panel = w.byClass("halvane-keyboard");
  GtkWidget* bar = w.byClass("halvane-keyboard-accessory");
  ASSERT_TRUE(panel && bar);
  w.chrome().setAccessoryBarShown(false);
  w.settle();
  EXPECT_FALSE(gtk_widget_get_mapped(panel));

  w.chrome().showKeyboard();
  w.settle();
  // The panel is anchored to the bottom edge: with a height of 291 its top is at 844 - 291 = 553.
  EXPECT_TRUE(sameRect(boundsIn(panel, w.root()), Rect{0, 844 - 291, 390, 291}));
  EXPECT_FALSE(gtk_widget_get_mapped(bar));

  w.chrome().setAccessoryBarShown(true);
  w.settle();
  // The bar adds 44 on top of the 291, so the panel grows upwards to 335 and its top moves from
  // 553 to 509.
  EXPECT_TRUE(sameRect(boundsIn(panel, w.root()), Rect{0, 844 - 335, 390, 335}));
  EXPECT_TRUE(sameRect(boundsIn(bar, w.root()), Rect{0, 844 - 335, 390, 44}));
  // ‹ and › at the left, Done at the right end, all inside the bar.
  const auto buttons = buttonsIn(bar);
  // An assertion, not an expectation, because the lines below index all three buttons.
  ASSERT_EQ(buttons.size(), 3u);
  std::vector<std::string> labels;
  for (GtkWidget* button : buttons) labels.push_back(gtk_button_get_label(GTK_BUTTON(button)));
  EXPECT_EQ(labels, (std::vector<std::string>{"‹", "›", "Done"}));
  const Rect previous = boundsIn(buttons[0], w.root()), next = boundsIn(buttons[1], w.root()),
             done = boundsIn(buttons[2], w.root());
  EXPECT_EQ(previous.x, 0);
  // The added 1 lets the two buttons touch: next.x may equal the right edge of the previous
  // button.
  EXPECT_LT(previous.x + previous.width, next.x + 1);
  EXPECT_EQ(done.x + done.width, 390);
  EXPECT_GT(done.x, next.x + next.width);
  for (const Rect& r : {previous, next, done}) {
    EXPECT_GE(r.y, 844 - 335);
    EXPECT_LE(r.y + r.height, 844 - 335 + 44);
  }
  // None of them takes keyboard focus from the page.
  for (GtkWidget* button : buttons) EXPECT_FALSE(gtk_widget_get_focusable(button));

  // A key area of another height, then hidden.
  w.chrome().showKeyboard(200);
  w.settle();
  // The argument is the height of the key area alone; with the bar still shown the panel is 200 +
  // 44 = 244 high.
  EXPECT_TRUE(sameRect(boundsIn(panel, w.root()), Rect{0, 844 - 244, 390, 244}));
  w.chrome().hideKeyboard();
  w.settle();
  EXPECT_FALSE(gtk_widget_get_mapped(panel));
  // Showing the bar while the panel is open reports the new height as another show. Turning it off
  // at the start, with the panel closed, reported nothing.
  EXPECT_EQ(w.events, (std::vector<std::string>{"show 291", "show 335", "show 244", "hide"}));
}

TEST_F(GtkDeviceChromeTest, DesktopHasNeitherStripNorPanelButTheLayers) {
  DeviceChromeWindow w(DeviceProfile::desktop());
  // Null from the tree search means the widget isn't in the window at all, which is more than
  // being hidden.
  EXPECT_EQ(w.byClass("halvane-status-strip"), nullptr);
  EXPECT_EQ(w.byClass("halvane-keyboard"), nullptr);
  EXPECT_TRUE(GTK_IS_OVERLAY(static_cast<GtkWidget*>(w.chrome().layerHandle(DeviceChrome::Layer::Browser))));
  EXPECT_TRUE(GTK_IS_OVERLAY(static_cast<GtkWidget*>(w.chrome().layerHandle(DeviceChrome::Layer::Toasts))));
  w.settle();
  GtkWidget* page = static_cast<GtkWidget*>(w.chrome().layerHandle(DeviceChrome::Layer::WebView));
  // With no strip to make room for, the page fills the window from y 0.
  EXPECT_TRUE(sameRect(boundsIn(page, w.root()), Rect{0, 0, 390, 844}));
}

TEST_F(GtkDeviceChromeTest, AccessoryButtonsMoveFocusBetweenFieldsAndDoneEndsEditing) {
  DeviceChromeWindow w(DeviceProfile::phone());
  WebViewConfiguration configuration;
  auto view = GtkWebViewFactory().createWebView(Rect{0, 0, 390, 824}, configuration);
  w.window().setWebView(view.get());
  int finished = 0;
  // Allows each navigation and counts the finished ones, which is how the test knows the fields
  // exist before it touches them.
  struct Loaded : WebViewNavigationDelegate {
    int* count;
    explicit Loaded(int* c) : count(c) {}
    void decidePolicyForNavigationAction(WebView&, const NavigationAction&, DecisionHandler d) override {
      d(NavigationPolicy::Allow);
    }
    void didFinishNavigation(WebView&) override { ++*count; }
  } loaded(&finished);
  view->setNavigationDelegate(&loaded);
  // The paragraph can't take focus, so stepping forward from a must skip it and land on b.
  view->loadHTMLString(
      "<input id=a><p>text</p><input id=b><textarea id=c></textarea>", std::string("http://127.0.0.1/"));
  ASSERT_TRUE(spinUntil([&] { return finished > 0; }));

  // The script's answer arrives through the main loop, so this spins until it does. It gives the
  // focused element's id, or its tag name when it has none, and "?" if the result is no string.
  auto active = [&] {
    std::string id = "?";
    bool done = false;
    view->evaluateJavaScript("document.activeElement.id || document.activeElement.tagName",
                             [&](const ScriptResult& result) {
                               if (result.value.is_string()) id = result.value.get<std::string>();
                               done = true;
                             });
    spinUntil([&] { return done; });
    return id;
  };
  // Focus changes in the page some time after a click, so this polls. It returns a fresh reading,
  // not a flag, so that a failed expectation prints what actually has focus.
  auto waitActive = [&](const std::string& id) {
    spinUntil([&] { return active() == id; }, 5000);
    return active();
  };

  GtkWidget* bar = w.byClass("halvane-keyboard-accessory");
  ASSERT_TRUE(bar);
  const auto buttons = buttonsIn(bar);
  ASSERT_EQ(buttons.size(), 3u);
  // Script focus opens the keyboard with the toolkit engine's flag.
  w.chrome().setScriptFocusOpensKeyboard(true);
  w.chrome().setAccessoryBarShown(true);
  gtk_widget_grab_focus(GTK_WIDGET(view->nativeHandle()));
  view->evaluateJavaScript("document.getElementById('a').focus()", [](const ScriptResult&) {});
  ASSERT_TRUE(spinUntil([&] { return w.chrome().keyboardVisible(); }));
  // The bar was turned on before the keyboard opened, so there is one show, already at the full
  // 335.
  EXPECT_EQ(w.events, std::vector<std::string>{"show 335"});

  g_signal_emit_by_name(buttons[1], "clicked");  // ›
  EXPECT_EQ(waitActive("b"), "b");
  g_signal_emit_by_name(buttons[1], "clicked");
  EXPECT_EQ(waitActive("c"), "c");
  g_signal_emit_by_name(buttons[0], "clicked");  // ‹
  EXPECT_EQ(waitActive("b"), "b");
  // Moving between fields keeps the keyboard open.
  w.settle();
  // The settle before this gives a late hide or a second show time to arrive, so the unchanged
  // list means the keyboard stayed open throughout.
  EXPECT_TRUE(w.chrome().keyboardVisible());
  EXPECT_EQ(w.events, std::vector<std::string>{"show 335"});

  g_signal_emit_by_name(buttons[2], "clicked");  // Done
  // With no field focused, activeElement is the body, which has no id here, so its tag name is
  // read.
  EXPECT_EQ(waitActive("BODY"), "BODY");
  ASSERT_TRUE(spinUntil([&] { return !w.chrome().keyboardVisible(); }));
  EXPECT_EQ(w.events, (std::vector<std::string>{"show 335", "hide"}));

  // Locals go in reverse order, loaded before view and view before w. The delegate is therefore
  // cleared while loaded exists, and the view leaves the window before it is destroyed.
  view->setNavigationDelegate(nullptr);
  w.window().removeWebView();
}

}  // namespace
}  // namespace halvane::gtk
