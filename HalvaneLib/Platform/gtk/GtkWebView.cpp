#include "GtkWebView.h"

#include "../Logger.h"
#include "FileRegionInputStream.h"
#include "LoopbackMediaRelay.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <unistd.h>

namespace halvane::gtk {

namespace {

constexpr const char* kBridgeWorld = "halvane-bridge";
constexpr const char* kBridgeEvent = "halvane-bridge-message";
constexpr const char* kViewKey = "halvane-gtk-web-view";

std::string jsString(const std::string& text) {
  // JSON string literals are valid script string literals.
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Page world, every frame, document start: the message handler objects the
// page posts to. The body travels as JSON text inside a DOM event that only
// this frame's relay (isolated world) hears.
std::string pageShimSource(const std::vector<std::string>& channels) {
  std::string names = "[";
  for (size_t i = 0; i < channels.size(); ++i) names += (i ? "," : "") + jsString(channels[i]);
  names += "]";
  return std::string(R"JS((function () {
  var names = )JS") + names + R"JS(;
  var EventCtor = window.CustomEvent, dispatch = EventTarget.prototype.dispatchEvent, stringify = JSON.stringify;
  var doc = document;
  var root = window.webkit;
  if (!root || typeof root !== 'object') {
    root = {};
    try { Object.defineProperty(window, 'webkit', { value: root, configurable: true }); } catch (e) { return; }
  }
  var handlers = root.messageHandlers;
  if (!handlers || typeof handlers !== 'object') {
    handlers = {};
    try { Object.defineProperty(root, 'messageHandlers', { value: handlers, configurable: true }); } catch (e) { return; }
  }
  names.forEach(function (name) {
    var handler = { postMessage: function (body) {
      var text = stringify(body);
      if (text === undefined) throw new TypeError('The message body cannot be sent');
      dispatch.call(doc, new EventCtor(')JS" + kBridgeEvent + R"JS(', { detail: name + '\n' + text }));
    } };
    Object.defineProperty(handlers, name, { value: Object.freeze(handler), configurable: true, enumerable: true });
  });
})();)JS";
}

// Isolated world, every frame, document start: forwards to the real channel
// with the frame's position and origin ("1" top frame / "0" subframe, origin,
// newline, channel, newline, body).
std::string relaySource() {
  return std::string(R"JS((function () {
  document.addEventListener(')JS") + kBridgeEvent + R"JS(', function (event) {
    var detail = event.detail;
    if (typeof detail !== 'string') return;
    var cut = detail.indexOf('\n');
    if (cut < 0) return;
    var handler = window.webkit && window.webkit.messageHandlers[detail.slice(0, cut)];
    if (!handler) return;
    var origin = '';
    try { origin = String(location.origin); } catch (e) {}
    handler.postMessage((window === window.top ? '1' : '0') + origin + '\n' + detail);
  }, true);
})();)JS";
}

NavigationType navigationTypeFrom(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationType::LinkActivated;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return NavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationType::FormResubmitted;
    default: return NavigationType::Other;
  }
}

NavigationAction actionFrom(WebKitNavigationAction* action, bool newWindow) {
  NavigationAction result;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  result.request.url = uri ? uri : "";
  const char* method = webkit_uri_request_get_http_method(request);
  result.request.method = method ? method : "GET";
  result.navigationType = navigationTypeFrom(webkit_navigation_action_get_navigation_type(action));
  result.userGesture = webkit_navigation_action_is_user_gesture(action);
  const char* frameName = webkit_navigation_action_get_frame_name(action);
  result.hasTargetFrame = !newWindow;
  // WebKitGTK does not tell subframe navigations apart from main-frame ones
  // at this stage; a named target is taken as another frame or window.
  result.targetsMainFrame = !newWindow && (frameName == nullptr || *frameName == '\0' ||
                                           std::strcmp(frameName, "_top") == 0 || std::strcmp(frameName, "_self") == 0);
  return result;
}

WebError errorFrom(const GError* error) {
  WebError result;
  if (!error) return result;
  result.domain = g_quark_to_string(error->domain);
  result.code = error->code;
  result.description = error->message ? error->message : "";
  return result;
}

