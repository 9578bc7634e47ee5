#pragma once
// Stand-ins for the web view platform: a web view that records what it is
// asked to do, the factory that makes them, a host window and a dialog
// presenter that answers from a queue.
//
// The web view does not load anything. A test sets what it reports (url,
// title, script answers) and drives the page's side through the delegates
// it was given (navigation events, policy decisions, script messages).
//
// Events that matter across objects (loads, removal from the window,
// destruction) can also be written to a shared Journal, so a test can check
// their order even after the objects are gone.
#include "../Dialogs.h"
#include "../HostWindow.h"
#include "../WebView.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <vector>

namespace halvane::testing {

using Journal = std::shared_ptr<std::vector<std::string>>;

class FakeWebView final : public WebView {
 public:
  FakeWebView(Rect frame, WebViewConfiguration configuration, Journal journal = nullptr);
  ~FakeWebView() override;

  void loadRequest(const URLRequest& request) override;
  void loadFileURL(const std::string& fileURL, const std::string& readAccessURL) override;
  void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) override;
  // Records the script and answers it with `scriptAnswer` (null when unset),
  // at once.
  void evaluateJavaScript(const std::string& script, ScriptCompletion completion) override;

  std::string url() const override { return currentURL; }
  // currentURL when a test set one, else what was loaded last (as if the
  // load had committed).
  std::string documentURL() const override { return currentURL.empty() ? loadedURL : currentURL; }
  std::optional<std::string> title() const override { return currentTitle; }
  bool isLoading() const override { return false; }
  bool canGoBack() const override { return false; }
  bool canGoForward() const override { return false; }
  void goBack() override {}
  void goForward() override {}
  void reload() override;
  void stopLoading() override {}

  void setNavigationDelegate(WebViewNavigationDelegate* delegate) override { navigationDelegate_ = delegate; }
  void setUIDelegate(WebViewUIDelegate* delegate) override { uiDelegate_ = delegate; }
  WebViewNavigationDelegate* navigationDelegate() const override { return navigationDelegate_; }
  WebViewUIDelegate* uiDelegate() const override { return uiDelegate_; }
  void setScriptMessageHandler(ScriptMessageHandler* handler) override { scriptMessageHandler_ = handler; }
  void addScriptMessageChannel(const std::string& name) override { channels.push_back(name); }
  void removeScriptMessageChannel(const std::string& name) override;
  void addUserScript(const UserScript& script) override { configuration.userScripts.push_back(script); }

  void setCustomUserAgent(const std::string& userAgent) override { customUserAgent = userAgent; }
  std::string userAgent() const override { return customUserAgent.value_or("FakeWebView"); }
  void setMinimumFontSize(double points) override { minimumFontSize = points; }
  void setInspectable(bool value) override { inspectable = value; }
  void setAllowsBackForwardNavigationGestures(bool allow) override { backForwardGestures = allow; }
  void setAllowsLinkPreview(bool allow) override { linkPreview = allow; }
  void setHidden(bool value) override { hidden = value; }
  bool isHidden() const override { return hidden; }
  void setBackgroundColor(const Color& color) override { backgroundColor = color; }
  void grabFocus() override { ++focusCount; }
  void setScrollBounces(bool bounces) override { scrollBounces = bounces; }
  void setScrollDecelerationFast(bool fast) override { scrollDecelerationFast = fast; }
  void setScrollEnabled(bool enabled) override { scrollEnabled = enabled; }
  void stopScrolling() override { ++scrollStops; }

  // The scroll view: what was set reads back.
  void setScrollInsets(const EdgeInsets& insets) override { scrollInsetsValue = insets; }
  EdgeInsets scrollInsets() const override { return scrollInsetsValue; }
  void getScrollOffset(std::function<void(std::optional<ScrollOffset>)> done) override { done(scrollOffset); }
  void setScrollOffset(const ScrollOffset& offset, bool) override { scrollOffset = offset; }

