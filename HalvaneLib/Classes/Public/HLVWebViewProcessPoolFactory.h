#pragma once
// The one web content process pool that the engine and the in-app browser
// give the web view configurations they make themselves, so that their pages
// share processes (and, here, the backend's web context).
//
// Thread rule: sharedFactory() may be called from any thread (created once,
// on first use); the pool is used on the main thread.
#include "Platform/WebView.h"

#include <memory>

namespace halvane {

class HLVWebViewProcessPoolFactory {
 public:
  static HLVWebViewProcessPoolFactory& sharedFactory();

  std::shared_ptr<const WebProcessPool> sharedProcessPool() const { return sharedPool_; }

 private:
  HLVWebViewProcessPoolFactory() = default;

  const std::shared_ptr<const WebProcessPool> sharedPool_ = std::make_shared<WebProcessPool>();
};

}  // namespace halvane
