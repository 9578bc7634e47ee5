// The WebKitGTK web view platform, in a real web view under a display.
#include "Platform/gtk/GtkWebView.h"
#include "Platform/gtk/GObjectPtr.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <functional>

#include "GtkTestSupport.h"

namespace halvane::gtk {
namespace {

using testing::spinUntil;

// One object plays all three roles, and the fixture registers it three times with the view. Its
// callbacks append to vectors or raise a counter, so a test starts something in the page, spins
// the main loop until the record changes, and then inspects what was recorded.
struct RecordingDelegate : WebViewNavigationDelegate, WebViewUIDelegate, ScriptMessageHandler {
  std::vector<ScriptMessage> messages;
  std::vector<std::string> events;
  std::vector<NavigationAction> actions;
  // Allows everything by default so that plain loads go through; a test that wants to block
  // something replaces it after its first load.
  std::function<NavigationPolicy(const NavigationAction&)> policy = [](const NavigationAction&) {
    return NavigationPolicy::Allow;
  };
  // Both dialog callbacks start empty, and calling an empty std::function throws, so a test must
  // set them before its page calls confirm() or prompt().
  std::function<void(const std::string&, Once<bool>)> onConfirm;
  std::function<void(const std::string&, Once<std::optional<std::string>>)> onPrompt;
  int finished = 0;

  void didReceiveScriptMessage(WebView&, const ScriptMessage& m) override { messages.push_back(m); }
  void decidePolicyForNavigationAction(WebView&, const NavigationAction& a, DecisionHandler d) override {
    // Recorded before the policy is asked, so a cancelled navigation shows up in the list as well.
    actions.push_back(a);
    d(policy(a));
  }
  void didStartProvisionalNavigation(WebView&) override { events.push_back("start"); }
  void didFinishNavigation(WebView&) override {
    events.push_back("finish");
    ++finished;
  }
  void didFailProvisionalNavigation(WebView&, const WebError&) override { events.push_back("fail-provisional"); }
  void didFailNavigation(WebView&, const WebError&) override { events.push_back("fail"); }
  void runJavaScriptAlert(WebView&, const std::string& message, std::function<void()> done) override {
    events.push_back("alert:" + message);
    // The page's alert() blocks its script until the dialog is answered, so it is answered at
    // once.
    done();
  }
  void runJavaScriptConfirm(WebView&, const std::string& message, Once<bool> answer) override {
    onConfirm(message, std::move(answer));
  }
  void runJavaScriptTextInput(WebView&, const std::string& message, const std::string&,
                              Once<std::optional<std::string>> answer) override {
    onPrompt(message, std::move(answer));
  }
};

class GtkWebViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gtk_init(); }
  void SetUp() override {
    WebViewConfiguration configuration;
    // The channel is named before the view is created, so the first page loaded already has it.
    configuration.scriptMessageChannels = {"halvane"};
    view_ = GtkWebViewFactory().createWebView(Rect{0, 0, 400, 300}, configuration);
    // The view gets plain pointers to delegate_. That member is declared before view_, so it is
    // destroyed after it, and TearDown resets the view earlier still.
    view_->setNavigationDelegate(&delegate_);
    view_->setUIDelegate(&delegate_);
    view_->setScriptMessageHandler(&delegate_);
    window_ = testing::showInWindow(*view_);
  }
  void TearDown() override {
    // The view's widget leaves the window before the view that owns it is reset.
    testing::takeDownWindow(window_);
    view_.reset();
  }
  void load(const std::string& html, const std::string& base = "http://example.test/") {
    // Waits for an increase, not for a fixed count, so that load can be called again: with one
    // load already finished, the next waits for 2.
    const int before = delegate_.finished;
    view_->loadHTMLString(html, base);
    // A failed ASSERT here returns from load alone; the calling test is marked failed but carries
    // on.
    ASSERT_TRUE(spinUntil([&] { return delegate_.finished > before; }));
  }
  ScriptResult eval(const std::string& script) {
    // The optional tells "no answer yet" from an answer whose value is null, which is what a
    // script yielding undefined gives.
    std::optional<ScriptResult> result;
    view_->evaluateJavaScript(script, [&](ScriptResult r) { result = std::move(r); });
    EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
    return result.value_or(ScriptResult{});
  }

