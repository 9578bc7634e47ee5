#include "GtkURLSchemeTask.h"

#include "FileRegionInputStream.h"
#include "GObjectPtr.h"
#include "GtkWebView.h"

#include <webkit/webkit.h>

#include <thread>

#include <cerrno>
#include <set>

#include <fcntl.h>
#include <unistd.h>

namespace halvane::gtk {

namespace {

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
    std::unique_ptr<GError, GErrorDeleter> error(
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No handler for the scheme %s", scheme ? scheme : ""));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  handler->startURLSchemeTask(*view, GtkURLSchemeTask::create(request, handler));
}

}  // namespace

void registerURLScheme(WebKitWebContext* context, const std::string& scheme, bool local) {
  static std::set<std::string> registered;
  if (!registered.insert(scheme).second) return;
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), handleSchemeRequest, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // A local scheme loads only in local documents: remote pages cannot use it
  // to read or even show the app's files.
  if (local) webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

// WORKAROUND(WebKitGTK 2.50): no stop callback for scheme requests; WebKit
// gives no word when it abandons one (the page went away, the fetch was aborted).
// Remove when: WebKitGTK reports abandoned scheme requests itself; then call
// stopURLSchemeTask from that report and hold the request with a plain reference.
//
// The task holds the request through a toggle reference instead: when WebKit
// drops its own references before the task has answered, the toggle fires
// (isLast) and the handler's stopURLSchemeTask is called from the main loop.
// The toggle also fires after a normal completion, which the finished flag
// tells apart.
GtkURLSchemeTask::GtkURLSchemeTask(WebKitURISchemeRequest* request, std::weak_ptr<URLSchemeHandler> handler)
    : request_(request), handler_(std::move(handler)) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  url_ = uri ? uri : "";
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  method_ = method ? method : "GET";
  g_weak_ref_init(&view_, webkit_uri_scheme_request_get_web_view(request));
  g_object_add_toggle_ref(G_OBJECT(request_), toggled, this);
  ++live_;
}

std::atomic<int> GtkURLSchemeTask::live_{0};

std::shared_ptr<GtkURLSchemeTask> GtkURLSchemeTask::create(WebKitURISchemeRequest* request,
                                                           std::weak_ptr<URLSchemeHandler> handler) {
  // The last reference may go on any thread (a plugin's read finishing on the
  // pool); the task, WebKit objects inside, is destroyed on the main loop.
  return std::shared_ptr<GtkURLSchemeTask>(
      new GtkURLSchemeTask(request, std::move(handler)), [main = std::this_thread::get_id()](GtkURLSchemeTask* task) {
        if (std::this_thread::get_id() == main) {
          delete task;
          return;
        }
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer held) -> gboolean {
              delete static_cast<GtkURLSchemeTask*>(held);
              return G_SOURCE_REMOVE;
            },
            task, nullptr);
      });
}

GtkURLSchemeTask::~GtkURLSchemeTask() {
  --live_;
  if (!finished_ && !stopped_) finishWithError(G_IO_ERROR, G_IO_ERROR_CANCELLED, "The request was not answered");
  g_weak_ref_clear(&view_);
  g_object_remove_toggle_ref(G_OBJECT(request_), toggled, this);
}

// Our reference became the last one (isLast) or stopped being it.
void GtkURLSchemeTask::toggled(gpointer data, GObject*, gboolean isLast) {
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

void GtkURLSchemeTask::reportStop() {
  auto handler = handler_.lock();
  GObjectPtr<WebKitWebView> native(static_cast<WebKitWebView*>(g_weak_ref_get(&view_)));
  GtkWebView* view = native ? GtkWebView::fromNative(native.get()) : nullptr;
  if (handler && view) handler->stopURLSchemeTask(*view, shared_from_this());
}

std::optional<std::string> GtkURLSchemeTask::header(const std::string& name) const {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request_);
  if (!headers) return std::nullopt;
  const char* value = soup_message_headers_get_one(headers, name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void GtkURLSchemeTask::didReceiveResponse(int status, std::vector<std::pair<std::string, std::string>> headers,
                                          std::optional<uint64_t> contentLength) {
  status_ = status;
  headers_ = std::move(headers);
  contentLength_ = contentLength;
}

void GtkURLSchemeTask::didReceiveFile(const std::string& path, uint64_t offset, std::optional<uint64_t> length) {
  filePath_ = path;
  fileOffset_ = offset;
  fileLength_ = length;
}

void GtkURLSchemeTask::didFinish() {
  if (finished_ || stopped_) return;
  finished_ = true;
  GObjectPtr<GInputStream> stream;
  gint64 length = -1;
  if (filePath_) {
    // Only the named region is streamed, read as WebKit asks for it.
    const int fd = ::open(filePath_->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      const int code = errno;
      finishWithError(G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
      return;
    }
    stream = adopt(newFileRegionInputStream(fd, fileOffset_, fileLength_));
    if (fileLength_) length = static_cast<gint64>(*fileLength_);
  } else {
    GBytesPtr bytes(g_bytes_new(body_.data(), body_.size()));
    stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    length = static_cast<gint64>(body_.size());
  }
  if (contentLength_) length = static_cast<gint64>(*contentLength_);
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), length));
  const char* reason = soup_status_get_phrase(static_cast<guint>(status_));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status_), reason ? reason : "Status");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers_) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // WORKAROUND(WebKitGTK 2.50): the type given with set_content_type does
    // not show to fetch() as a "Content-Type" header.
    // Remove when: a response's content type shows as its header by itself;
    // then set it once, with set_content_type or the header.
    // The type goes both ways: as the header and through set_content_type.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request_, response.get());
}

void GtkURLSchemeTask::didFailWithError(const WebError& error) {
  if (finished_ || stopped_) return;
  finished_ = true;
  finishWithError(g_quark_from_string(error.domain.empty() ? "halvane" : error.domain.c_str()), error.code,
                  error.description.c_str());
}

void GtkURLSchemeTask::finishWithError(GQuark domain, int code, const char* message) {
  std::unique_ptr<GError, GErrorDeleter> error(g_error_new_literal(domain, code, message));
  webkit_uri_scheme_request_finish_error(request_, error.get());
}

}  // namespace halvane::gtk
