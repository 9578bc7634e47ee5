/*
 * Puts a changeable base folder under the app scheme's request server. The folder sits in a small
 * shared state that the server reads through a callback, so setAssetPath takes effect without
 * rebuilding the server or anything that holds it. Starts are forwarded to that server, while
 * stops are just logged.
 */
#include "VTRAssetHandler.h"

#include "Platform/Logger.h"

namespace halvane {

VTRAssetHandler::VTRAssetHandler(std::filesystem::path basePath, std::string scheme,
                                 std::weak_ptr<HLVBridgeHost> host)
    : scheme_(std::move(scheme)) {
  state_->basePath = std::move(basePath);
  // The callback holds the state weakly because server() hands the server out and it can outlive
  // this handler; it then gets an empty folder.
  std::weak_ptr<State> state = state_;
  server_ = std::make_shared<HLVURLSchemeHandler>(
      std::move(host), HLVURLSchemeHandler::FolderServing{[state] {
                         auto current = state.lock();
                         return current ? current->basePath : std::filesystem::path();
                       },
                                                           "index.html"});
}

void VTRAssetHandler::setAssetPath(const std::filesystem::path& path) { state_->basePath = path; }

void VTRAssetHandler::startURLSchemeTask(WebView& webView, std::shared_ptr<URLSchemeTask> task) {
  server_->startURLSchemeTask(webView, std::move(task));
}

void VTRAssetHandler::stopURLSchemeTask(WebView&, std::shared_ptr<URLSchemeTask>) { logLine("stop"); }

}  // namespace halvane
