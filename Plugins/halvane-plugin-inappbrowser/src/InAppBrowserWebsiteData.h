#pragma once
// Clearing the shared web store before a browser window loads ("cleardata",
// "clearcache", "clearsessioncache").
//
// Thread rule: main thread; `done` runs once, on the main thread.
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

}  // namespace halvane
