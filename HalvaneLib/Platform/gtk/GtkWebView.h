#pragma once
// The web view platform on WebKitGTK 6.0.
//
// One WebKitWebContext and one WebKitNetworkSession are shared by every web
// view the factory creates (cookies, storage and custom schemes are common to
// all of them).
//
// The class is spread over files by job:
//   GtkWebView.cpp          creation, loads, state, settings, inspector, snapshots
//   GtkWebViewSignals.cpp   navigation policy, progress, dialogs, pop-ups, web process end
//   GtkWebViewGestures.cpp  the long-press suppressor
//   GtkWebsiteData.cpp      the shared network session, website data, cookies
//   GtkWebViewLoading.cpp   loads of requests and file URLs: time-out, read access
//   GtkWebViewScrolling.cpp scroll insets and offset
//   GtkWebViewChrome.cpp    editable focus for the device chrome, end editing, scroll lock
//   GtkBridgeScripts.*      the script message bridge (page-world shim, isolated-world relay)
//   GtkURLSchemeTask.*      custom-scheme requests
//
// Thread rule: main thread only.
#include "../HostWindow.h"
#include "../WebView.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _GtkGesture GtkGesture;
typedef struct _WebKitUserStyleSheet WebKitUserStyleSheet;

namespace halvane::gtk {

class LoopbackMediaRelay;

class GtkWebView final : public WebView {
 public:
  ~GtkWebView() override;

  // The shared context and session, created on first use.
  static WebKitWebContext* sharedContext();
  static WebKitNetworkSession* sharedNetworkSession();
  // Where the shared session keeps website data (cookies, storage) and its
  // cache; call before the first web view is made. Default: WebKit's own.
  static void setWebsiteDataDirectories(const std::string& dataDirectory, const std::string& cacheDirectory);
  // The GtkWebView wrapping a WebKitWebView, if any.
  static GtkWebView* fromNative(WebKitWebView* view);
  // The page-opened view whose documents carry this token (GtkBridgeScripts.h).
  static GtkWebView* withViewToken(std::string_view token);
  // The view if it is a page-opened view that still exists.
  static const GtkWebView* openedView(const WebView* view);

  // A request's time-out runs until the load commits (GtkWebViewLoading.cpp).
  void loadRequest(const URLRequest& request) override;
  // File URLs outside `readAccessURL` are blocked for the page (a content
  // filter); an empty `readAccessURL` lifts the limit.
  void loadFileURL(const std::string& fileURL, const std::string& readAccessURL) override;
  void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) override;
  void evaluateJavaScript(const std::string& script, ScriptCompletion completion) override;
  // webkit_web_view_call_async_javascript_function: a returned promise is awaited.
  void callAsyncJavaScript(const std::string& functionBody, ScriptCompletion completion) override;

  std::string url() const override;
  std::string documentURL() const override { return documentURL_; }
  std::optional<std::string> title() const override;
  bool isLoading() const override;
  bool canGoBack() const override;
  bool canGoForward() const override;
  void goBack() override;
  void goForward() override;
  void reload() override;
  void stopLoading() override;

  void setNavigationDelegate(WebViewNavigationDelegate* delegate) override { navigationDelegate_ = delegate; }
  void setUIDelegate(WebViewUIDelegate* delegate) override { uiDelegate_ = delegate; }
  WebViewNavigationDelegate* navigationDelegate() const override { return navigationDelegate_; }
  WebViewUIDelegate* uiDelegate() const override { return uiDelegate_; }
  void setScriptMessageHandler(ScriptMessageHandler* handler) override { scriptMessageHandler_ = handler; }
  void addScriptMessageChannel(const std::string& name) override;
  void removeScriptMessageChannel(const std::string& name) override;
  void addUserScript(const UserScript& script) override;

  void setCustomUserAgent(const std::string& userAgent) override;
  std::string userAgent() const override;
  void setMinimumFontSize(double points) override;
  void setInspectable(bool inspectable) override;
  void setAllowsBackForwardNavigationGestures(bool allow) override;
  void setAllowsLinkPreview(bool allow) override { allowsLinkPreview_ = allow; }
  void setHidden(bool hidden) override;
  bool isHidden() const override;
  void setBackgroundColor(const Color& color) override;
  void grabFocus() override;
  void setScrollBounces(bool bounces) override { scrollBounces_ = bounces; }
  void setScrollDecelerationFast(bool fast) override { decelerationFast_ = fast; }
  // A user-level style sheet on the top document, "html { overflow: hidden
  // !important }": no wheel, touchpad, key or scrollbar scrolling of the
  // document; its scrollable elements and script scrolling still work.
  void setScrollEnabled(bool enabled) override;
  // Ends smooth-scroll animations of the document and its scrollable
  // elements (an instant scroll to where each is), from an isolated world.
  void stopScrolling() override;

  // A user style sheet: a transparent border of the root element.
  void setScrollInsets(const EdgeInsets& insets) override;
  EdgeInsets scrollInsets() const override { return scrollInsets_; }
  // window.scrollX/Y and window.scrollTo, from an isolated world.
  void getScrollOffset(std::function<void(std::optional<ScrollOffset>)> done) override;
  void setScrollOffset(const ScrollOffset& offset, bool animated) override;
  void scrollToTop(bool animated) override;

