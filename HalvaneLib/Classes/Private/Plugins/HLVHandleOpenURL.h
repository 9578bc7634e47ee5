#pragma once
// Passes a URL that another application opened this one with to the page's
// handleOpenURL function, once the page has loaded.
//
// A URL that arrives before the first page load waits for it (a newer one
// replaces a waiting one); after the first page load a URL reaches the page
// at once. The page is called through
//   document.addEventListener('deviceready',function(){if (typeof handleOpenURL === 'function') { handleOpenURL("<url>");}});
// so a page without handleOpenURL ignores it.
//
// The plugin sees the first page load only when it exists by then: list it
// for start-up in config.xml (an "onload" feature).
//
// Thread rule: main thread only.
#include "HLVPlugin.h"
#include "Platform/NotificationCenter.h"

#include <optional>
#include <string>
#include <vector>

namespace halvane {

class HLVHandleOpenURL final : public HLVPlugin {
 public:
  HLVHandleOpenURL() = default;
  ~HLVHandleOpenURL() override;

  // Also remembers the center, for the subscriptions of pluginInitialize.
  void initWithWebViewEngine(std::weak_ptr<HLVWebViewEngineProtocol> engine, NotificationCenter& center) override;
  // Subscribes to "HLVPluginHandleOpenURLNotification" and
  // "HLVPageDidLoadNotification" (any sender).
  void pluginInitialize() override;

  // The notification's object is the URL text; anything else is ignored.
  void applicationLaunchedWithUrl(const Notification& notification);
  void applicationPageDidLoad(const Notification& notification);
  // With pageLoaded, calls the page's handleOpenURL now; otherwise the URL
  // waits for the page.
  void processOpenUrl(const std::string& url, bool pageLoaded);

  // The page script for a URL: the text goes into the script as a string
  // literal, escaped.
  static std::string scriptForURL(const std::string& url);

  bool pageLoaded() const { return _pageLoaded; }
  const std::optional<std::string>& waitingURL() const { return _url; }

 private:
  bool _pageLoaded = false;
  std::optional<std::string> _url;
  NotificationCenter* center_ = nullptr;
  std::vector<NotificationCenter::Observation> observations_;
};

}  // namespace halvane
