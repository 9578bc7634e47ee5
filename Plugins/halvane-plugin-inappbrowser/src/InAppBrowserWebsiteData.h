#pragma once
// Clearing the shared web store before a browser window loads ("cleardata",
// "clearcache", "clearsessioncache").
//
// Thread rule: main thread; `done` runs once, on the main thread.
#include "Platform/WebView.h"

#include <functional>
#include <string>
#include <vector>

namespace halvane {

class InAppBrowserWebsiteData {
 public:
  virtual ~InAppBrowserWebsiteData() = default;
  // Removes every kind of website data of every site except the ones named
  // in `keep` (host names; the app's own origins).
  virtual void removeAllDataExcept(const std::vector<std::string>& keep, std::function<void()> done) = 0;
  // Deletes every cookie, or only the session cookies (no expiry).
  virtual void deleteCookies(bool sessionOnly, std::function<void()> done) = 0;
};

// The shared store as the browser window's web view reaches it (every
// backend's WebView clears data and cookies). `view` answers the window's
// web view, or none once the window is gone: then nothing more is removed.
class WebViewWebsiteData final : public InAppBrowserWebsiteData {
 public:
  using ViewLookup = std::function<WebView*()>;
  explicit WebViewWebsiteData(ViewLookup view) : view_(std::move(view)) {}

  void removeAllDataExcept(const std::vector<std::string>& keep, std::function<void()> done) override;
  void deleteCookies(bool sessionOnly, std::function<void()> done) override;

 private:
  ViewLookup view_;
};

}  // namespace halvane