  void removeAllWebsiteData(std::function<void()> done) override;
  // webkit_website_data_manager_clear with the time span since `since`.
  void removeWebsiteDataModifiedSince(double since, std::function<void()> done) override;
  void removeWebsiteDataExcept(const std::vector<std::string>& keepHosts, std::function<void()> done) override;
  void getAllCookies(std::function<void(std::vector<Cookie>)> done) override;
  void deleteCookie(const Cookie& cookie, std::function<void()> done) override;

  // A loopback HTTP relay for media elements (WebKitGTK will not play media
  // from a custom scheme); one per web view, started on first call.
  std::optional<std::string> startMediaRelay(RelayFileResolver resolver) override;
  // A drag gesture in the capture phase times each primary press; one held
  // `minimumPressSeconds` without moving far claims its sequence (WebKit's
  // own long-press handling is cancelled) and the context menu it would
  // open is refused.
  bool installLongPressSuppressor(double minimumPressSeconds) override;
  // The suppressor's press time, when installed (for tests).
  std::optional<double> longPressSuppressorSeconds() const;
  uint16_t mediaRelayPort() const;

  // Holds the top document at (0, 0) from script in an isolated world (there
  // is no scroll view to switch off); kept across loads.
  void setScrollLocked(bool locked) override;
  bool scrollLocked() const override { return scrollLocked_; }
  // Blurs the focused element of the top document, or of the frame holding
  // focus (cross-origin ones included).
  void endEditing() override;
  // Moves focus to the previous (-1) or next (+1) editable element of the
  // top document.
  void moveEditableFocus(int direction);
  // Hears editable focus in every frame of every GtkWebView: (view, focused,
  // following the user's own press or key). One observer for the process
  // (the device chrome); none to stop.
  using EditableFocusObserver = std::function<void(GtkWebView& view, bool focused, bool userInitiated)>;
  static void setEditableFocusObserver(EditableFocusObserver observer);

  // Shows WebKit's web inspector for this view (turning the developer
  // extras on, see setInspectable).
  void showInspector() override;
  // Whether WebKit's developer extras are on (for tests).
  bool developerExtrasEnabled() const;
  // The visible region of the page, as WebKit renders it.
  void saveSnapshot(const std::filesystem::path& path, SnapshotCompletion done) override;

  void* nativeHandle() const override { return view_; }
  WebKitWebView* webKitView() const { return view_; }

  // Values kept for settings that have no effect on this platform.
  bool allowsLinkPreview() const { return allowsLinkPreview_; }
  bool scrollBounces() const { return scrollBounces_; }
  bool scrollDecelerationFast() const { return decelerationFast_; }
  const WebViewConfiguration& configuration() const { return configuration_; }


 private:
  friend class GtkWebViewFactory;
  friend struct GtkWebViewSignals;
  friend struct GtkWebViewGestures;
  friend struct GtkWebViewChrome;
  friend struct GtkWebViewLoading;
  GtkWebView(const Rect& frame, const WebViewConfiguration& configuration);

  // The bridge's scripts, then the user scripts, anew.
  void installScripts();
  void connectViewSignals();     // GtkWebViewSignals.cpp
  void connectScriptMessages();  // GtkWebViewSignals.cpp
  void addChromeWatch();         // GtkWebViewChrome.cpp
  void connectChromeWatch();     // GtkWebViewChrome.cpp
  void runChromeCall(const std::string& call);
  // The context-menu item and shortcut that open the inspector while the
  // developer extras are still off.
  void installInspectionTriggers();
  void connectLoading();         // GtkWebViewLoading.cpp
  void cancelLoadTimeout();      // GtkWebViewLoading.cpp

  WebKitWebView* view_ = nullptr;  // a floating-ref-sunk GtkWidget we own a reference to
  WebKitUserContentManager* contentManager_ = nullptr;  // owned
  WebViewConfiguration configuration_;
  WebViewNavigationDelegate* navigationDelegate_ = nullptr;
  WebViewUIDelegate* uiDelegate_ = nullptr;
  ScriptMessageHandler* scriptMessageHandler_ = nullptr;
  std::vector<std::string> channels_;
  bool allowsLinkPreview_ = true;
  bool scrollBounces_ = true;
  bool decelerationFast_ = false;
  WebKitUserStyleSheet* scrollLock_ = nullptr;  // while scrolling is off
  WebKitUserStyleSheet* insetSheet_ = nullptr;  // while there are insets
  EdgeInsets scrollInsets_;
  bool scrollLocked_ = false;
  GtkWidget* popupWindow_ = nullptr;  // the window of a page-opened view
  // A page-opened view's pages run with its opener's content manager and
  // channels; their messages name the view by this token. Empty otherwise.
  std::string viewToken_;
  bool committed_ = false;
  std::string documentURL_;  // as of the last committed load
  bool failed_ = false;
  std::unique_ptr<LoopbackMediaRelay> mediaRelay_;
  GtkGesture* longPress_ = nullptr;  // owned by the widget
  double longPressSeconds_ = 0;
  unsigned longPressTimer_ = 0;
  bool longPressClaimed_ = false;
  bool inspectable_ = false;
  bool inspectionTriggers_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // The running load's time-out, and whether it ran out (GtkWebViewLoading.cpp).
  unsigned loadTimeout_ = 0;
  bool timedOut_ = false;
  // The time-out ran out before WebKit said the load started (a web process
  // slow to start): the load is stopped as soon as it starts.
  bool loadTimeoutDue_ = false;
};

class GtkWebViewFactory final : public WebViewFactory {
 public:
  std::unique_ptr<WebView> createWebView(const Rect& frame, const WebViewConfiguration& configuration) override;
};

}  // namespace halvane::gtk
