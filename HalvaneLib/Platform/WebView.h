#pragma once
// The web view platform: the operations the engines, the scheme handler and
// the in-app browser use, and what they may rely on.
//
// Thread rule: every call and every callback is on the main thread.
// Callbacks given to the web view (completions, decision handlers, dialog
// answers) are called exactly once; a decision or dialog dropped without an
// answer answers its default (cancel / no text) on destruction.
#include "Json.h"
#include "Once.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvane {

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct Color {
  double red = 1, green = 1, blue = 1, alpha = 1;
};

// Space around a page's content, in CSS pixels.
struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

// A scroll position of the top document, in CSS pixels.
struct ScrollOffset {
  double x = 0, y = 0;
  bool operator==(const ScrollOffset&) const = default;
};

// A URL request: what the host asks an engine to load (plugins know it as
// HLVURLRequest) and what an engine hands its web view.
struct URLRequest {
  enum class CachePolicy { UseProtocolCachePolicy, ReloadIgnoringLocalCacheData, ReturnCacheDataElseLoad };
  std::string url;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  CachePolicy cachePolicy = CachePolicy::UseProtocolCachePolicy;
  double timeoutInterval = 60;  // seconds
  // For a request offered to navigation hooks: the URL of the top-level
  // document it belongs to ("" when unknown). Equal to `url` for a
  // top-level navigation; the current page's URL for a frame's navigation.
  std::string mainDocumentURL;
  // For a request offered to navigation hooks: whether a person's action
  // (a click, a key) started it rather than a script alone.
  bool userGesture = false;
};

// Navigation types of a navigation action; the numbers are part of the
// contract with plugins' navigation hooks.
enum class NavigationType : int {
  LinkActivated = 0,
  FormSubmitted = 1,
  BackForward = 2,
  Reload = 3,
  FormResubmitted = 4,
  Other = -1,
};

struct NavigationAction {
  URLRequest request;
  NavigationType navigationType = NavigationType::Other;
  // Whether the navigation loads the top-level document. The backend decides
  // this from the best information it has (see docs/webview-platform.md).
  bool targetsMainFrame = true;
  // No target frame at all: a request for a new window.
  bool hasTargetFrame = true;
  bool userGesture = false;
};

enum class NavigationPolicy { Allow, Cancel };

using DecisionHandler = Once<NavigationPolicy>;

struct WebError {
  std::string domain;
  int code = 0;
  std::string description;
  // The load did not fail: it was superseded by another navigation, became
  // a download, or was handed elsewhere by a policy decision.
  bool interrupted = false;
};

// Result of a script evaluation: a JSON value (undefined reads as null), or
// an error.
struct ScriptResult {
  Json value;
  std::optional<WebError> error;
};
using ScriptCompletion = std::function<void(ScriptResult)>;

// How a snapshot ended: no error when the PNG was written.
using SnapshotCompletion = std::function<void(std::optional<WebError> error)>;

// Who sent a script message. The backend only reports frames it can vouch for.
struct ScriptMessageSource {
  bool isMainFrame = false;
  std::string origin;
};

struct ScriptMessage {
  std::string name;
  Json body;
  ScriptMessageSource source;
};

enum class UserScriptInjectionTime { AtDocumentStart, AtDocumentEnd };

struct UserScript {
  std::string source;
  UserScriptInjectionTime injectionTime = UserScriptInjectionTime::AtDocumentStart;
  bool forMainFrameOnly = true;
};

class WebView;

// A request of a custom scheme, answered by a scheme handler. All calls on
// the main thread; after didFinish or didFailWithError further calls are
// ignored.
class URLSchemeTask {
 public:
  virtual ~URLSchemeTask() = default;
  virtual const std::string& url() const = 0;
  virtual const std::string& method() const = 0;
  virtual std::optional<std::string> header(const std::string& name) const = 0;
  virtual void didReceiveResponse(int status, std::vector<std::pair<std::string, std::string>> headers,
                                  std::optional<uint64_t> contentLength) = 0;
  virtual void didReceiveData(std::string bytes) = 0;
  // Streams a file region as the body without reading it into memory.
  virtual void didReceiveFile(const std::string& path, uint64_t offset, std::optional<uint64_t> length) = 0;
  virtual void didFinish() = 0;
  virtual void didFailWithError(const WebError& error) = 0;
  virtual bool isStopped() const = 0;
};

class URLSchemeHandler {
 public:
  virtual ~URLSchemeHandler() = default;
  virtual void startURLSchemeTask(WebView& webView, std::shared_ptr<URLSchemeTask> task) = 0;
  // The web view abandoned the request.
  virtual void stopURLSchemeTask(WebView& webView, std::shared_ptr<URLSchemeTask> task) = 0;
};

enum MediaTypes : unsigned { MediaTypeNone = 0, MediaTypeAudio = 1, MediaTypeVideo = 2, MediaTypeAll = 3 };

// A group of web views that share web content processes; an identity only.
// The GTK backend maps every pool onto its one web context and network
// session (GtkWebView::sharedContext), the single process group WebKitGTK
// needs for the app scheme and automation.
struct WebProcessPool {};

