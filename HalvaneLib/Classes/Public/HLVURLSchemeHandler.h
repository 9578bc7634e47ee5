#pragma once
// Serves the app scheme: lets each plugin take a request over, else serves
// files of the web folder, the start page for folder-like paths, and device
// files under "/_app_file_".
//
// Bodies are streamed from the file by the web view platform, never read
// whole into memory.
//
// Thread rule: main thread only.
#include "HLVPlugin.h"
#include "Platform/WebView.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace halvane {

class HLVBridgeHost;

class HLVURLSchemeHandler final : public URLSchemeHandler {
 public:
  // Serving from a folder other than the bundle's web folder (the toolkit
  // engine's asset server): `folder` is asked on every request, so it may
  // change between requests; folder-like paths get `folderPage`; requests
  // are not offered to plugins. Everything else is the app scheme's rule:
  // /_app_file_, dot segments, framework files, ranges, streaming, headers.
  struct FolderServing {
    std::function<std::filesystem::path()> folder;
    std::string folderPage = "index.html";
  };

  explicit HLVURLSchemeHandler(std::weak_ptr<HLVBridgeHost> viewController);
  HLVURLSchemeHandler(std::weak_ptr<HLVBridgeHost> viewController, FolderServing serving);
  static std::shared_ptr<HLVURLSchemeHandler> initWithVC(std::weak_ptr<HLVBridgeHost> viewController) {
    return std::make_shared<HLVURLSchemeHandler>(std::move(viewController));
  }

  void startURLSchemeTask(WebView& webView, std::shared_ptr<URLSchemeTask> task) override;
  void stopURLSchemeTask(WebView& webView, std::shared_ptr<URLSchemeTask> task) override;

  // "text/html" for no extension, the registry's type, else "application/octet-stream".
  static std::string getMimeType(const std::string& extension);
  static bool isMediaExtension(const std::string& extension);

  // The file a request URL names (no plugin involved), or none for a URL
  // of another scheme. Exposed for tests.
  std::optional<std::filesystem::path> fileForURL(const std::string& url) const;

  // The file answered with 200 for a URL (a readable regular file) and its
  // MIME type, or none (404). The media relay serves through this too, so it
  // can never serve a file the scheme would not.
  std::optional<RelayedFile> servedFile(const std::string& url) const;

  std::shared_ptr<HLVPlugin> schemePlugin() const { return schemePlugin_.lock(); }

 private:
  std::weak_ptr<HLVBridgeHost> viewController_;
  std::weak_ptr<HLVPlugin> schemePlugin_;
  std::optional<FolderServing> serving_;
};

}  // namespace halvane
