#pragma once
// The page's dialogs (alert, confirm, prompt) as native dialogs titled with
// the app's display name, and pop-up windows when the app allows them.
// The buttons' texts ("OK", "Cancel") go through the app's localisation.
#include "HLVLocalization.h"
#include "Platform/Dialogs.h"
#include "Platform/HostWindow.h"
#include "Platform/WebView.h"

#include <memory>
#include <string>
#include <vector>

namespace halvane {

class HLVWebViewUIDelegate final : public WebViewUIDelegate {
 public:
  // Without a localisation the buttons keep their texts.
  HLVWebViewUIDelegate(std::string title, bool allowNewWindows, std::shared_ptr<DialogPresenter> dialogs,
                       std::shared_ptr<WebViewFactory> factory,
                       std::shared_ptr<const HLVLocalization> localization = nullptr);

  void runJavaScriptAlert(WebView&, const std::string& message, std::function<void()> done) override;
  void runJavaScriptConfirm(WebView&, const std::string& message, Once<bool> answer) override;
  void runJavaScriptTextInput(WebView&, const std::string& prompt, const std::string& defaultText,
                              Once<std::optional<std::string>> answer) override;
  WebView* createWebView(WebView& opener, const WebViewConfiguration& configuration,
                         const NavigationAction& action) override;
  void webViewDidClose(WebView& webView) override;

  const std::string& title() const { return title_; }
  bool allowNewWindows() const { return allowNewWindows_; }
  size_t windowCount() const { return windows_.size(); }

  // Pop-ups get the channel's handler, so that their pages reach the bridge
  // under the main view's sender rules. Not owned.
  void setScriptMessageHandler(ScriptMessageHandler* handler) { scriptMessageHandler_ = handler; }
  // Each pop-up has a number (from 1, never reused); 0 is none.
  uint64_t windowNumber(const WebView& webView) const;
  WebView* window(uint64_t number) const;

 private:
  std::string text(std::string_view key) const;

  std::string title_;
  bool allowNewWindows_;
  std::shared_ptr<const HLVLocalization> localization_;
  std::shared_ptr<DialogPresenter> dialogs_;
  std::shared_ptr<WebViewFactory> factory_;
  ScriptMessageHandler* scriptMessageHandler_ = nullptr;
  // Pop-up web views currently shown, each in its own window, by number.
  struct Window {
    uint64_t number;
    std::unique_ptr<WebView> view;
  };
  std::vector<Window> windows_;
  uint64_t lastWindowNumber_ = 0;
};

}  // namespace halvane
