/*
 * Connects a plugin to framework notifications and looks up its weakly held engine on demand. The
 * callbacks stored in observations_ call the virtual hooks through a raw `this`, so the
 * subscriptions must not outlive the object.
 */
#include "HLVPlugin.h"

#include "HLVAppDelegate.h"
#include "HLVPluginClassRegistry.h"
#include "HLVWebViewEngineProtocol.h"

namespace halvane {

HLVPlugin::~HLVPlugin() { stopObservingNotifications(); }

void HLVPlugin::initWithWebViewEngine(std::weak_ptr<HLVWebViewEngineProtocol> engine, NotificationCenter& center) {
  // Clearing first lets a repeated call replace the subscriptions; otherwise each hook would run
  // twice per notification.
  observations_.clear();
  observations_.push_back(
      center.addObserver(kAppWillTerminateNotification, nullptr, [this](const Notification&) { onAppTerminate(); }));
  observations_.push_back(center.addObserver(kAppDidReceiveMemoryWarningNotification, nullptr,
                                             [this](const Notification&) { onMemoryWarning(); }));
  observations_.push_back(center.addObserver(kHLVPluginHandleOpenURLNotification, nullptr,
                                             [this](const Notification& n) { handleOpenURL(n); }));
  observations_.push_back(
      center.addObserver(kHLVPluginHandleOpenURLWithAppSourceAndAnnotationNotification, nullptr,
                         [this](const Notification& n) { handleOpenURLWithApplicationSourceAndAnnotation(n); }));
  auto strongEngine = engine.lock();
  // The view is passed as the sender, which ties this subscription to it; a later setWebViewEngine
  // does not move it.
  if (const WebView* view = strongEngine ? strongEngine->engineWebView() : nullptr) {
    observations_.push_back(
        center.addObserver(kHLVPluginResetNotification, view, [this](const Notification&) { onReset(); }));
  }
  webViewEngine_ = std::move(engine);
}

// The engine reference and the subscriptions stay, so hooks can still run afterwards, with
// viewController() and commandDelegate() empty.
void HLVPlugin::dispose() {
  viewController_.reset();
  commandDelegate_.reset();
}

WebView* HLVPlugin::webView() const {
  auto engine = webViewEngine_.lock();
  return engine ? engine->engineWebView() : nullptr;
}

HLVAppDelegate* HLVPlugin::appDelegate() const { return HLVAppDelegate::current(); }

const std::string& HLVPlugin::className() const {
  // Static, because the function returns a reference.
  static const std::string kNone;
  return pluginClass_ ? pluginClass_->name() : kNone;
}

}  // namespace halvane