  RecordingDelegate delegate_;
  std::unique_ptr<WebView> view_;
  GtkWidget* window_ = nullptr;
};

TEST_F(GtkWebViewTest, MessagesCarryTheirBodyAndOnlyTheTopFrameIsVouchedFor) {
  load(R"(<script>window.webkit.messageHandlers.halvane.postMessage(["cb1","Echo","echo",[1,"two",{"x":true}]]);</script>
          <iframe srcdoc="<script>window.webkit.messageHandlers.halvane.postMessage(['from-iframe'])</script>"></iframe>)");
  // The two frames post independently, so the test waits for both messages and then finds each by
  // its isMainFrame flag instead of by position.
  ASSERT_TRUE(spinUntil([&] { return delegate_.messages.size() == 2; }));
  const auto top = std::find_if(delegate_.messages.begin(), delegate_.messages.end(),
                                [](const ScriptMessage& m) { return m.source.isMainFrame; });
  ASSERT_NE(top, delegate_.messages.end());
  EXPECT_EQ(top->name, "halvane");
  EXPECT_EQ(top->body.dump(), R"(["cb1","Echo","echo",[1,"two",{"x":true}]])");
  // The origin is the scheme and host of the base URL given to load, without its trailing slash.
  EXPECT_EQ(top->source.origin, "http://example.test");
  const auto sub = std::find_if(delegate_.messages.begin(), delegate_.messages.end(),
                                [](const ScriptMessage& m) { return !m.source.isMainFrame; });
  ASSERT_NE(sub, delegate_.messages.end());
  EXPECT_EQ(sub->body.dump(), R"(["from-iframe"])");
}

TEST_F(GtkWebViewTest, PageCannotClaimTheTopFrameFromAnIframeOrReachTheRealChannel) {
  // An iframe dispatching the bridge event itself, with a forged prefix, is
  // still reported as a subframe; the isolated world's handler is not visible.
  load(R"(<iframe srcdoc="<script>document.dispatchEvent(new CustomEvent('halvane-bridge-message', {detail: 'halvane\n[1]'}));
              parent.postMessage(String(window.webkit.messageHandlers.halvane.postMessage).indexOf('native code') >= 0, '*');</script>"></iframe>)");
  // Waiting for at least one message matters: with an empty list the loop below would pass without
  // checking anything.
  ASSERT_TRUE(spinUntil([&] { return !delegate_.messages.empty(); }));
  for (const auto& m : delegate_.messages) EXPECT_FALSE(m.source.isMainFrame) << m.body.dump();
}

TEST_F(GtkWebViewTest, ChannelNamesReachTheInjectedScriptsAsDataAndChannelsComeAndGo) {
  // Names that would break the scripts if they were pasted in as code.
  const std::vector<std::string> names = {R"(it's "odd")", "</script><script>", "a\\b\u2028c"};
  // Channels are changed on a view that already exists, but before the load, so the page's script
  // sees the final set: three added and the configured "halvane" gone.
  for (const auto& name : names) view_->addScriptMessageChannel(name);
  view_->removeScriptMessageChannel("halvane");
  load(R"(<script>
    const names = Object.keys(window.webkit.messageHandlers);
    for (const name of names) window.webkit.messageHandlers[name].postMessage(name);
    window.webkit.messageHandlers.halvane === undefined && names.length === 3 ||
      window.webkit.messageHandlers[names[0]].postMessage('unexpected channels: ' + names.join()); </script>)");
  // The page posts one extra message if it finds "halvane" or a count other than three. Waiting
  // with >= lets that extra message through, the pause gives it time to arrive, and the exact
  // comparison then fails on it.
  ASSERT_TRUE(spinUntil([&] { return delegate_.messages.size() >= names.size(); }));
  spinUntil([] { return false; }, 200);  // nothing more arrives
  ASSERT_EQ(delegate_.messages.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    // The page posts each channel's own name as the body, so name and body must both come back
    // unchanged. The index comparison also relies on the page listing the channels in the order
    // they were added.
    EXPECT_EQ(delegate_.messages[i].name, names[i]);
    EXPECT_EQ(delegate_.messages[i].body, Json(names[i]));
    EXPECT_TRUE(delegate_.messages[i].source.isMainFrame);
  }
}

