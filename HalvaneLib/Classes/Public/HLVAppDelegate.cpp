/*
 * Carries the application from launch to a visible host view and turns an incoming URL into two
 * notifications. Each delegate registers itself on construction and leaves on destruction, which
 * is how current() finds the newest live one. Launching and URL opening assert the main thread,
 * which the constructor records when it runs there.
 */
#include "HLVAppDelegate.h"

#include "HLVPlugin.h"
#include "Platform/Logger.h"
#include "Platform/MainThread.h"

#include <fmt/format.h>

#include <vector>

namespace halvane {

namespace {
// The live delegates, oldest first.
std::vector<HLVAppDelegate*>& liveDelegates() {
  // Holds plain pointers that own nothing; the destructor must remove its entry or current() would
  // return a dangling one.
  static std::vector<HLVAppDelegate*> delegates;
  return delegates;
}
}  // namespace

HLVAppDelegate::HLVAppDelegate(const HLVHostEnvironment& environment) : environment_(environment) {
  if (environment_.mainDispatcher.isMainThread()) recordMainThread();
  liveDelegates().push_back(this);
}

// Erases by value, so delegates may be destroyed in any order.
HLVAppDelegate::~HLVAppDelegate() { std::erase(liveDelegates(), this); }

HLVAppDelegate* HLVAppDelegate::current() { return liveDelegates().empty() ? nullptr : liveDelegates().back(); }

std::string HLVAppDelegate::platformVersion() { return fmt::format("{}.{}.{}", 7, 1, 1); }

bool HLVAppDelegate::applicationWillFinishLaunchingWithOptions(const Json&) {
  logf("Quenlow Halvane iOS platform version {} is starting.", platformVersion());
  return true;
}

bool HLVAppDelegate::applicationDidFinishLaunchingWithOptions(const Json&) {
  HLV_ASSERT_MAIN_THREAD();
  if (!viewController) viewController = HLVViewController::create(environment_);
  if (HostWindow* window = this->window()) {
    if (environment_.bundle) {
      // A missing bundle or a name that is not a string leaves the window's title as it was.
      const Json name = environment_.bundle->objectForInfoDictionaryKey("CFBundleDisplayName");
      if (name.is_string()) window->setTitle(name.get<std::string>());
    }
    window->present();
  }
  viewController->viewDidLoad();
  viewController->viewWillAppear();
  viewController->viewDidAppear();
  return true;
}

bool HLVAppDelegate::applicationOpenURL(const std::string& url, const Json& options) {
  HLV_ASSERT_MAIN_THREAD();
  if (url.empty()) return false;
  Json info = Json::object();
  info["url"] = url;
  if (options.is_object()) {
    // Only these two keys are copied; other options do not reach the observers.
    for (const char* key : {kHLVOpenURLOptionsSourceApplicationKey, kHLVOpenURLOptionsAnnotationKey}) {
      if (auto value = options.find(key); value != options.end()) info[key] = *value;
    }
  }
  environment_.notificationCenter.post(kHLVPluginHandleOpenURLNotification, this, url);
  environment_.notificationCenter.post(kHLVPluginHandleOpenURLWithAppSourceAndAnnotationNotification, this,
                                       std::move(info));
  // True means the notifications were posted, not that an observer handled the URL.
  return true;
}

}  // namespace halvane