// A custom-scheme request handed to a URLSchemeHandler.
//
// WebKitGTK has no stop callback for scheme requests. The task holds the
// request through a toggle reference instead of a plain one: when WebKit
// drops its own references before the task has answered (the page went away,
// the fetch was aborted), the toggle fires and the handler's
// stopURLSchemeTask is called from the main loop.
class GtkURLSchemeTask final : public URLSchemeTask, public std::enable_shared_from_this<GtkURLSchemeTask> {
 public:
  GtkURLSchemeTask(WebKitURISchemeRequest* request, std::weak_ptr<URLSchemeHandler> handler)
      : request_(request), handler_(std::move(handler)) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    url_ = uri ? uri : "";
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    method_ = method ? method : "GET";
    g_weak_ref_init(&view_, webkit_uri_scheme_request_get_web_view(request));
    g_object_add_toggle_ref(G_OBJECT(request_), toggled, this);
  }
  ~GtkURLSchemeTask() override {
    if (!finished_ && !stopped_) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "The request was not answered");
      webkit_uri_scheme_request_finish_error(request_, error);
      g_error_free(error);
    }
    g_weak_ref_clear(&view_);
    g_object_remove_toggle_ref(G_OBJECT(request_), toggled, this);
  }

  const std::string& url() const override { return url_; }
  const std::string& method() const override { return method_; }
  std::optional<std::string> header(const std::string& name) const override {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request_);
    if (!headers) return std::nullopt;
    const char* value = soup_message_headers_get_one(headers, name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  void didReceiveResponse(int status, std::vector<std::pair<std::string, std::string>> headers,
                          std::optional<uint64_t> contentLength) override {
    status_ = status;
    headers_ = std::move(headers);
    contentLength_ = contentLength;
  }
  void didReceiveData(std::string bytes) override { body_ += bytes; }
  void didReceiveFile(const std::string& path, uint64_t offset, std::optional<uint64_t> length) override {
    filePath_ = path;
    fileOffset_ = offset;
    fileLength_ = length;
  }
  void didFinish() override {
    if (finished_ || stopped_) return;
    finished_ = true;
    GInputStream* stream = nullptr;
    gint64 length = -1;
    if (filePath_) {
      // Only the named region is streamed, read as WebKit asks for it.
      const int fd = ::open(filePath_->c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        const int code = errno;
        GError* error = g_error_new_literal(G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
        webkit_uri_scheme_request_finish_error(request_, error);
        g_error_free(error);
        return;
      }
      stream = newFileRegionInputStream(fd, fileOffset_, fileLength_);
      if (fileLength_) length = static_cast<gint64>(*fileLength_);
    } else {
      GBytes* bytes = g_bytes_new(body_.data(), body_.size());
      stream = g_memory_input_stream_new_from_bytes(bytes);
      g_bytes_unref(bytes);
      length = static_cast<gint64>(body_.size());
    }
    if (contentLength_) length = static_cast<gint64>(*contentLength_);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    g_object_unref(stream);
    const char* reason = soup_status_get_phrase(static_cast<guint>(status_));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status_), reason ? reason : "Status");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers_) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
      if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
        webkit_uri_scheme_response_set_content_type(response, value.c_str());
      }
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request_, response);
    g_object_unref(response);
  }
  void didFailWithError(const WebError& error) override {
    if (finished_ || stopped_) return;
    finished_ = true;
    GError* gerror = g_error_new_literal(g_quark_from_string(error.domain.empty() ? "halvane" : error.domain.c_str()),
                                         error.code, error.description.c_str());
    webkit_uri_scheme_request_finish_error(request_, gerror);
    g_error_free(gerror);
  }
  bool isStopped() const override { return stopped_; }

 private:
  // Our reference became the last one (is_last) or stopped being it.
  static void toggled(gpointer data, GObject*, gboolean isLast) {
    auto* self = static_cast<GtkURLSchemeTask*>(data);
    if (!isLast || self->finished_ || self->stopped_) return;
    auto task = self->weak_from_this().lock();
    if (!task) return;  // being destroyed
    task->stopped_ = true;
    // Reported from the main loop, not from inside WebKit's reference drop.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer held) -> gboolean {
          static_cast<std::shared_ptr<GtkURLSchemeTask>*>(held)->get()->reportStop();
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<GtkURLSchemeTask>(std::move(task)),
        [](gpointer held) { delete static_cast<std::shared_ptr<GtkURLSchemeTask>*>(held); });
  }

  void reportStop() {
    auto handler = handler_.lock();
    auto* native = static_cast<WebKitWebView*>(g_weak_ref_get(&view_));
    GtkWebView* view = native ? GtkWebView::fromNative(native) : nullptr;
    if (handler && view) handler->stopURLSchemeTask(*view, shared_from_this());
    if (native) g_object_unref(native);
  }

  WebKitURISchemeRequest* request_;
  std::weak_ptr<URLSchemeHandler> handler_;
  GWeakRef view_;
  std::string url_, method_;
  int status_ = 200;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::optional<uint64_t> contentLength_;
  std::string body_;
  std::optional<std::string> filePath_;
  uint64_t fileOffset_ = 0;
  std::optional<uint64_t> fileLength_;
  bool finished_ = false;
  bool stopped_ = false;
};

void handleSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* native = webkit_uri_scheme_request_get_web_view(request);
  GtkWebView* view = native ? GtkWebView::fromNative(native) : nullptr;
  const char* scheme = webkit_uri_scheme_request_get_scheme(request);
  std::shared_ptr<URLSchemeHandler> handler;
  if (view && scheme) {
    for (const auto& [name, candidate] : view->configuration().schemeHandlers) {
      if (g_ascii_strcasecmp(name.c_str(), scheme) == 0) handler = candidate;
    }
  }
  if (!handler) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No handler for the scheme %s", scheme ? scheme : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  handler->startURLSchemeTask(*view, std::make_shared<GtkURLSchemeTask>(request, handler));
}

std::set<std::string>& registeredSchemes() {
  static std::set<std::string> schemes;
  return schemes;
}

}  // namespace

// Signal trampolines; a struct so that it may reach the view's private parts.
struct GtkWebViewSignals {
  static void scriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (!self->scriptMessageHandler_ || !jsc_value_is_string(value)) return;
    char* raw = jsc_value_to_string(value);
    std::string text(raw ? raw : "");
    g_free(raw);
    // "<1|0><origin>\n<channel>\n<json>"
    const auto first = text.find('\n');
    const auto second = first == std::string::npos ? std::string::npos : text.find('\n', first + 1);
    if (text.empty() || second == std::string::npos) return;
    ScriptMessage message;
    message.source.isMainFrame = text[0] == '1';
    message.source.origin = text.substr(1, first - 1);
    message.name = text.substr(first + 1, second - first - 1);
    message.body = Json::parse(text.begin() + static_cast<std::ptrdiff_t>(second) + 1, text.end(), nullptr, false);
    if (message.body.is_discarded()) return;
    self->scriptMessageHandler_->didReceiveScriptMessage(*self, message);
  }

  static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's default
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    NavigationAction action =
        actionFrom(webkit_navigation_policy_decision_get_navigation_action(navigation),
                   type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
    // The main document of a top-level navigation is the page it loads; a
    // frame's navigation keeps the top page as main document.
    action.request.mainDocumentURL = action.targetsMainFrame ? action.request.url : self->url();
    if (!self->navigationDelegate_) return FALSE;
    g_object_ref(decision);
    DecisionHandler handler(
        [decision](NavigationPolicy policy) {
          if (policy == NavigationPolicy::Allow) {
            webkit_policy_decision_use(decision);
          } else {
            webkit_policy_decision_ignore(decision);
          }
          g_object_unref(decision);
        },
        NavigationPolicy::Cancel);
    self->navigationDelegate_->decidePolicyForNavigationAction(*self, action, std::move(handler));
    return TRUE;
  }

  static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        self->committed_ = false;
        self->failed_ = false;
        if (self->navigationDelegate_) self->navigationDelegate_->didStartProvisionalNavigation(*self);
        break;
      case WEBKIT_LOAD_COMMITTED:
        self->committed_ = true;
        break;
      case WEBKIT_LOAD_FINISHED:
        if (!self->failed_ && self->navigationDelegate_) self->navigationDelegate_->didFinishNavigation(*self);
        break;
      default:
        break;
    }
  }

  static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    self->failed_ = true;
    if (self->navigationDelegate_) {
      const WebError webError = errorFrom(error);
      if (self->committed_) {
        self->navigationDelegate_->didFailNavigation(*self, webError);
      } else {
        self->navigationDelegate_->didFailProvisionalNavigation(*self, webError);
      }
    }
    return TRUE;  // no built-in error page: the page keeps what it shows
  }

  static void processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (self->navigationDelegate_) self->navigationDelegate_->webContentProcessDidTerminate(*self);
  }

  // A dialog may be answered while the signal is still being emitted (the
  // answer is then only recorded, WebKit completes it on return) or later
  // (then it must be closed explicitly).
  struct DialogAnswer {
    WebKitScriptDialog* dialog;
    bool inSignal = true;
    bool answered = false;
    void finish() {
      answered = true;
      if (!inSignal) webkit_script_dialog_close(dialog);
      webkit_script_dialog_unref(dialog);
    }
  };

  static gboolean scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (!self->uiDelegate_) return FALSE;
    const char* text = webkit_script_dialog_get_message(dialog);
    const std::string message = text ? text : "";
    auto state = std::make_shared<DialogAnswer>();
    state->dialog = webkit_script_dialog_ref(dialog);
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
      case WEBKIT_SCRIPT_DIALOG_ALERT:
        self->uiDelegate_->runJavaScriptAlert(*self, message, [state] {
          if (!state->answered) state->finish();
        });
        break;
      case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        self->uiDelegate_->runJavaScriptConfirm(*self, message, Once<bool>(
            [state](bool confirmed) {
              webkit_script_dialog_confirm_set_confirmed(state->dialog, confirmed);
              state->finish();
            },
            false));
        break;
      case WEBKIT_SCRIPT_DIALOG_PROMPT: {
        const char* defaultText = webkit_script_dialog_prompt_get_default_text(dialog);
        self->uiDelegate_->runJavaScriptTextInput(*self, message, defaultText ? defaultText : "",
            Once<std::optional<std::string>>(
                [state](std::optional<std::string> answer) {
                  // Closing without setting a text gives the page null.
                  if (answer) webkit_script_dialog_prompt_set_text(state->dialog, answer->c_str());
                  state->finish();
                },
                std::nullopt));
        break;
      }
      default:
        webkit_script_dialog_unref(dialog);
        return FALSE;
    }
    state->inSignal = false;
    return TRUE;
  }

  static GtkWidget* create(WebKitWebView*, WebKitNavigationAction* navigation, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (!self->uiDelegate_) return nullptr;
    NavigationAction action = actionFrom(navigation, true);
    action.request.mainDocumentURL = self->url();
    WebViewConfiguration configuration = self->configuration_;
    configuration.relatedView = self;
    WebView* created = self->uiDelegate_->createWebView(*self, configuration, action);
    if (!created) return nullptr;
    return GTK_WIDGET(static_cast<WebKitWebView*>(created->nativeHandle()));
  }

  // A view opened by the page shows itself in a window of its own, above
  // its opener's, once WebKit says it is ready.
  static void readyToShow(WebKitWebView* view, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (self->popupWindow_) return;
    self->popupWindow_ = gtk_window_new();
    g_object_ref(self->popupWindow_);
    if (self->configuration_.relatedView) {
      GtkWidget* opener = GTK_WIDGET(static_cast<WebKitWebView*>(self->configuration_.relatedView->nativeHandle()));
      if (auto* root = GTK_WINDOW(gtk_widget_get_root(opener))) gtk_window_set_transient_for(GTK_WINDOW(self->popupWindow_), root);
    }
    gtk_window_set_default_size(GTK_WINDOW(self->popupWindow_), 800, 600);
    gtk_window_set_child(GTK_WINDOW(self->popupWindow_), GTK_WIDGET(view));
    gtk_window_present(GTK_WINDOW(self->popupWindow_));
  }

  static void close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (self->uiDelegate_) self->uiDelegate_->webViewDidClose(*self);
  }

  // Long-press suppression: a press is timed from its start; held long
  // enough within the allowed movement, its sequence is claimed.
  static constexpr double kAllowedMovement = 200;

  static void cancelLongPressTimer(GtkWebView* self) {
    if (self->longPressTimer_) g_source_remove(self->longPressTimer_);
    self->longPressTimer_ = 0;
  }

  static void longPressBegin(GtkGestureDrag*, double, double, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    cancelLongPressTimer(self);
    self->longPressClaimed_ = false;
    const auto delay = static_cast<guint>(self->longPressSeconds_ * 1000.0 + 0.5);
    self->longPressTimer_ = g_timeout_add(delay, [](gpointer data) -> gboolean {
      auto* self = static_cast<GtkWebView*>(data);
      self->longPressTimer_ = 0;
      self->longPressClaimed_ = true;
      gtk_gesture_set_state(self->longPress_, GTK_EVENT_SEQUENCE_CLAIMED);
      return G_SOURCE_REMOVE;
    }, self);
  }

  static void longPressUpdate(GtkGestureDrag*, double x, double y, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (!self->longPressClaimed_ && x * x + y * y > kAllowedMovement * kAllowedMovement) cancelLongPressTimer(self);
  }

  static void longPressEnd(GtkGestureDrag*, double, double, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    cancelLongPressTimer(self);
    // A menu raised on release of the long press is still refused; the
    // flag is cleared once the release has been handled.
    if (self->longPressClaimed_) {
      struct Pending {
        std::weak_ptr<bool> alive;
        GtkWebView* view;
      };
      g_idle_add_full(
          G_PRIORITY_LOW,
          [](gpointer held) -> gboolean {
            auto* pending = static_cast<Pending*>(held);
            if (auto alive = pending->alive.lock(); alive && *alive) pending->view->longPressClaimed_ = false;
            return G_SOURCE_REMOVE;
          },
          new Pending{self->alive_, self}, [](gpointer held) { delete static_cast<Pending*>(held); });
    }
  }

  static gboolean contextMenu(WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    return self->longPressClaimed_ ? TRUE : FALSE;  // TRUE: no menu
  }
};

