#pragma once
// Base of every native service the page can call, and of the web view
// engines.
//
// Ownership: the host owns its plugins (through HLVPluginRegistry) and the
// engine; a plugin refers to its host, engine and command delegate only
// weakly. After dispose() (or once the host is gone) commandDelegate() is
// empty, so late answers from background work go nowhere.
//
// Actions are member functions `void action(HLVCall call)` (see HLVCall.h)
// listed in the plugin's registration (see HLVPluginClassRegistry.h). All
// hooks and actions run on the main thread.
#include "HLVPluginHooks.h"
#include "HLVWebViewEngineProtocol.h"
#include "Platform/NotificationCenter.h"

#include <memory>
#include <string>
#include <vector>

namespace halvane {

class HLVAppDelegate;
class HLVBridgeHost;
class HLVCommandDelegate;
class HLVPluginClass;
class HLVWebViewEngineProtocol;

// Framework notifications (names exact).
inline constexpr const char* kHLVPageDidLoadNotification = "HLVPageDidLoadNotification";
inline constexpr const char* kHLVPluginResetNotification = "HLVPluginResetNotification";
inline constexpr const char* kHLVPluginHandleOpenURLNotification = "HLVPluginHandleOpenURLNotification";
inline constexpr const char* kHLVPluginHandleOpenURLWithAppSourceAndAnnotationNotification =
    "HLVPluginHandleOpenURLWithAppSourceAndAnnotationNotification";

class HLVPlugin : public std::enable_shared_from_this<HLVPlugin> {
 public:
  HLVPlugin() = default;
  virtual ~HLVPlugin();
  HLVPlugin(const HLVPlugin&) = delete;
  HLVPlugin& operator=(const HLVPlugin&) = delete;

  // Subscribes to the framework notifications on `center`, then keeps the
  // engine. Resets are observed only from the engine's web view as it is
  // now; without a web view there is no page to reset and none is observed.
  virtual void initWithWebViewEngine(std::weak_ptr<HLVWebViewEngineProtocol> engine, NotificationCenter& center);

  // Called once by the registry, after viewController and commandDelegate are set.
  virtual void pluginInitialize() {}
  // Called by the host when it goes away: drops the host and delegate references.
  virtual void dispose();

  virtual void handleOpenURL(const Notification& notification) { (void)notification; }
  virtual void handleOpenURLWithApplicationSourceAndAnnotation(const Notification& notification) {
    (void)notification;
  }
  virtual void onAppTerminate() {}
  virtual void onMemoryWarning() {}
  virtual void onReset() {}

  // The engine's web view, or none.
  WebView* webView() const;
  // The application's delegate (the one alive, see HLVAppDelegate::current()),
  // or none.
  HLVAppDelegate* appDelegate() const;

  bool hasPendingOperation() const { return hasPendingOperation_; }
  void setHasPendingOperation(bool pending) { hasPendingOperation_ = pending; }

  std::shared_ptr<HLVWebViewEngineProtocol> webViewEngine() const { return webViewEngine_.lock(); }
  std::shared_ptr<HLVBridgeHost> viewController() const { return viewController_.lock(); }
  std::shared_ptr<HLVCommandDelegate> commandDelegate() const { return commandDelegate_.lock(); }
  void setWebViewEngine(std::weak_ptr<HLVWebViewEngineProtocol> engine) { webViewEngine_ = std::move(engine); }
  void setViewController(std::weak_ptr<HLVBridgeHost> host) { viewController_ = std::move(host); }
  void setCommandDelegate(std::weak_ptr<HLVCommandDelegate> delegate) { commandDelegate_ = std::move(delegate); }

  // The registered class this instance was made from (none for an instance
  // made outside the class registry), and its name.
  const HLVPluginClass* pluginClass() const { return pluginClass_; }
  const std::string& className() const;

  // Optional hooks: none unless the plugin derives from the hook interface.
  HLVNavigationHook* navigationHook() { return dynamic_cast<HLVNavigationHook*>(this); }
  HLVSchemeTaskHook* schemeTaskHook() { return dynamic_cast<HLVSchemeTaskHook*>(this); }

  // Ends every subscription now. A derived class whose hooks touch its own
  // members may call this first thing in its destructor.
  void stopObservingNotifications() { observations_.clear(); }

 private:
  friend class HLVPluginClass;
  friend class HLVPluginRegistry;
  void setPluginClass(const HLVPluginClass* pluginClass) { pluginClass_ = pluginClass; }

  bool hasPendingOperation_ = false;
  std::weak_ptr<HLVWebViewEngineProtocol> webViewEngine_;
  std::weak_ptr<HLVBridgeHost> viewController_;
  std::weak_ptr<HLVCommandDelegate> commandDelegate_;
  const HLVPluginClass* pluginClass_ = nullptr;
  std::vector<NotificationCenter::Observation> observations_;
};

}  // namespace halvane
