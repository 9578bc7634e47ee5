#pragma once
// Serves the toolkit engine's scheme ("vantric://localhost/" by default)
// from a base folder: the bundle's web folder or a deployed snapshot. The
// base folder may be swapped between requests; a request keeps the file it
// has worked out.
//
//   - an empty or extensionless path gets the base folder's index.html
//     (client-side routes of a single-page app load the app);
//   - "/_app_file_<absolute path>" serves a file of the app's sandbox or
//     bundle (after ".." and links are resolved), anything else is 404;
//   - files the base folder lacks that the framework ships (halvane.js,
//     plugin page modules) come from the framework;
//   - 200 and 404 carry exactly "Content-Type" and "Cache-Control: no-cache";
//     media (11 extensions, any letter case) carry "Content-Type" and
//     "Content-Length"; single byte ranges are answered with 206; bodies
//     are streamed from the file.
//
// The serving itself is the app scheme's (HLVURLSchemeHandler with folder
// serving), so both schemes and the loopback media relay follow one rule.
//
// Thread rule: main thread only.
#include "HLVURLSchemeHandler.h"
#include "Platform/WebView.h"

#include <filesystem>
#include <memory>
#include <string>

namespace halvane {

class HLVBridgeHost;

class VTRAssetHandler final : public URLSchemeHandler {
 public:
  VTRAssetHandler(std::filesystem::path basePath, std::string scheme, std::weak_ptr<HLVBridgeHost> host);

  // Replaces the base folder for the requests that start from now on.
  void setAssetPath(const std::filesystem::path& path);
  const std::filesystem::path& basePath() const { return state_->basePath; }
  const std::string& scheme() const { return scheme_; }

  void startURLSchemeTask(WebView& webView, std::shared_ptr<URLSchemeTask> task) override;
  // Logs "stop"; the platform ends the stream itself.
  void stopURLSchemeTask(WebView& webView, std::shared_ptr<URLSchemeTask> task) override;

  static std::string getMimeType(const std::string& extension) { return HLVURLSchemeHandler::getMimeType(extension); }
  static bool isMediaExtension(const std::string& extension) { return HLVURLSchemeHandler::isMediaExtension(extension); }

  // The server behind this handler, which the media relay resolves through.
  const std::shared_ptr<HLVURLSchemeHandler>& server() const { return server_; }

 private:
  struct State {
    std::filesystem::path basePath;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::string scheme_;
  std::shared_ptr<HLVURLSchemeHandler> server_;
};

}  // namespace halvane
