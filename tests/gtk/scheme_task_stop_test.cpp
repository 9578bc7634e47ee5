// Custom-scheme requests on WebKitGTK: the handler hears when the web view
// abandons a request it has not answered, and a finished one is never
// reported as stopped. Also the long-press suppressor's controller.
#include "Platform/gtk/GtkURLSchemeTask.h"
#include "Platform/gtk/GtkWebView.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <functional>
#include <thread>

#include "GtkTestSupport.h"

namespace halvane::gtk {
namespace {

using testing::spinUntil;

// Answers "/" with a page, "/quick" at once, and keeps "/slow" requests
// unanswered.
struct HoldingHandler : URLSchemeHandler {
  // Read when the request for the page arrives, so each test fills it before calling loadRequest.
  std::string page;
  // Holding the shared pointer keeps an unanswered task alive, so a test can answer it later or
  // compare it with a stopped one.
  std::vector<std::shared_ptr<URLSchemeTask>> held;
  std::vector<std::shared_ptr<URLSchemeTask>> answered;
  std::vector<std::shared_ptr<URLSchemeTask>> stopped;

  void startURLSchemeTask(WebView&, std::shared_ptr<URLSchemeTask> task) override {
    // Matches part of the URL, so "/slow", "/slow/1" and "/slow/2" are all held.
    if (task->url().find("/slow") != std::string::npos) {
      held.push_back(task);
      return;
    }
    const bool isPage = task->url().find("/quick") == std::string::npos;
    // The response comes first, then the data, then the finish. The page needs "text/html" for its
    // script to run; "/quick" is served as plain text.
    task->didReceiveResponse(200, {{"Content-Type", isPage ? "text/html" : "text/plain"}}, std::nullopt);
    task->didReceiveData(isPage ? page : "quick");
    task->didFinish();
    answered.push_back(task);
  }
  void stopURLSchemeTask(WebView&, std::shared_ptr<URLSchemeTask> task) override { stopped.push_back(task); }
};

struct Titles : WebViewNavigationDelegate {
  int finished = 0;
  void didFinishNavigation(WebView&) override { ++finished; }
};

class SchemeTaskStopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gtk_init(); }
  void SetUp() override {
    handler_ = std::make_shared<HoldingHandler>();
    WebViewConfiguration configuration;
    // The scheme is registered through the configuration, so it is known before the view's first
    // request. The fixture shares ownership of the handler to read its lists.
    configuration.schemeHandlers.emplace_back("halvstop", handler_);
    view_ = GtkWebViewFactory().createWebView(Rect{0, 0, 400, 300}, configuration);
    view_->setNavigationDelegate(&delegate_);
    window_ = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window_), GTK_WIDGET(static_cast<WebKitWebView*>(view_->nativeHandle())));
    gtk_window_present(GTK_WINDOW(window_));
  }
  void TearDown() override {
    // Takes the web view out of the window first, so that the view is released by its owner and
    // not along with the window.
    gtk_window_set_child(GTK_WINDOW(window_), nullptr);
    view_.reset();
    gtk_window_destroy(GTK_WINDOW(window_));
  }

  std::shared_ptr<HoldingHandler> handler_;
  Titles delegate_;
  std::unique_ptr<WebView> view_;
  GtkWidget* window_ = nullptr;
};

TEST_F(SchemeTaskStopTest, AnAbortedFetchStopsItsTaskAndOnlyThatOne) {
  handler_->page = R"(<script>
    const controller = new AbortController();
    fetch('/quick').then((r) => r.text()).then((t) => { document.title = t; });
    fetch('/slow', { signal: controller.signal }).catch(() => {});
    window.abortSlow = () => controller.abort();
  </script>)";
  view_->loadRequest(URLRequest{"halvstop://host/"});
  // All three conditions are needed before the abort: the page has finished, "/slow" is pending in
  // the handler, and the title shows that "/quick" was delivered in full.
  ASSERT_TRUE(spinUntil([&] { return delegate_.finished > 0 && handler_->held.size() == 1 && view_->title() == "quick"; }));
  EXPECT_FALSE(handler_->held[0]->isStopped());

  view_->evaluateJavaScript("abortSlow()", nullptr);
  ASSERT_TRUE(spinUntil([&] { return handler_->stopped.size() == 1; }));
  // Compares shared pointers, so the handler must be told about the very task object it was given
  // at the start.
  EXPECT_EQ(handler_->stopped[0], handler_->held[0]);
  EXPECT_TRUE(handler_->held[0]->isStopped());
  // Answering a stopped task does nothing (and does not crash).
  handler_->held[0]->didReceiveResponse(200, {}, std::nullopt);
  handler_->held[0]->didFinish();

  // Finished tasks (the page, "/quick") are never reported as stopped.
  spinUntil([] { return false; }, 300);
  EXPECT_EQ(handler_->stopped.size(), 1u);
  for (const auto& task : handler_->answered) EXPECT_FALSE(task->isStopped());
}

