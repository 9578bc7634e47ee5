/*
 * Forwards clearing to the window's web view, looked up anew before each step, and runs `done`
 * straight away when there is none.
 */
#include "InAppBrowserWebsiteData.h"

#include <memory>

namespace halvane {

void WebViewWebsiteData::removeAllDataExcept(const std::vector<std::string>& keep, std::function<void()> done) {
  WebView* view = view_();
  if (!view) {
    if (done) done();
    return;
  }
  view->removeWebsiteDataExcept(keep, std::move(done));
}

void WebViewWebsiteData::deleteCookies(bool sessionOnly, std::function<void()> done) {
  WebView* view = view_();
  if (!view) {
    if (done) done();
    return;
  }
  view->getAllCookies([lookup = view_, sessionOnly, done = std::move(done)](std::vector<Cookie> cookies) {
    // Answers once the last deletion has.
    auto remaining = std::make_shared<std::size_t>(1);
    auto finishOne = [remaining, done] {
      if (--*remaining == 0 && done) done();
    };
    for (const Cookie& cookie : cookies) {
      if (sessionOnly && cookie.expires) continue;
      WebView* current = lookup();
      if (!current) break;
      ++*remaining;
      current->deleteCookie(cookie, finishOne);
    }
    // Gives up the loop's own count of one: with two cookies the count reaches three, so `done`
    // waits for both answers; with none it runs here.
    finishOne();
  });
}

}  // namespace halvane