WebKitWebContext* GtkWebView::sharedContext() {
  static WebKitWebContext* context = [] {
    WebKitWebContext* created = webkit_web_context_new();
    return created;
  }();
  return context;
}

namespace {
std::pair<std::string, std::string>& websiteDataDirectories() {
  static std::pair<std::string, std::string> directories;
  return directories;
}
}  // namespace

void GtkWebView::setWebsiteDataDirectories(const std::string& dataDirectory, const std::string& cacheDirectory) {
  websiteDataDirectories() = {dataDirectory, cacheDirectory};
}

WebKitNetworkSession* GtkWebView::sharedNetworkSession() {
  static WebKitNetworkSession* session = [] {
    // Each app keeps its website data under its own data folder when told so.
    const auto& [data, cache] = websiteDataDirectories();
    if (!data.empty() && !cache.empty()) return webkit_network_session_new(data.c_str(), cache.c_str());
    return webkit_network_session_get_default();
  }();
  return session;
}

GtkWebView* GtkWebView::fromNative(WebKitWebView* view) {
  return static_cast<GtkWebView*>(g_object_get_data(G_OBJECT(view), kViewKey));
}

GtkWebView::GtkWebView(const Rect& frame, const WebViewConfiguration& configuration) : configuration_(configuration) {
  contentManager_ = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_media_playback_allows_inline(settings, configuration.allowsInlineMediaPlayback);
  webkit_settings_set_media_playback_requires_user_gesture(
      settings, configuration.mediaTypesRequiringUserActionForPlayback != MediaTypeNone);
  if (!configuration.applicationNameForUserAgent.empty()) {
    webkit_settings_set_user_agent_with_application_details(settings, configuration.applicationNameForUserAgent.c_str(),
                                                            nullptr);
  }
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // window.open reaches the UI delegate, which decides what a new window becomes.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  // Page console lines reach the terminal of a developer running the app,
  // unless the page forwards them to the host's logger itself.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                              configuration.writesConsoleMessagesToStandardOutput);

  registerSchemeHandlers();

  if (configuration.relatedView) {
    auto* related = static_cast<WebKitWebView*>(configuration.relatedView->nativeHandle());
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", settings,
                                         "user-content-manager", contentManager_, nullptr));
  } else {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", sharedContext(), "network-session",
                                         sharedNetworkSession(), "settings", settings, "user-content-manager",
                                         contentManager_, nullptr));
  }
  g_object_unref(settings);
  g_object_ref_sink(view_);
  g_object_set_data(G_OBJECT(view_), kViewKey, this);
  if (frame.width > 0 && frame.height > 0) {
    gtk_widget_set_size_request(GTK_WIDGET(view_), -1, -1);
  }

  for (const auto& channel : configuration.scriptMessageChannels) addScriptMessageChannel(channel);
  for (const auto& script : configuration.userScripts) addUserScript(script);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(GtkWebViewSignals::decidePolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(GtkWebViewSignals::loadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(GtkWebViewSignals::loadFailed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(GtkWebViewSignals::processTerminated), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(GtkWebViewSignals::scriptDialog), this);
  g_signal_connect(view_, "create", G_CALLBACK(GtkWebViewSignals::create), this);
  g_signal_connect(view_, "close", G_CALLBACK(GtkWebViewSignals::close), this);
  if (configuration.relatedView) g_signal_connect(view_, "ready-to-show", G_CALLBACK(GtkWebViewSignals::readyToShow), this);
}

GtkWebView::~GtkWebView() {
  *alive_ = false;
  if (longPressTimer_) g_source_remove(longPressTimer_);
  if (longPress_) g_signal_handlers_disconnect_by_data(longPress_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(contentManager_, this);
  g_object_set_data(G_OBJECT(view_), kViewKey, nullptr);
  if (popupWindow_) {
    gtk_window_set_child(GTK_WINDOW(popupWindow_), nullptr);
    gtk_window_destroy(GTK_WINDOW(popupWindow_));
    g_object_unref(popupWindow_);
  } else if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view_))) {
    if (GTK_IS_BOX(parent)) {
      gtk_box_remove(GTK_BOX(parent), GTK_WIDGET(view_));
    } else if (GTK_IS_WINDOW(parent)) {
      gtk_window_set_child(GTK_WINDOW(parent), nullptr);
    } else {
      gtk_widget_unparent(GTK_WIDGET(view_));
    }
  }
  g_object_unref(view_);
  g_object_unref(contentManager_);
}

