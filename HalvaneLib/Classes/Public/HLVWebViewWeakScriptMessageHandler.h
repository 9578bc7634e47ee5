#pragma once
// The forwarder between a web view's message channels and the engine: the
// web view holds it, and it holds the engine only weakly, so a web view that
// outlives its engine (a page still posting while the engine goes away)
// delivers nothing instead of reaching a destroyed engine.
//
// Thread rule: main thread only.
#include "Platform/WebView.h"

#include <memory>

namespace halvane {

class HLVWebViewWeakScriptMessageHandler final : public ScriptMessageHandler {
 public:
  explicit HLVWebViewWeakScriptMessageHandler(std::weak_ptr<ScriptMessageHandler> scriptMessageHandler)
      : scriptMessageHandler_(std::move(scriptMessageHandler)) {}

  // Passes the message on while the real handler lives.
  void didReceiveScriptMessage(WebView& webView, const ScriptMessage& message) override {
    if (auto handler = scriptMessageHandler_.lock()) handler->didReceiveScriptMessage(webView, message);
  }

  // The real handler, or none once it is gone.
  std::shared_ptr<ScriptMessageHandler> scriptMessageHandler() const { return scriptMessageHandler_.lock(); }

 private:
  std::weak_ptr<ScriptMessageHandler> scriptMessageHandler_;
};

}  // namespace halvane
