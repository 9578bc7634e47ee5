/*
 * Passes a page's alert, confirm and prompt to the dialog presenter and keeps the pop-up web views
 * it creates. A dialog's answer travels through a shared slot captured by the button callback. A
 * pop-up is stored in windows_ under a number, can be looked up by view or by number, and is
 * destroyed when it closes.
 */
#include "HLVWebViewUIDelegate.h"

#include <memory>

namespace halvane {

HLVWebViewUIDelegate::HLVWebViewUIDelegate(std::string title, bool allowNewWindows,
                                           std::shared_ptr<DialogPresenter> dialogs,
                                           std::shared_ptr<WebViewFactory> factory,
                                           std::shared_ptr<const HLVLocalization> localization)
    : title_(std::move(title)), allowNewWindows_(allowNewWindows), localization_(std::move(localization)),
      dialogs_(std::move(dialogs)), factory_(std::move(factory)) {}

std::string HLVWebViewUIDelegate::text(std::string_view key) const {
  return localization_ ? localization_->localizedString(key) : std::string(key);
}

void HLVWebViewUIDelegate::runJavaScriptAlert(WebView&, const std::string& message, std::function<void()> done) {
  // A presenter that drops the dialog without answering still lets the page
  // go on: the slot answers when its last copy goes.
  auto slot = shareOnce(Once<void>(std::move(done)));
  if (!dialogs_) return (*slot)();
  dialogs_->presentAlert(AlertRequest{title_, message, {text("OK")}, std::nullopt},
                         [slot](int, std::string) { (*slot)(); });
}

void HLVWebViewUIDelegate::runJavaScriptConfirm(WebView&, const std::string& message, Once<bool> answer) {
  // With no presenter the page gets the same answer as Cancel at once, so its script is not left
  // waiting.
  if (!dialogs_) return answer(false);
  auto slot = shareOnce(std::move(answer));
  // The button index follows the order of the texts: OK is 0 and gives true, Cancel is 1 and gives
  // false.
  dialogs_->presentAlert(AlertRequest{title_, message, {text("OK"), text("Cancel")}, std::nullopt},
                         [slot](int button, std::string) { (*slot)(button == 0); });
}

void HLVWebViewUIDelegate::runJavaScriptTextInput(WebView&, const std::string& prompt, const std::string& defaultText,
                                                  Once<std::optional<std::string>> answer) {
  if (!dialogs_) return answer(std::nullopt);
  auto slot = shareOnce(std::move(answer));
  dialogs_->presentAlert(AlertRequest{title_, prompt, {text("OK"), text("Cancel")}, defaultText},
                         [slot](int button, std::string text) {
                           // OK on an empty field gives an empty string, which stays distinct from
                           // the nullopt of a cancelled prompt.
                           if (button == 0) {
                             (*slot)(std::move(text));
                           } else {
                             (*slot)(std::nullopt);
                           }
                         });
}

WebView* HLVWebViewUIDelegate::createWebView(WebView& opener, const WebViewConfiguration& configuration,
                                             const NavigationAction& action) {
  if (action.hasTargetFrame && action.targetsMainFrame) return nullptr;
  // The request then loads in the opener, replacing its page, and null reports that no new view
  // exists.
  if (!allowNewWindows_ || !factory_) {
    opener.loadRequest(action.request);
    return nullptr;
  }
  auto view = factory_->createWebView(Rect{}, configuration);
  if (!view) return nullptr;
  view->setUIDelegate(opener.uiDelegate());
  view->setNavigationDelegate(opener.navigationDelegate());
  if (scriptMessageHandler_) view->setScriptMessageHandler(scriptMessageHandler_);
  // Taken before the move empties view; windows_ keeps ownership, so the pointer is good until
  // webViewDidClose erases the entry.
  WebView* raw = view.get();
  // The counter never goes back: if window 1 closes, the next is 2, so a late answer tagged "~1"
  // cannot reach the wrong page.
  windows_.push_back(Window{++lastWindowNumber_, std::move(view)});
  return raw;
}

void HLVWebViewUIDelegate::webViewDidClose(WebView& webView) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->view.get() == &webView) {
      // Erasing destroys the web view, so webView must not be touched afterwards.
      windows_.erase(it);
      return;
    }
  }
}

uint64_t HLVWebViewUIDelegate::windowNumber(const WebView& webView) const {
  for (const auto& window : windows_) {
    if (window.view.get() == &webView) return window.number;
  }
  // The main view is not in windows_ and so gets 0.
  return 0;
}

WebView* HLVWebViewUIDelegate::window(uint64_t number) const {
  for (const auto& window : windows_) {
    if (window.number == number) return window.view.get();
  }
  return nullptr;
}

}  // namespace halvane