void GtkWebView::registerSchemeHandlers() {
  for (const auto& [scheme, handler] : configuration_.schemeHandlers) {
    (void)handler;
    if (!registeredSchemes().insert(scheme).second) continue;
    WebKitWebContext* context = sharedContext();
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), handleSchemeRequest, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
}

void GtkWebView::installBridgeScripts() {
  webkit_user_content_manager_remove_all_scripts(contentManager_);
  if (!channels_.empty()) {
    WebKitUserScript* shim = webkit_user_script_new(pageShimSource(channels_).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager_, shim);
    webkit_user_script_unref(shim);
    WebKitUserScript* relay = webkit_user_script_new_for_world(relaySource().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld,
                                                               nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager_, relay);
    webkit_user_script_unref(relay);
  }
  for (const auto& script : configuration_.userScripts) {
    WebKitUserScript* user = webkit_user_script_new(
        script.source.c_str(),
        script.forMainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        script.injectionTime == UserScriptInjectionTime::AtDocumentStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                                                                         : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager_, user);
    webkit_user_script_unref(user);
  }
}

void GtkWebView::addScriptMessageChannel(const std::string& name) {
  if (std::find(channels_.begin(), channels_.end(), name) != channels_.end()) return;
  if (!webkit_user_content_manager_register_script_message_handler(contentManager_, name.c_str(), kBridgeWorld)) return;
  if (channels_.empty()) {
    g_signal_connect(contentManager_, "script-message-received", G_CALLBACK(GtkWebViewSignals::scriptMessage), this);
  }
  channels_.push_back(name);
  installBridgeScripts();
}