// Everything fixed when a web view is created.
struct WebViewConfiguration {
  bool allowsInlineMediaPlayback = false;
  unsigned mediaTypesRequiringUserActionForPlayback = MediaTypeAll;
  bool suppressesIncrementalRendering = false;
  bool allowsAirPlayForMediaPlayback = true;
  std::string applicationNameForUserAgent;
  std::optional<std::string> preferredContentMode;  // "mobile" or "desktop"
  bool limitsNavigationsToAppBoundDomains = false;
  std::vector<UserScript> userScripts;
  // Channels whose messages reach the navigation delegate's script message call.
  std::vector<std::string> scriptMessageChannels;
  std::vector<std::pair<std::string, std::shared_ptr<URLSchemeHandler>>> schemeHandlers;
  // Handled schemes that are local, like file: only documents that are local
  // themselves may load them; a remote page cannot, not even as an image.
  std::vector<std::string> localSchemes;
  // A web view opened by a page (window.open) shares its opener's process.
  WebView* relatedView = nullptr;
  // None: the backend's default pool, which the shared pools map onto.
  std::shared_ptr<const WebProcessPool> processPool;
  // Whether the backend echoes page console lines to standard output. Off
  // when the page forwards its console to the host's logger itself.
  bool writesConsoleMessagesToStandardOutput = true;
  // Whether window.open works without a user gesture (pop-up blocking off).
  // Off unless the app allows new windows, so a script (an ad frame's
  // included) cannot open or replace windows on its own.
  bool javaScriptCanOpenWindowsAutomatically = false;
  // Whether a hidden or minimised view keeps running its timers and
  // animations at full rate instead of being throttled.
  bool keepsFullRateWhenHidden = false;
};

// A file the app scheme would answer a request with, for the media relay.
struct RelayedFile {
  std::string path;
  std::string mimeType;
};
// The file the app scheme serves for a URL path with its query
// ("/media/clip.webm?x=1"), or none. Called on the main thread.
using RelayFileResolver = std::function<std::optional<RelayedFile>(const std::string& pathAndQuery)>;

// Receives the page's messages on the web view's channels.
class ScriptMessageHandler {
 public:
  virtual ~ScriptMessageHandler() = default;
  virtual void didReceiveScriptMessage(WebView& webView, const ScriptMessage& message) = 0;
};

// Receives navigation events of a web view.
class WebViewNavigationDelegate {
 public:
  virtual ~WebViewNavigationDelegate() = default;
  virtual void decidePolicyForNavigationAction(WebView&, const NavigationAction&, DecisionHandler decision) {
    decision(NavigationPolicy::Allow);
  }
  virtual void didStartProvisionalNavigation(WebView&) {}
  virtual void didFinishNavigation(WebView&) {}
  virtual void didFailProvisionalNavigation(WebView&, const WebError&) {}
  virtual void didFailNavigation(WebView&, const WebError&) {}
  virtual void webContentProcessDidTerminate(WebView&) {}
};

// Dialogs and windows a page asks for.
class WebViewUIDelegate {
 public:
  virtual ~WebViewUIDelegate() = default;
  virtual void runJavaScriptAlert(WebView&, const std::string&, std::function<void()> done) { done(); }
  virtual void runJavaScriptConfirm(WebView&, const std::string& message, Once<bool> answer) {
    (void)message;
    answer(false);
  }
  virtual void runJavaScriptTextInput(WebView&, const std::string& prompt, const std::string& defaultText,
                                      Once<std::optional<std::string>> answer) {
    (void)prompt;
    (void)defaultText;
    answer(std::nullopt);
  }
  // Answers a web view for the new window, or null to refuse it.
  virtual WebView* createWebView(WebView&, const WebViewConfiguration&, const NavigationAction&) { return nullptr; }
  virtual void webViewDidClose(WebView&) {}
};

struct Cookie {
  std::string name, value, domain, path;
  std::optional<double> expires;  // seconds since the epoch; none for session cookies
  bool secure = false, httpOnly = false;
};

class WebView {
 public:
  virtual ~WebView() = default;

