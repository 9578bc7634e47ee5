// The WebKitGTK web view's scroll view stand-ins (insets, offset, scroll to
// top), removing website data by date, and a load's time-out, in a real web
// view under a display.
#include "Platform/gtk/GObjectPtr.h"
#include "Platform/gtk/GtkWebView.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <cmath>
#include <ctime>
#include <optional>

#include "GtkTestSupport.h"

namespace halvane::gtk {
namespace {

using testing::spinUntil;

// Keeps a running count and every failure, not just a flag, so tests can wait for the next load
// and notice a failure reported twice.
struct LoadEvents : WebViewNavigationDelegate {
  int finished = 0;
  std::vector<WebError> provisionalFailures;
  void didFinishNavigation(WebView&) override { ++finished; }
  void didFailProvisionalNavigation(WebView&, const WebError& error) override { provisionalFailures.push_back(error); }
};

class GtkWebViewPlatformTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gtk_init(); }
  void SetUp() override {
    view_ = GtkWebViewFactory().createWebView(Rect{0, 0, 400, 300}, WebViewConfiguration{});
    view_->setNavigationDelegate(&events_);
    window_ = testing::showInWindow(*view_, 400, 300);
  }
  void TearDown() override {
    testing::takeDownWindow(window_);
    view_.reset();
  }
  void load(const std::string& html, const std::string& base = "http://example.test/") {
    // Comparing with the count from before lets a test load several times without taking an
    // earlier finish for this one.
    const int before = events_.finished;
    view_->loadHTMLString(html, base);
    ASSERT_TRUE(spinUntil([&] { return events_.finished > before; }));
  }
  Json eval(const std::string& script) {
    std::optional<ScriptResult> result;
    view_->evaluateJavaScript(script, [&](ScriptResult r) { result = std::move(r); });
    EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
    // After a time-out this gives a null Json, but the failed expectation above has already marked
    // the test.
    return result ? result->value : Json();
  }
  std::optional<ScrollOffset> offset() {
    // A separate flag is needed because an empty offset is itself a possible answer.
    bool answered = false;
    std::optional<ScrollOffset> seen;
    view_->getScrollOffset([&](std::optional<ScrollOffset> o) {
      seen = o;
      answered = true;
    });
    EXPECT_TRUE(spinUntil([&] { return answered; }));
    return seen;
  }
  // Waits until the page reports `expected` for `script`.
  bool pageSays(const std::string& script, const Json& expected) {
    // Asks again until the value matches, since changes made from the native side reach the page
    // some time later.
    return spinUntil([&] { return eval(script) == expected; }, 5000);
  }

  LoadEvents events_;
  std::unique_ptr<WebView> view_;
  GtkWidget* window_ = nullptr;
};

TEST_F(GtkWebViewPlatformTest, ScrollOffsetIsReadAndSetAndScrollToTopReturnsThere) {
  // Larger than the 400 by 300 view in both directions, so both axes can scroll to the offsets set
  // below.
  load(R"(<body style="margin:0"><div style="width:2000px;height:5000px"></div></body>)");
  EXPECT_EQ(offset(), (ScrollOffset{0, 0}));
  view_->setScrollOffset(ScrollOffset{30, 700}, false);
  ASSERT_TRUE(pageSays("window.scrollY", 700));
  EXPECT_EQ(offset(), (ScrollOffset{30, 700}));
  // A page script cannot fake what the offset reads.
  eval("Object.defineProperty(window, 'scrollY', { get: () => 1 }); 0");
  EXPECT_EQ(offset(), (ScrollOffset{30, 700}));
  view_->scrollToTop(false);
  // Only the vertical offset returns to 0, the 30 sideways stays. It polls offset() because the
  // page's own scrollY now says 1.
  ASSERT_TRUE(spinUntil([&] { return offset() == ScrollOffset{30, 0}; }, 5000));
}

TEST_F(GtkWebViewPlatformTest, ScrollInsetsMoveTheContentInAndComeOff) {
  load(R"(<body style="margin:0"><div id="c" style="height:100px"></div></body>)");
  // The result is compared as text, top before left, so [40,12] means 40 down and 12 to the right.
  const std::string where = "JSON.stringify([c.getBoundingClientRect().top, c.getBoundingClientRect().left])";
  ASSERT_TRUE(pageSays(where, "[0,0]"));
  view_->setScrollInsets(EdgeInsets{40, 12, 0, 0});
  // The getter must give the new insets at once, while the page is allowed time to follow.
  EXPECT_EQ(view_->scrollInsets(), (EdgeInsets{40, 12, 0, 0}));
  EXPECT_TRUE(pageSays(where, "[40,12]"));
  // Kept across loads.
  load(R"(<body style="margin:0"><div id="c" style="height:100px"></div></body>)");
  EXPECT_TRUE(pageSays(where, "[40,12]"));
  view_->setScrollInsets(EdgeInsets{});
  EXPECT_TRUE(pageSays(where, "[0,0]"));
}