void GtkWebView::removeScriptMessageChannel(const std::string& name) {
  auto it = std::find(channels_.begin(), channels_.end(), name);
  if (it == channels_.end()) return;
  webkit_user_content_manager_unregister_script_message_handler(contentManager_, name.c_str(), kBridgeWorld);
  channels_.erase(it);
  installBridgeScripts();
}

void GtkWebView::addUserScript(const UserScript& script) {
  // Scripts passed at creation are already in the configuration.
  bool known = false;
  for (const auto& existing : configuration_.userScripts) {
    known = known || (existing.source == script.source && existing.injectionTime == script.injectionTime &&
                      existing.forMainFrameOnly == script.forMainFrameOnly);
  }
  if (!known) configuration_.userScripts.push_back(script);
  installBridgeScripts();
}

void GtkWebView::loadRequest(const URLRequest& request) {
  WebKitURIRequest* uriRequest = webkit_uri_request_new(request.url.c_str());
  if (!request.headers.empty()) {
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(uriRequest);
    for (const auto& [name, value] : request.headers) {
      if (headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
  }
  webkit_web_view_load_request(view_, uriRequest);
  g_object_unref(uriRequest);
}

void GtkWebView::loadFileURL(const std::string& fileURL, const std::string&) {
  // WebKitGTK grants file URLs read access to local files already.
  webkit_web_view_load_uri(view_, fileURL.c_str());
}

void GtkWebView::loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) {
  webkit_web_view_load_html(view_, html.c_str(), baseURL ? baseURL->c_str() : nullptr);
}

void GtkWebView::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
  struct Call {
    ScriptCompletion completion;
  };
  auto* call = new Call{std::move(completion)};
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        ScriptResult answer;
        if (!value) {
          answer.error = errorFrom(error);
          g_clear_error(&error);
        } else {
          if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            answer.value = text ? text : "";
            g_free(text);
          } else if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
            char* json = jsc_value_to_json(value, 0);
            if (json) answer.value = Json::parse(json, nullptr, false);
            if (answer.value.is_discarded()) answer.value = nullptr;
            g_free(json);
          }
          g_object_unref(value);
        }
        if (call->completion) call->completion(std::move(answer));
      },
      call);
}

