#pragma once
// Serves "hlvfile:" URLs to the web view (<img src>, fetch()): the whole
// entry read through its file system, 200 with its MIME type, or 404 with
// no body when the read fails. Responses are never cached. The scheme is
// local (remote documents cannot load it), and fetch() may read an answer
// only from the app's own pages.
#include "HLVBridgeHost.h"
#include "Platform/WebView.h"

#include <memory>
#include <optional>
#include <string>

namespace halvane {

class HLVFile;

class HLVFilesystemURLProtocol final : public URLSchemeHandler {
 public:
  // The file service is the one that initialised last; when there is none
  // yet, the host is asked for it (which creates it).
  explicit HLVFilesystemURLProtocol(std::weak_ptr<HLVBridgeHost> host) : host_(std::move(host)) {}

  void startURLSchemeTask(WebView& webView, std::shared_ptr<URLSchemeTask> task) override;
  void stopURLSchemeTask(WebView&, std::shared_ptr<URLSchemeTask>) override {}

  // Reads the URL and answers the task (main thread). The read runs on the
  // service's background pool when it has one; the answer is posted back.
  static void serve(const std::shared_ptr<HLVFile>& service, std::shared_ptr<URLSchemeTask> task);

  // The Access-Control-Allow-Origin for a request's Origin: only the app's
  // own pages' origin (`appOrigin`, HLVWebViewEngineProtocol::appPageOrigin)
  // is allowed; "null" only when the app itself runs as file: pages, since
  // every sandboxed frame sends "null" too.
  static std::optional<std::string> allowedOrigin(const std::optional<std::string>& origin,
                                                  const std::optional<std::string>& appOrigin);

 private:
  std::weak_ptr<HLVBridgeHost> host_;
};

}  // namespace halvane