TEST_F(GtkWebViewTest, ScriptEvaluationAnswersValuesAndErrors) {
  load("<p>hi</p>");
  EXPECT_EQ(eval("'a' + 'b'").value, "ab");
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the script turns it into a string
  // before it crosses over. The dump lists "b" before "n" although the script wrote "n" first.
  EXPECT_EQ(eval("({n: 9007199254740993n.toString(), b: true})").value.dump(), R"({"b":true,"n":"9007199254740993"})");
  EXPECT_TRUE(eval("undefined").value.is_null());
  auto failed = eval("throw new Error('boom')");
  ASSERT_TRUE(failed.error.has_value());
  EXPECT_NE(failed.error->description.find("boom"), std::string::npos);
}

TEST_F(GtkWebViewTest, AsyncCallsAwaitTheReturnedPromise) {
  load("<p>async</p>");
  // Like eval, but the text is the body of an async function, so it needs its own return statement
  // to give a value back.
  auto call = [&](const std::string& body) {
    std::optional<ScriptResult> result;
    view_->callAsyncJavaScript(body, [&](ScriptResult r) { result = std::move(r); });
    EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
    return result.value_or(ScriptResult{});
  };
  // Settled by a later event, not at once: the completion waits for it.
  EXPECT_EQ(call("return new Promise((resolve) => setTimeout(() => resolve(['later', 2]), 50));").value.dump(),
            R"(["later",2])");
  EXPECT_TRUE(call("return new Promise((resolve) => resolve(undefined));").value.is_null());
  // A rejected promise must arrive in the same error field as an exception thrown in a plain
  // evaluation.
  auto rejected = call("return Promise.reject(new Error('no'));");
  ASSERT_TRUE(rejected.error.has_value());
  EXPECT_NE(rejected.error->description.find("no"), std::string::npos);
}

TEST_F(GtkWebViewTest, DialogsAreAnsweredOnceAndPromptCancelGivesNull) {
  load("<p>dialogs</p>");
  // The answer depends on the message, so the two confirm() calls below check both true and false.
  delegate_.onConfirm = [](const std::string& message, Once<bool> answer) { answer(message == "sure?"); };
  delegate_.onPrompt = [](const std::string& message, Once<std::optional<std::string>> answer) {
    if (message == "name?") answer(std::string("Ada"));
    // Any other prompt is dropped unanswered: the page gets null.
  };
  EXPECT_EQ(eval("confirm('sure?')").value, true);
  EXPECT_EQ(eval("confirm('no')").value, false);
  EXPECT_EQ(eval("prompt('name?', 'x')").value, "Ada");
  EXPECT_TRUE(eval("prompt('other', 'x')").value.is_null());
  // The evaluation can finish only after the alert has been answered, so its event is already
  // recorded when the next line looks for it.
  eval("alert('hello')");
  EXPECT_NE(std::find(delegate_.events.begin(), delegate_.events.end(), "alert:hello"), delegate_.events.end());
}