  void removeAllWebsiteData(std::function<void()> done) override { done(); }
  // Records the date and answers at once.
  void removeWebsiteDataModifiedSince(double since, std::function<void()> done) override {
    websiteDataRemovedSince.push_back(since);
    if (done) done();
  }
  // Records the hosts kept; answers when the test calls finishWebsiteData().
  void removeWebsiteDataExcept(const std::vector<std::string>& keepHosts, std::function<void()> done) override {
    websiteDataKept.push_back(keepHosts);
    websiteDataPending.push_back(std::move(done));
  }
  void finishWebsiteData() {
    auto pending = std::move(websiteDataPending);
    websiteDataPending.clear();
    for (auto& done : pending) done();
  }
  // The store's cookies: deleteCookie removes one by name, domain and path.
  void getAllCookies(std::function<void(std::vector<Cookie>)> done) override { done(cookies); }
  void deleteCookie(const Cookie& cookie, std::function<void()> done) override {
    std::erase_if(cookies, [&](const Cookie& c) {
      return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    });
    done();
  }
  void* nativeHandle() const override { return nullptr; }
  std::vector<std::vector<std::string>> websiteDataKept;
  std::vector<std::function<void()>> websiteDataPending;
  std::vector<Cookie> cookies;
  void showInspector() override { ++inspectorShown; }
  // Records the path and answers `snapshotError` (none: saved) at once;
  // writes no file.
  void saveSnapshot(const std::filesystem::path& path, SnapshotCompletion done) override {
    snapshots.push_back(path);
    done(snapshotError);
  }
  // Records the resolver; answers `mediaRelayBase` (none: no relay).
  std::optional<std::string> startMediaRelay(RelayFileResolver resolver) override {
    mediaRelayResolver = std::move(resolver);
    return mediaRelayBase;
  }
  // Records the press time; answers `acceptsLongPressSuppressor`.
  bool installLongPressSuppressor(double minimumPressSeconds) override {
    if (acceptsLongPressSuppressor) longPressSuppressorSeconds = minimumPressSeconds;
    return acceptsLongPressSuppressor;
  }

  void setScrollLocked(bool locked) override { scrollLock = locked; }
  bool scrollLocked() const override { return scrollLock; }
  void endEditing() override { ++endEditingCount; }

  ScriptMessageHandler* scriptMessageHandler() const { return scriptMessageHandler_; }

  // Page side. Each asks the current delegate or handler (none: nothing
  // happens, and decidePolicy answers none).
  std::optional<NavigationPolicy> decidePolicy(const NavigationAction& action);
  void postMessage(const std::string& channel, Json body, bool fromMainFrame = true, std::string origin = {});

  EdgeInsets scrollInsetsValue;
  ScrollOffset scrollOffset;
  std::vector<double> websiteDataRemovedSince;

  // What the web view was made with.
  Rect frame;
  WebViewConfiguration configuration;

  // What it was asked to do.
  std::vector<URLRequest> requests;
  std::vector<std::pair<std::string, std::string>> fileLoads;  // (file URL, read-access URL)
  std::vector<std::pair<std::string, std::optional<std::string>>> htmlLoads;
  std::vector<std::string> scripts;
  int reloadCount = 0;
  std::vector<std::string> channels;  // added after creation
  std::optional<std::string> customUserAgent;
  std::optional<double> minimumFontSize;
  std::optional<bool> inspectable;
  std::optional<bool> backForwardGestures;
  std::optional<bool> linkPreview;
  bool hidden = false;
  std::optional<Color> backgroundColor;
  int focusCount = 0;
  std::optional<bool> scrollBounces;
  std::optional<bool> scrollDecelerationFast;
  std::optional<bool> scrollEnabled;
  int scrollStops = 0;

  bool scrollLock = false;
  int endEditingCount = 0;
  int inspectorShown = 0;
  std::vector<std::filesystem::path> snapshots;
  std::optional<WebError> snapshotError;

  std::optional<std::string> mediaRelayBase;
  RelayFileResolver mediaRelayResolver;
  bool acceptsLongPressSuppressor = true;
  std::optional<double> longPressSuppressorSeconds;

  // What it reports.
  std::string currentURL;
  std::string loadedURL;  // the last load's URL
  std::optional<std::string> currentTitle;
  std::function<ScriptResult(const std::string& script)> scriptAnswer;

 private:
  void note(std::string event);

  Journal journal_;
  WebViewNavigationDelegate* navigationDelegate_ = nullptr;
  WebViewUIDelegate* uiDelegate_ = nullptr;
  ScriptMessageHandler* scriptMessageHandler_ = nullptr;
};

class FakeWebViewFactory final : public WebViewFactory {
 public:
  explicit FakeWebViewFactory(Journal journal = nullptr) : journal_(std::move(journal)) {}

