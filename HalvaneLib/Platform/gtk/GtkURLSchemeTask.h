#pragma once
// Custom-scheme requests of GtkWebViews: one handler registered per scheme on
// the shared context, each request handed to the URLSchemeHandler of the web
// view that made it as a GtkURLSchemeTask.
//
// Thread rule: main thread.
#include "../WebView.h"

#include <glib-object.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitWebContext WebKitWebContext;

namespace halvane::gtk {

// Registers `scheme` on `context` once (secure, CORS-enabled); its requests
// go to the handler the requesting GtkWebView was configured with for it.
void registerURLScheme(WebKitWebContext* context, const std::string& scheme, bool local = false);

// A custom-scheme request handed to a URLSchemeHandler. The response is
// collected and sent on didFinish, its body streamed from memory or from a
// file region.
//
// The task offers no request body: reading a body that is a Blob crashes the
// web process inside WebKitGTK 2.50 (webkit_uri_scheme_request_get_http_body),
// so pages send bytes where a body is needed.
class GtkURLSchemeTask final : public URLSchemeTask, public std::enable_shared_from_this<GtkURLSchemeTask> {
 public:
  // Tasks are made here: whichever thread drops the last reference, the task
  // is destroyed on the thread that made it (the main loop).
  static std::shared_ptr<GtkURLSchemeTask> create(WebKitURISchemeRequest* request,
                                                  std::weak_ptr<URLSchemeHandler> handler);
  ~GtkURLSchemeTask() override;
  // Tasks not destroyed yet (for tests).
  static int liveTasks() { return live_.load(); }

  const std::string& url() const override { return url_; }
  const std::string& method() const override { return method_; }
  std::optional<std::string> header(const std::string& name) const override;
  void didReceiveResponse(int status, std::vector<std::pair<std::string, std::string>> headers,
                          std::optional<uint64_t> contentLength) override;
  void didReceiveData(std::string bytes) override { body_ += bytes; }
  void didReceiveFile(const std::string& path, uint64_t offset, std::optional<uint64_t> length) override;
  void didFinish() override;
  void didFailWithError(const WebError& error) override;
  bool isStopped() const override { return stopped_; }

 private:
  static void toggled(gpointer data, GObject* object, gboolean isLast);
  GtkURLSchemeTask(WebKitURISchemeRequest* request, std::weak_ptr<URLSchemeHandler> handler);
  void reportStop();
  static std::atomic<int> live_;
  void finishWithError(GQuark domain, int code, const char* message);

  WebKitURISchemeRequest* request_;  // held by a toggle reference, see toggled()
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

}  // namespace halvane::gtk