std::string GtkWebView::url() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

std::optional<std::string> GtkWebView::title() const {
  const char* title = webkit_web_view_get_title(view_);
  if (!title) return std::nullopt;
  return std::string(title);
}

bool GtkWebView::isLoading() const { return webkit_web_view_is_loading(view_); }
bool GtkWebView::canGoBack() const { return webkit_web_view_can_go_back(view_); }
bool GtkWebView::canGoForward() const { return webkit_web_view_can_go_forward(view_); }
void GtkWebView::goBack() { webkit_web_view_go_back(view_); }
void GtkWebView::goForward() { webkit_web_view_go_forward(view_); }
void GtkWebView::reload() { webkit_web_view_reload(view_); }
void GtkWebView::stopLoading() { webkit_web_view_stop_loading(view_); }

void GtkWebView::setCustomUserAgent(const std::string& userAgent) {
  webkit_settings_set_user_agent(webkit_web_view_get_settings(view_), userAgent.c_str());
}

std::string GtkWebView::userAgent() const {
  const char* ua = webkit_settings_get_user_agent(webkit_web_view_get_settings(view_));
  return ua ? ua : "";
}

void GtkWebView::setMinimumFontSize(double points) {
  // CSS pixels and points are the same unit for the web view's settings.
  webkit_settings_set_minimum_font_size(webkit_web_view_get_settings(view_), static_cast<guint32>(points < 0 ? 0 : points));
}

void GtkWebView::setInspectable(bool inspectable) {
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), inspectable);
}

void GtkWebView::setAllowsBackForwardNavigationGestures(bool allow) {
  webkit_settings_set_enable_back_forward_navigation_gestures(webkit_web_view_get_settings(view_), allow);
}

void GtkWebView::setHidden(bool hidden) { gtk_widget_set_visible(GTK_WIDGET(view_), !hidden); }
bool GtkWebView::isHidden() const { return !gtk_widget_get_visible(GTK_WIDGET(view_)); }

void GtkWebView::setBackgroundColor(const Color& color) {
  GdkRGBA rgba{static_cast<float>(color.red), static_cast<float>(color.green), static_cast<float>(color.blue),
               static_cast<float>(color.alpha)};
  webkit_web_view_set_background_color(view_, &rgba);
}

void GtkWebView::grabFocus() { gtk_widget_grab_focus(GTK_WIDGET(view_)); }