TEST_F(SchemeTaskStopTest, LeavingThePageStopsItsPendingRequests) {
  handler_->page = R"(<script>fetch('/slow/1').catch(() => {}); fetch('/slow/2').catch(() => {});</script>)";
  view_->loadRequest(URLRequest{"halvstop://host/"});
  // Both requests must have reached the handler before the page is left, or there would be fewer
  // than two tasks to stop.
  ASSERT_TRUE(spinUntil([&] { return handler_->held.size() == 2; }));
  view_->loadHTMLString("<p>elsewhere</p>", std::string("http://example.test/"));
  ASSERT_TRUE(spinUntil([&] { return handler_->stopped.size() == 2; }));
  for (const auto& task : handler_->held) EXPECT_TRUE(task->isStopped());
}

// A plugin answers on the main thread but its pool job may hold the task last:
// the task (WebKit objects inside) is then destroyed on the main loop.
TEST_F(SchemeTaskStopTest, ATaskReleasedLastOnAnotherThreadIsDestroyedOnTheMainLoop) {
  handler_->page = R"(<script>fetch('/slow').then((r) => r.text()).then((t) => { document.title = t; });</script>)";
  view_->loadRequest(URLRequest{"halvstop://host/"});
  ASSERT_TRUE(spinUntil([&] { return handler_->held.size() == 1; }));
  // Moves the handler's reference out and then drops the emptied slot. Held tasks never enter the
  // answered list, so the handler keeps no other reference.
  std::shared_ptr<URLSchemeTask> task = std::move(handler_->held[0]);
  handler_->held.clear();
  task->didReceiveResponse(200, {{"Content-Type", "text/plain"}}, std::nullopt);
  task->didReceiveData("late");
  task->didFinish();
  // The title changes once the page has read the whole body, so the request is complete before
  // tasks are counted.
  ASSERT_TRUE(spinUntil([&] { return view_->title() == "late"; }));

  const int live = GtkURLSchemeTask::liveTasks();
  // The closure takes over the test's reference and drops it on the worker. Joining makes sure
  // this has happened before the count is read.
  std::thread([held = std::move(task)]() mutable { held.reset(); }).join();
  // The main loop has not run since the release, so the count must still be unchanged; spinning it
  // below lets the destruction happen. With 2 live tasks, it stays 2 here and then falls to 1.
  EXPECT_EQ(GtkURLSchemeTask::liveTasks(), live) << "not destroyed on the worker";
  EXPECT_TRUE(spinUntil([&] { return GtkURLSchemeTask::liveTasks() == live - 1; }));
}

TEST_F(SchemeTaskStopTest, TheLongPressSuppressorIsACaptureGestureWithThePressTime) {
  auto& gtkView = static_cast<GtkWebView&>(*view_);
  // Reads as empty until a suppressor is installed; a press time of 0 is refused.
  EXPECT_FALSE(gtkView.longPressSuppressorSeconds());
  EXPECT_FALSE(view_->installLongPressSuppressor(0));
  ASSERT_TRUE(view_->installLongPressSuppressor(0.45));
  ASSERT_TRUE(view_->installLongPressSuppressor(0.15));  // a second call changes the time only
  EXPECT_EQ(gtkView.longPressSuppressorSeconds(), 0.15);
  GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(static_cast<WebKitWebView*>(view_->nativeHandle())));
  int found = 0;
  for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
    // The list model hands out a new reference for each item, which is why every pass ends with an
    // unref.
    auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
    // Controllers without a name return null here, so the pointer is tested before it becomes a
    // string.
    const char* name = gtk_event_controller_get_name(controller);
    if (name && std::string(name) == "halvane-long-press-suppressor") {
      ++found;
      // In the capture phase the gesture sees a press on its way down to the target, ahead of
      // handlers in the later phases.
      EXPECT_EQ(gtk_event_controller_get_propagation_phase(controller), GTK_PHASE_CAPTURE);
    }
    g_object_unref(controller);
  }
  g_object_unref(controllers);
  // Exactly one match shows that the second install reused the first controller instead of adding
  // another.
  EXPECT_EQ(found, 1);
}

}  // namespace
}  // namespace halvane::gtk