TEST_F(GtkWebViewTest, CancelledNavigationKeepsThePageAndReportsTheType) {
  load("<a id=l href='http://example.test/next'>next</a>");
  // Set after the load, so the first page passes under the default policy and just the link's
  // target is refused.
  delegate_.policy = [](const NavigationAction& a) {
    return a.request.url.find("/next") != std::string::npos ? NavigationPolicy::Cancel : NavigationPolicy::Allow;
  };
  // Drops the actions recorded by the initial load, so that whatever is recorded next comes from
  // the click.
  delegate_.actions.clear();
  eval("document.getElementById('l').click()");
  ASSERT_TRUE(spinUntil([&] { return !delegate_.actions.empty(); }));
  EXPECT_EQ(delegate_.actions.back().request.url, "http://example.test/next");
  EXPECT_EQ(delegate_.actions.back().navigationType, NavigationType::LinkActivated);
  EXPECT_TRUE(delegate_.actions.back().targetsMainFrame);
  // Give a cancelled load the chance to (wrongly) go on.
  spinUntil([] { return false; }, 200);
  // The link exists in the first page alone, so finding it shows that the old document is still
  // there and still runs scripts.
  EXPECT_EQ(eval("document.getElementById('l') !== null").value, true);
}

TEST_F(GtkWebViewTest, FailedLoadIsReportedWithoutABuiltInErrorPage) {
  load("<p id=keep>kept</p>");
  // The successful load above recorded a "finish" of its own. Without clearing it, the count of
  // zero at the end could not hold.
  delegate_.events.clear();
  // A closed port that WebKit does not block outright (it blocks some, like 9).
  view_->loadRequest(URLRequest{"http://127.0.0.1:59999/unreachable"});
  ASSERT_TRUE(spinUntil([&] {
    return std::find(delegate_.events.begin(), delegate_.events.end(), "fail-provisional") != delegate_.events.end();
  })) << ::testing::PrintToString(delegate_.events) << " " << view_->url();
  // An error page loaded in place of the failed one would finish a navigation and be counted here.
  EXPECT_EQ(std::count(delegate_.events.begin(), delegate_.events.end(), "finish"), 0);
}

// The developer extras slow every evaluated script, so an inspectable view
// turns them on only when someone inspects it: here through the context
// menu's item, which must be there while they are off.
TEST_F(GtkWebViewTest, InspectableViewTurnsTheDeveloperExtrasOnAtTheFirstInspection) {
  // The downcast holds because GtkWebViewFactory made this view; developerExtrasEnabled is called
  // on the concrete class.
  auto& gtkView = static_cast<GtkWebView&>(*view_);
  auto* native = static_cast<WebKitWebView*>(view_->nativeHandle());
  view_->setInspectable(true);
  EXPECT_FALSE(gtkView.developerExtrasEnabled());

  const auto openMenu = [&] {
    WebKitContextMenu* menu = webkit_context_menu_new();
    gboolean handled = FALSE;
    // Emits WebKit's signal by hand with an empty menu, so the view's own handler fills it without
    // a real right click. Any item found afterwards was therefore added by that handler.
    g_signal_emit_by_name(native, "context-menu", menu, nullptr, &handled);
    // The returned owner keeps the menu alive while its items are read, since the list belongs to
    // the menu.
    return GObjectPtr<WebKitContextMenu>(menu);
  };
  auto menu = openMenu();
  GList* items = webkit_context_menu_get_items(menu.get());
  ASSERT_NE(items, nullptr);
  // The test takes the last item of the list, so the view's item has to stay at the end of the
  // menu.
  GAction* inspect = webkit_context_menu_item_get_gaction(static_cast<WebKitContextMenuItem*>(g_list_last(items)->data));
  ASSERT_NE(inspect, nullptr);
  EXPECT_STREQ(g_action_get_name(inspect), "halvane-inspect-element");

  // Activating the action stands in for choosing the item. This is the step that switches the
  // extras on, not setInspectable.
  g_action_activate(inspect, nullptr);
  EXPECT_TRUE(gtkView.developerExtrasEnabled());
  webkit_web_inspector_close(webkit_web_view_get_inspector(native));
  // From now on WebKit's own item serves; ours is not added twice.
  EXPECT_EQ(g_list_length(webkit_context_menu_get_items(openMenu().get())), 0u);

  // Withdrawing inspection has to switch the extras off again even after an inspection turned them
  // on.
  view_->setInspectable(false);
  EXPECT_FALSE(gtkView.developerExtrasEnabled());
}

}  // namespace
}  // namespace halvane::gtk