  std::unique_ptr<WebView> createWebView(const Rect& frame, const WebViewConfiguration& configuration) override;

  // Every web view made, in order. The pointers are valid while their
  // owners keep the views alive.
  std::vector<FakeWebView*> created;
  FakeWebView* last() const { return created.empty() ? nullptr : created.back(); }

 private:
  Journal journal_;
};

class FakeHostWindow final : public HostWindow {
 public:
  explicit FakeHostWindow(Journal journal = nullptr) : journal_(std::move(journal)) {}

  struct AlphaChange {
    double alpha;
    std::chrono::milliseconds duration;
  };

  Rect bounds() const override { return frame; }
  void setTitle(const std::string& value) override { title = value; }
  void setWebView(WebView* view) override;
  void removeWebView() override;
  void createLaunchView(const std::optional<std::filesystem::path>& image) override;
  bool hasLaunchView() const override { return launchViewCreated; }
  // Applies the alpha at once and records the change.
  void animateLaunchViewAlpha(double alpha, std::chrono::milliseconds duration, std::function<void()> then) override;
  double launchViewAlpha() const override { return alpha; }
  void setBackgroundColor(const Color& color) override { backgroundColor = color; }
  void setLaunchBackgroundColor(const Color& color) override { launchBackgroundColor = color; }
  // Records the path and answers `snapshotError` (none: saved) at once;
  // writes no file.
  void saveSnapshot(const std::filesystem::path& path, SnapshotCompletion done) override {
    snapshots.push_back(path);
    done(snapshotError);
  }
  void present() override { ++presentCount; }
  void close() override { ++closeCount; }
  // Tests drive the observer to play the window's changes.
  void setObserver(HostWindowObserver* value) override { observer = value; }

  Rect frame{0, 0, 390, 844};
  HostWindowObserver* observer = nullptr;
  std::string title;
  WebView* webView = nullptr;
  std::vector<WebView*> webViewsSet;
  int removeCount = 0;
  bool launchViewCreated = false;
  std::optional<std::filesystem::path> launchImage;
  double alpha = 0;
  std::vector<AlphaChange> alphaChanges;
  std::optional<Color> backgroundColor;
  std::optional<Color> launchBackgroundColor;
  int presentCount = 0;
  int closeCount = 0;
  std::vector<std::filesystem::path> snapshots;
  std::optional<WebError> snapshotError;

 private:
  Journal journal_;
};

// A request of a custom scheme that records how it was answered.
class FakeURLSchemeTask final : public URLSchemeTask {
 public:
  explicit FakeURLSchemeTask(std::string url, std::string method = "GET")
      : url_(std::move(url)), method_(std::move(method)) {}

  const std::string& url() const override { return url_; }
  const std::string& method() const override { return method_; }
  std::optional<std::string> header(const std::string& name) const override;
  void didReceiveResponse(int statusCode, std::vector<std::pair<std::string, std::string>> headers,
                          std::optional<uint64_t> contentLength) override;
  void didReceiveData(std::string bytes) override;
  void didReceiveFile(const std::string& path, uint64_t offset, std::optional<uint64_t> length) override;
  void didFinish() override;
  void didFailWithError(const WebError& error) override;
  bool isStopped() const override { return stopped; }

  // The value of a response header (names compared exactly), or none.
  std::optional<std::string> responseHeader(const std::string& name) const;

  std::vector<std::pair<std::string, std::string>> requestHeaders;
  int responses = 0;  // how many times a response was given
  std::optional<int> status;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<uint64_t> contentLength;
  std::string data;
  struct FileBody {
    std::string path;
    uint64_t offset;
    std::optional<uint64_t> length;
  };
  std::vector<FileBody> files;
  bool finished = false;
  std::optional<WebError> error;
  bool stopped = false;

 private:
  std::string url_;
  std::string method_;
};

// Answers each dialog with the next queued answer; with none left, as if
// the dialog were closed by the window manager (button -1, no text).
class FakeDialogPresenter final : public DialogPresenter {
 public:
  struct Answer {
    int buttonIndex;
    std::string text;
  };

  void presentAlert(const AlertRequest& request, std::function<void(int, std::string)> done) override;

  std::deque<Answer> answers;
  std::vector<AlertRequest> presented;
};

}  // namespace halvane::testing