  virtual void loadRequest(const URLRequest& request) = 0;
  virtual void loadFileURL(const std::string& fileURL, const std::string& readAccessURL) = 0;
  virtual void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) = 0;
  virtual void evaluateJavaScript(const std::string& script, ScriptCompletion completion) = 0;
  // Runs `functionBody` as the body of a function in the page's main frame
  // and completes with what it returns; a returned promise is awaited first
  // (a rejection completes with an error). A backend without this runs the
  // body as a function expression, so a promise completes as it is.
  virtual void callAsyncJavaScript(const std::string& functionBody, ScriptCompletion completion) {
    evaluateJavaScript("(function() {\n" + functionBody + "\n})()", std::move(completion));
  }

  virtual std::string url() const = 0;
  // The URL of the document the main frame shows now: unlike url(), which
  // names a load as soon as it starts, it changes when the load commits.
  virtual std::string documentURL() const { return url(); }
  virtual std::optional<std::string> title() const = 0;
  virtual bool isLoading() const = 0;
  virtual bool canGoBack() const = 0;
  virtual bool canGoForward() const = 0;
  virtual void goBack() = 0;
  virtual void goForward() = 0;
  virtual void reload() = 0;
  virtual void stopLoading() = 0;

  // Delegates are not owned and must outlive their registration.
  virtual void setNavigationDelegate(WebViewNavigationDelegate* delegate) = 0;
  virtual void setUIDelegate(WebViewUIDelegate* delegate) = 0;
  virtual WebViewNavigationDelegate* navigationDelegate() const = 0;
  virtual WebViewUIDelegate* uiDelegate() const = 0;
  virtual void setScriptMessageHandler(ScriptMessageHandler* handler) = 0;
  virtual void addScriptMessageChannel(const std::string& name) = 0;
  virtual void removeScriptMessageChannel(const std::string& name) = 0;
  virtual void addUserScript(const UserScript& script) = 0;

  virtual void setCustomUserAgent(const std::string& userAgent) = 0;
  virtual std::string userAgent() const = 0;
  virtual void setMinimumFontSize(double points) = 0;
  virtual void setInspectable(bool inspectable) = 0;
  virtual void setAllowsBackForwardNavigationGestures(bool allow) = 0;
  virtual void setAllowsLinkPreview(bool allow) = 0;
  virtual void setHidden(bool hidden) = 0;
  virtual bool isHidden() const = 0;
  virtual void setBackgroundColor(const Color& color) = 0;
  virtual void grabFocus() = 0;

  // Scroll view of the page.
  virtual void setScrollBounces(bool bounces) = 0;
  virtual void setScrollDecelerationFast(bool fast) = 0;
  // Whether the user may scroll the top document (wheel, touchpad, keys,
  // scrollbar). Scrollable elements inside it and the page's own scripts
  // scroll either way. A backend without the switch ignores it.
  virtual void setScrollEnabled(bool enabled) { (void)enabled; }
  // Ends running scroll animations of the document and its elements.
  virtual void stopScrolling() {}

  // Space kept around the top document's content: the page can be scrolled
  // that much further at each edge. Kept across loads.
  virtual void setScrollInsets(const EdgeInsets& insets) { (void)insets; }
  virtual EdgeInsets scrollInsets() const { return {}; }
  // The top document's scroll position: read (none when the page cannot
  // tell), set, or back to the top (smoothly when animated).
  virtual void getScrollOffset(std::function<void(std::optional<ScrollOffset>)> done) { done(std::nullopt); }
  virtual void setScrollOffset(const ScrollOffset& offset, bool animated) {
    (void)offset;
    (void)animated;
  }
  virtual void scrollToTop(bool animated) { setScrollOffset(ScrollOffset{}, animated); }

  // Website data of the shared store.
  virtual void removeAllWebsiteData(std::function<void()> done) = 0;
  // Data of every type changed at or after `since` (seconds since the
  // epoch); a date to come removes nothing. A backend that cannot tell data
  // by date removes nothing and answers.
  virtual void removeWebsiteDataModifiedSince(double since, std::function<void()> done) {
    (void)since;
    if (done) done();
  }
  // Every kind of data of every site of the shared store but the sites
  // named in `keepHosts` (host names, as the store names its sites).
  virtual void removeWebsiteDataExcept(const std::vector<std::string>& keepHosts, std::function<void()> done) = 0;
  virtual void getAllCookies(std::function<void(std::vector<Cookie>)> done) = 0;
  virtual void deleteCookie(const Cookie& cookie, std::function<void()> done) = 0;

  // Media elements of some backends cannot play from a custom scheme. Such a
  // backend serves the app's files to them over a loopback HTTP relay and
  // answers the relay's base URL (ending in "/"): the base followed by a path
  // without its leading "/" serves what `resolver` names for that path. A
  // backend whose media play from the scheme answers none.
  virtual std::optional<std::string> startMediaRelay(RelayFileResolver resolver) {
    (void)resolver;
    return std::nullopt;
  }
  // Swallows presses on the page held at least `minimumPressSeconds`, so the
  // web view's own long-press behaviour (menus, previews) does not start.
  // Answers whether the suppressor could be installed.
  virtual bool installLongPressSuppressor(double minimumPressSeconds) {
    (void)minimumPressSeconds;
    return false;
  }

  // Holds the top document scrolled at (0, 0) while locked: every scroll of
  // it is undone. A backend without the switch ignores it.
  virtual void setScrollLocked(bool locked) { (void)locked; }
  virtual bool scrollLocked() const { return false; }
  // Ends editing: the focused element of whichever frame holds focus loses
  // it (which closes a soft keyboard).
  virtual void endEditing() {}

  // Opens the backend's web inspector for this view, if it has one.
  virtual void showInspector() {}
  // Saves the visible part of the page as a PNG at `path`, then calls `done`
  // once, with no error when the file was written. A backend without
  // snapshots answers an error.
  virtual void saveSnapshot(const std::filesystem::path& path, SnapshotCompletion done) {
    (void)path;
    done(WebError{"halvane", 0, "snapshots are not supported"});
  }

  // The native object of the backend (a WebKitWebView* in the GTK backend).
  virtual void* nativeHandle() const = 0;
};

}  // namespace halvane