TEST_F(GtkWebViewPlatformTest, WebsiteDataSinceADateToComeIsKeptAndSinceAnHourAgoRemoved) {
  const std::string page = R"(<body>storage</body>)";
  load(page);
  // Stored under the origin of load()'s default base, so the later loads with that same base look
  // into the same storage.
  eval("localStorage.setItem('kept', 'yes'); 0");
  ASSERT_TRUE(pageSays("localStorage.getItem('kept')", "yes"));
  const double now = static_cast<double>(std::time(nullptr));

  bool done = false;
  // The cut-off is an hour ahead, so the item written just now counts as older and survives. The
  // second call moves it an hour back, and the same item falls after it.
  view_->removeWebsiteDataModifiedSince(now + 3600, [&] { done = true; });
  ASSERT_TRUE(spinUntil([&] { return done; }));
  load(page);
  EXPECT_EQ(eval("localStorage.getItem('kept')"), "yes");

  done = false;
  view_->removeWebsiteDataModifiedSince(now - 3600, [&] { done = true; });
  ASSERT_TRUE(spinUntil([&] { return done; }));
  load(page);
  EXPECT_EQ(eval("localStorage.getItem('kept')"), nullptr);
}

TEST_F(GtkWebViewPlatformTest, ARequestThatGetsNoAnswerFailsWithATimeOut) {
  // A listening socket that never accepts: the kernel completes the
  // connection and nothing ever answers.
  GErrorPtr error;
  auto service = adopt(g_socket_service_new());
  const guint16 port = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(service.get()), nullptr, error.out());
  ASSERT_NE(port, 0) << (error ? error->message : "");
  // Stopping the service ends the accepting but leaves the socket listening, which is why the port
  // is added first.
  g_socket_service_stop(service.get());
  URLRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/never";
  request.timeoutInterval = 0.5;
  const gint64 started = g_get_monotonic_time();
  view_->loadRequest(request);
  ASSERT_TRUE(spinUntil([&] { return !events_.provisionalFailures.empty(); }, 8000));
  const double seconds = double(g_get_monotonic_time() - started) / G_USEC_PER_SEC;
  // Allows 50 ms of timer slack below the 0.5 s asked for. The wait above sets the upper limit.
  EXPECT_GE(seconds, 0.45);
  EXPECT_EQ(events_.provisionalFailures.size(), 1u);
  EXPECT_EQ(events_.provisionalFailures[0].code, -1001);
  EXPECT_EQ(events_.provisionalFailures[0].description, "The request timed out.");
  EXPECT_FALSE(events_.provisionalFailures[0].interrupted);
  // The condition never holds, so this just runs the main loop for its whole limit to let late
  // events arrive.
  spinUntil([] { return false; }, 300);  // the stopped load reports nothing more
  EXPECT_EQ(events_.provisionalFailures.size(), 1u);
  EXPECT_EQ(events_.finished, 0);
}

TEST_F(GtkWebViewPlatformTest, APopUpWhoseWindowIsClosedFromOutsideIsReleased) {
  struct Keeper : WebViewUIDelegate {
    std::unique_ptr<WebView> popup;
    int closes = 0;
    void webViewDidClose(WebView& closed) override {
      ++closes;
      // Destroys the view from inside its own callback, so neither the reference nor the native
      // pointer may be used afterwards.
      if (popup.get() == &closed) popup.reset();
    }
  } keeper;
  WebViewConfiguration configuration;
  configuration.relatedView = view_.get();
  keeper.popup = GtkWebViewFactory().createWebView(Rect{}, configuration);
  keeper.popup->setUIDelegate(&keeper);
  auto* native = static_cast<WebKitWebView*>(keeper.popup->nativeHandle());
  // No page opened this pop-up, so the signal is sent by hand. Its handler must put the view into
  // a window, which the root check below confirms.
  g_signal_emit_by_name(native, "ready-to-show");
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(native));
  ASSERT_TRUE(root != nullptr && GTK_IS_WINDOW(root));
  // What the window manager's close button does.
  gtk_window_close(GTK_WINDOW(root));
  // Read without running the main loop: the close has to reach the delegate before
  // gtk_window_close returns.
  EXPECT_EQ(keeper.closes, 1);
  EXPECT_EQ(keeper.popup, nullptr);
}

}  // namespace
}  // namespace halvane::gtk
