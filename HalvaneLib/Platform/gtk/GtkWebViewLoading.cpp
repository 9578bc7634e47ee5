// Loads of a GtkWebView that WebKitGTK has no switch for: a request's
// time-out, and the read access of a file page.
//
// Time-out: WebKitGTK loads a request without a time limit. A load started
// by loadRequest with a time-out that has not committed (no response) when
// it runs out is stopped, and the navigation delegate hears a provisional
// failure with a time-out error instead of the cancellation.
//
// Read access: a file page may load every local file by default. A file URL
// loaded with a read-access folder installs a content filter that blocks
// file URLs outside that folder (or other than that file) for subresources
// and frames alike, before the page loads.
#include "GObjectPtr.h"
#include "GtkWebView.h"
#include "GtkWebViewPrivate.h"

#include "../Logger.h"

#include <webkit/webkit.h>

#include <filesystem>

namespace halvane::gtk {

namespace {

constexpr const char* kReadAccessFilter = "halvane-file-read-access";

// The text of `literal` as a content-blocker regular expression.
std::string regexLiteral(const std::string& literal) {
  std::string out;
  for (char c : literal) {
    if (std::string_view(".*+?^$()[]{}|\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Content-blocker rules: every file URL is blocked, except those below
// `accessURL` when it names a folder, or that file alone (with any query or
// fragment) when it names a file.
std::string readAccessRules(std::string accessURL) {
  auto file = adopt(g_file_new_for_uri(accessURL.c_str()));
  const bool folder = g_file_query_file_type(file.get(), G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY;
  auto allow = [](const std::string& filter) {
    return Json{{"trigger", {{"url-filter", filter}, {"url-filter-is-case-sensitive", true}}},
                {"action", {{"type", "ignore-previous-rules"}}}};
  };
  Json rules = Json::array({Json{{"trigger", {{"url-filter", "^file:"}}}, {"action", {{"type", "block"}}}}});
  if (folder) {
    if (accessURL.empty() || accessURL.back() != '/') accessURL += '/';
    rules.push_back(allow("^" + regexLiteral(accessURL)));
  } else {
    rules.push_back(allow("^" + regexLiteral(accessURL) + "$"));
    rules.push_back(allow("^" + regexLiteral(accessURL) + "[?#]"));
  }
  return rules.dump();
}

WebKitUserContentFilterStore* filterStore() {
  static WebKitUserContentFilterStore* store = [] {
    WebKitWebsiteDataManager* manager = webkit_network_session_get_website_data_manager(GtkWebView::sharedNetworkSession());
    const char* cache = manager ? webkit_website_data_manager_get_base_cache_directory(manager) : nullptr;
    const std::filesystem::path base = cache ? std::filesystem::path(cache) : std::filesystem::path(g_get_user_cache_dir()) / "halvane";
    const std::filesystem::path folder = base / "content-filters";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return webkit_user_content_filter_store_new(folder.c_str());
  }();
  return store;
}

}  // namespace

// How long a stopped load may take to say it failed before the time-out is
// reported without it.
constexpr guint kStoppedLoadGraceMs = 1000;

struct GtkWebViewLoading {
  static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) self->cancelLoadTimeout();
    if (event == WEBKIT_LOAD_STARTED && self->loadTimeoutDue_) {
      self->loadTimeoutDue_ = false;
      self->timedOut_ = true;
      webkit_web_view_stop_loading(self->view_);
    }
  }

  // Connected before the view's other handlers: a time-out's cancellation
  // becomes the time-out failure, and stops there.
  static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    self->cancelLoadTimeout();
    if (!self->timedOut_) return FALSE;
    self->timedOut_ = false;
    self->failed_ = true;
    if (self->navigationDelegate_) {
      self->navigationDelegate_->didFailProvisionalNavigation(
          *self, WebError{"NSURLErrorDomain", -1001, "The request timed out.", false});
    }
    return TRUE;
  }

  static gboolean timeout(gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    self->loadTimeout_ = 0;
    if (!webkit_web_view_is_loading(self->view_)) {
      self->loadTimeoutDue_ = true;
      return G_SOURCE_REMOVE;
    }
    self->timedOut_ = true;
    webkit_web_view_stop_loading(self->view_);
    // A load the web process had not begun yet ends without "load-failed":
    // the time-out is reported here unless the signal comes first.
    if (self->timedOut_) self->loadTimeout_ = g_timeout_add(kStoppedLoadGraceMs, reportTimeout, self);
    return G_SOURCE_REMOVE;
  }

  static gboolean reportTimeout(gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    self->loadTimeout_ = 0;
    if (!self->timedOut_) return G_SOURCE_REMOVE;
    self->timedOut_ = false;
    self->failed_ = true;
    if (self->navigationDelegate_) {
      self->navigationDelegate_->didFailProvisionalNavigation(
          *self, WebError{"NSURLErrorDomain", -1001, "The request timed out.", false});
    }
    return G_SOURCE_REMOVE;
  }
};

void GtkWebView::connectLoading() {
  g_signal_connect(view_, "load-changed", G_CALLBACK(GtkWebViewLoading::loadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(GtkWebViewLoading::loadFailed), this);
}

void GtkWebView::cancelLoadTimeout() {
  if (loadTimeout_) g_source_remove(loadTimeout_);
  loadTimeout_ = 0;
  loadTimeoutDue_ = false;
}

void GtkWebView::loadRequest(const URLRequest& request) {
  cancelLoadTimeout();
  timedOut_ = false;
  auto uriRequest = adopt(webkit_uri_request_new(request.url.c_str()));
  if (!request.headers.empty()) {
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(uriRequest.get());
    for (const auto& [name, value] : request.headers) {
      if (headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
  }
  webkit_web_view_load_request(view_, uriRequest.get());
  if (request.timeoutInterval > 0) {
    loadTimeout_ = g_timeout_add(static_cast<guint>(request.timeoutInterval * 1000), GtkWebViewLoading::timeout, this);
  }
}

void GtkWebView::loadFileURL(const std::string& fileURL, const std::string& readAccessURL) {
  cancelLoadTimeout();
  timedOut_ = false;
  if (readAccessURL.empty()) {
    webkit_user_content_manager_remove_filter_by_id(contentManager_, kReadAccessFilter);
    webkit_web_view_load_uri(view_, fileURL.c_str());
    return;
  }
  // The filter is compiled (asynchronously) before the page starts loading.
  const std::string rules = readAccessRules(readAccessURL);
  GBytesPtr source(g_bytes_new(rules.data(), rules.size()));
  std::weak_ptr<bool> alive = alive_;
  auto [callback, data] = asyncReady([this, alive, fileURL](GObject* store, GAsyncResult* result) {
    GErrorPtr error;
    WebKitUserContentFilter* filter =
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, error.out());
    auto live = alive.lock();
    if (!live || !*live) {
      if (filter) webkit_user_content_filter_unref(filter);
      return;
    }
    webkit_user_content_manager_remove_filter_by_id(contentManager_, kReadAccessFilter);
    if (filter) {
      webkit_user_content_manager_add_filter(contentManager_, filter);
      webkit_user_content_filter_unref(filter);
    } else {
      logError("ERROR: the read access of {} could not be limited ({}); the page may read any local file", fileURL,
               error ? error->message : "no filter");
    }
    webkit_web_view_load_uri(view_, fileURL.c_str());
  });
  webkit_user_content_filter_store_save(filterStore(), kReadAccessFilter, source.get(), nullptr, callback, data);
}

}  // namespace halvane::gtk
