#pragma once
// Serves "hlvfile:" URLs to the web view (<img src>, fetch()): the whole
// entry read through its file system, 200 with its MIME type, or 404 with
// no body when the read fails. Responses are never cached.
#include "HLVBridgeHost.h"
#include "Platform/WebView.h"

#include <memory>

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

 private:
  std::weak_ptr<HLVBridgeHost> host_;
};

}  // namespace halvane