void GtkWebView::removeAllWebsiteData(std::function<void()> done) {
  WebKitWebsiteDataManager* manager = webkit_network_session_get_website_data_manager(
      webkit_web_view_get_network_session(view_));
  auto* callback = new std::function<void()>(std::move(done));
  webkit_website_data_manager_clear(
      manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
        webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
        if (*done) (*done)();
      },
      callback);
}

void GtkWebView::getAllCookies(std::function<void(std::vector<Cookie>)> done) {
  WebKitCookieManager* manager = webkit_network_session_get_cookie_manager(webkit_web_view_get_network_session(view_));
  auto* callback = new std::function<void(std::vector<Cookie>)>(std::move(done));
  webkit_cookie_manager_get_all_cookies(
      manager, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(std::vector<Cookie>)>> done(
            static_cast<std::function<void(std::vector<Cookie>)>*>(data));
        GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
        std::vector<Cookie> cookies;
        for (GList* item = list; item; item = item->next) {
          auto* soup = static_cast<SoupCookie*>(item->data);
          Cookie cookie;
          cookie.name = soup_cookie_get_name(soup);
          cookie.value = soup_cookie_get_value(soup);
          cookie.domain = soup_cookie_get_domain(soup);
          cookie.path = soup_cookie_get_path(soup);
          cookie.secure = soup_cookie_get_secure(soup);
          cookie.httpOnly = soup_cookie_get_http_only(soup);
          if (GDateTime* expires = soup_cookie_get_expires(soup)) cookie.expires = g_date_time_to_unix(expires);
          cookies.push_back(std::move(cookie));
        }
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        if (*done) (*done)(std::move(cookies));
      },
      callback);
}

void GtkWebView::deleteCookie(const Cookie& cookie, std::function<void()> done) {
  WebKitCookieManager* manager = webkit_network_session_get_cookie_manager(webkit_web_view_get_network_session(view_));
  SoupCookie* soup = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.c_str(),
                                     cookie.path.c_str(), -1);
  auto* callback = new std::function<void()>(std::move(done));
  webkit_cookie_manager_delete_cookie(
      manager, soup, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
        webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
        if (*done) (*done)();
      },
      callback);
  soup_cookie_free(soup);
}

std::optional<std::string> GtkWebView::startMediaRelay(RelayFileResolver resolver) {
  if (!mediaRelay_) mediaRelay_ = LoopbackMediaRelay::start(std::move(resolver));
  if (!mediaRelay_) return std::nullopt;
  return mediaRelay_->baseURL();
}

uint16_t GtkWebView::mediaRelayPort() const { return mediaRelay_ ? mediaRelay_->port() : 0; }

bool GtkWebView::installLongPressSuppressor(double minimumPressSeconds) {
  if (!(minimumPressSeconds > 0)) return false;
  longPressSeconds_ = minimumPressSeconds;
  if (longPress_) return true;
  longPress_ = gtk_gesture_drag_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(longPress_), GDK_BUTTON_PRIMARY);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(longPress_), GTK_PHASE_CAPTURE);
  gtk_event_controller_set_name(GTK_EVENT_CONTROLLER(longPress_), "halvane-long-press-suppressor");
  g_signal_connect(longPress_, "drag-begin", G_CALLBACK(GtkWebViewSignals::longPressBegin), this);
  g_signal_connect(longPress_, "drag-update", G_CALLBACK(GtkWebViewSignals::longPressUpdate), this);
  g_signal_connect(longPress_, "drag-end", G_CALLBACK(GtkWebViewSignals::longPressEnd), this);
  gtk_widget_add_controller(GTK_WIDGET(view_), GTK_EVENT_CONTROLLER(longPress_));  // the widget owns it
  g_signal_connect(view_, "context-menu", G_CALLBACK(GtkWebViewSignals::contextMenu), this);
  return true;
}

std::optional<double> GtkWebView::longPressSuppressorSeconds() const {
  return longPress_ ? std::optional<double>(longPressSeconds_) : std::nullopt;
}

std::unique_ptr<WebView> GtkWebViewFactory::createWebView(const Rect& frame, const WebViewConfiguration& configuration) {
  return std::unique_ptr<WebView>(new GtkWebView(frame, configuration));
}

}  // namespace halvane::gtk
