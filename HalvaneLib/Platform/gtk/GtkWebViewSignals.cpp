// WebKitWebView signals of a GtkWebView: navigation policy, progress, the web
// process's end, dialogs, pop-ups, and the bridge's script messages.
#include "GObjectPtr.h"
#include "GtkBridgeScripts.h"
#include "GtkWebView.h"
#include "GtkWebViewPrivate.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstring>

namespace halvane::gtk {

namespace {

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
  result.request.userGesture = result.userGesture;
  result.hasTargetFrame = !newWindow;
  // WORKAROUND(WebKitGTK 2.50): navigation actions do not say whether they
  // target the main frame, nor which document is the main one.
  // Remove when: a navigation action tells its target frame (main or not);
  // then take targetsMainFrame from it.
  // Until then a navigation is top-level unless it targets a named frame;
  // the callers take its main-document URL from that (docs/navigation.md).
  const char* frameName = webkit_navigation_action_get_frame_name(action);
  result.targetsMainFrame = !newWindow && (frameName == nullptr || *frameName == '\0' ||
                                           std::strcmp(frameName, "_top") == 0 || std::strcmp(frameName, "_self") == 0);
  return result;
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

}  // namespace

// Signal trampolines; a struct so that it may reach the view's private parts.
struct GtkWebViewSignals {
  static void scriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (!value || !jsc_value_is_string(value)) return;
    GCharPtr text(jsc_value_to_string(value));
    if (!text) return;
    std::string_view relayed(text.get());
    // A page this view's page opened (or one opened from there) arrives here
    // under its own view's token; any other token is dropped.
    GtkWebView* sender = self;
    if (auto token = takeBridgeViewToken(relayed)) {
      sender = GtkWebView::withViewToken(*token);
      if (!sender || !opensFrom(*sender, *self)) return;
    }
    if (!sender->scriptMessageHandler_) return;
    if (auto message = decodeRelayedMessage(relayed)) sender->scriptMessageHandler_->didReceiveScriptMessage(*sender, *message);
  }

  // Whether `view` was opened from `opener`'s page, directly or through
  // other page-opened views that are still there.
  static bool opensFrom(const GtkWebView& view, const GtkWebView& opener) {
    const WebView* at = view.configuration_.relatedView;
    for (int hops = 0; at && hops < 64; ++hops) {
      if (at == &opener) return true;
      const GtkWebView* next = GtkWebView::openedView(at);
      at = next ? next->configuration_.relatedView : nullptr;
    }
    return false;
  }

  static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's default
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    NavigationAction action = actionFrom(webkit_navigation_policy_decision_get_navigation_action(navigation),
                                         type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
    // The main document of a top-level navigation is the page it loads; a
    // frame's navigation keeps the top page as main document.
    action.request.mainDocumentURL = action.targetsMainFrame ? action.request.url : self->url();
    if (!self->navigationDelegate_) return FALSE;
    DecisionHandler handler(
        [held = std::shared_ptr<WebKitPolicyDecision>(retain(decision))](NavigationPolicy policy) {
          if (policy == NavigationPolicy::Allow) {
            webkit_policy_decision_use(held.get());
          } else {
            webkit_policy_decision_ignore(held.get());
          }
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
        if (const char* uri = webkit_web_view_get_uri(self->view_)) self->documentURL_ = uri;
        if (!self->viewToken_.empty()) {
          const std::string script = bridgeViewTokenScript(self->viewToken_);
          webkit_web_view_evaluate_javascript(self->view_, script.c_str(), -1, kBridgeWorld, nullptr, nullptr, nullptr,
                                              nullptr);
        }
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
      const WebError webError = webErrorFrom(error);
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
    g_signal_connect(self->popupWindow_, "close-request", G_CALLBACK(popupCloseRequest), self);
    gtk_window_present(GTK_WINDOW(self->popupWindow_));
  }

  // The window manager (or the person) closed a pop-up's window: it goes the
  // way of a page closing itself, so whoever keeps the view releases it. A
  // view nobody releases is only hidden, so that its window never outlives it.
  static gboolean popupCloseRequest(GtkWindow* window, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    std::weak_ptr<bool> alive = self->alive_;
    if (self->uiDelegate_) self->uiDelegate_->webViewDidClose(*self);
    if (auto live = alive.lock(); live && *live) gtk_widget_set_visible(GTK_WIDGET(window), FALSE);
    return TRUE;
  }

  static void close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (self->uiDelegate_) self->uiDelegate_->webViewDidClose(*self);
  }
};

void GtkWebView::connectViewSignals() {
  g_signal_connect(view_, "decide-policy", G_CALLBACK(GtkWebViewSignals::decidePolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(GtkWebViewSignals::loadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(GtkWebViewSignals::loadFailed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(GtkWebViewSignals::processTerminated), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(GtkWebViewSignals::scriptDialog), this);
  g_signal_connect(view_, "create", G_CALLBACK(GtkWebViewSignals::create), this);
  g_signal_connect(view_, "close", G_CALLBACK(GtkWebViewSignals::close), this);
  if (configuration_.relatedView) g_signal_connect(view_, "ready-to-show", G_CALLBACK(GtkWebViewSignals::readyToShow), this);
}

void GtkWebView::connectScriptMessages() {
  g_signal_connect(contentManager_, "script-message-received", G_CALLBACK(GtkWebViewSignals::scriptMessage), this);
}

}  // namespace halvane::gtk
