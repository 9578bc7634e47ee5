// Website data of GtkWebViews: the shared network session, where it keeps its
// data, and its cookies.
#include "GObjectPtr.h"
#include "GtkWebView.h"

#include <webkit/webkit.h>

#include <set>

namespace halvane::gtk {

namespace {

// The pair lives in a function-local static, so it exists from the first call on, whichever caller
// comes first. setWebsiteDataDirectories writes through the returned reference and
// sharedNetworkSession reads it; both strings are empty until set.
std::pair<std::string, std::string>& websiteDataDirectories() {
  static std::pair<std::string, std::string> directories;
  return directories;
}

Cookie cookieFrom(SoupCookie* soup) {
  Cookie cookie;
  cookie.name = soup_cookie_get_name(soup);
  cookie.value = soup_cookie_get_value(soup);
  cookie.domain = soup_cookie_get_domain(soup);
  cookie.path = soup_cookie_get_path(soup);
  cookie.secure = soup_cookie_get_secure(soup);
  cookie.httpOnly = soup_cookie_get_http_only(soup);
  // A session cookie has no expiry date, and `expires` then keeps its default. Otherwise it holds
  // Unix time in whole seconds.
  if (GDateTime* expires = soup_cookie_get_expires(soup)) cookie.expires = g_date_time_to_unix(expires);
  return cookie;
}

}  // namespace

// Must be called before the first sharedNetworkSession(): that call settles the session for the
// rest of the process, and a later change here only alters the stored pair.
void GtkWebView::setWebsiteDataDirectories(const std::string& dataDirectory, const std::string& cacheDirectory) {
  websiteDataDirectories() = {dataDirectory, cacheDirectory};
}

WebKitNetworkSession* GtkWebView::sharedNetworkSession() {
  static WebKitNetworkSession* session = [] {
    // Each app keeps its website data under its own data folder when told so.
    const auto& [data, cache] = websiteDataDirectories();
    // Both directories are needed. With only one of them set, the default session is used, just as
    // with none.
    if (!data.empty() && !cache.empty()) return webkit_network_session_new(data.c_str(), cache.c_str());
    return webkit_network_session_get_default();
  }();
  return session;
}

// Clears through the session of this view, for all types of data. `done` hears nothing of a
// failure, since the finish call drops the error.
void GtkWebView::removeAllWebsiteData(std::function<void()> done) {
  WebKitWebsiteDataManager* manager =
      webkit_network_session_get_website_data_manager(webkit_web_view_get_network_session(view_));
  auto [callback, data] = asyncReady([done = std::move(done)](GObject* source, GAsyncResult* result) {
    webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
    if (done) done();
  });
  webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, callback, data);
}

// `since` is in Unix seconds, as it is subtracted from the current time in seconds. At 1000.5 with
// `since` 990, the span is 10.5 seconds and WebKit is asked for 10500001 microseconds.
void GtkWebView::removeWebsiteDataModifiedSince(double since, std::function<void()> done) {
  // WebKit clears what changed within a time span before now; a span of 0
  // means everything, so a date to come must not reach it.
  const double span = static_cast<double>(g_get_real_time()) / G_USEC_PER_SEC - since;
  // Nothing can have changed since a moment that is now or ahead, so `done` runs at once, before
  // this method returns, and not from a later callback.
  if (span <= 0) {
    if (done) done();
    return;
  }
  WebKitWebsiteDataManager* manager =
      webkit_network_session_get_website_data_manager(webkit_web_view_get_network_session(view_));
  auto [callback, data] = asyncReady([done = std::move(done)](GObject* source, GAsyncResult* result) {
    webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
    if (done) done();
  });
  // Whole microseconds, at least one, rounded up so that data changed at `since` goes too.
  const auto microseconds = static_cast<GTimeSpan>(span * G_USEC_PER_SEC) + 1;
  webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, microseconds, nullptr, callback, data);
}

void GtkWebView::removeWebsiteDataExcept(const std::vector<std::string>& keepHosts, std::function<void()> done) {
  WebKitWebsiteDataManager* manager =
      webkit_network_session_get_website_data_manager(webkit_web_view_get_network_session(view_));
  std::set<std::string> kept(keepHosts.begin(), keepHosts.end());
  // `mutable` lets `done` be moved on into the second callback; in a const lambda the move would
  // quietly become a copy.
  auto [callback, data] = asyncReady([kept, done = std::move(done)](GObject* source, GAsyncResult* result) mutable {
    auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(source);
    GList* all = webkit_website_data_manager_fetch_finish(manager, result, nullptr);
    GList* removed = nullptr;
    for (GList* item = all; item; item = item->next) {
      auto* record = static_cast<WebKitWebsiteData*>(item->data);
      const char* name = webkit_website_data_get_name(record);
      // A record without a name cannot match a host to keep, so it goes too. `removed` only
      // borrows the records; `all` still owns them.
      if (!name || kept.count(name) == 0) removed = g_list_prepend(removed, record);
    }
    // Both lists travel into the callback so that the records stay alive until the removal has
    // ended.
    auto [removeCallback, removeData] = asyncReady([all, removed, done = std::move(done)](GObject* s, GAsyncResult* r) {
      webkit_website_data_manager_remove_finish(WEBKIT_WEBSITE_DATA_MANAGER(s), r, nullptr);
      // Frees the list cells only. The records are released once, through `all`, on the next line.
      g_list_free(removed);
      g_list_free_full(all, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
      if (done) done();
    });
    webkit_website_data_manager_remove(manager, WEBKIT_WEBSITE_DATA_ALL, removed, nullptr, removeCallback, removeData);
  });
  webkit_website_data_manager_fetch(manager, WEBKIT_WEBSITE_DATA_ALL, nullptr, callback, data);
}

void GtkWebView::getAllCookies(std::function<void(std::vector<Cookie>)> done) {
  WebKitCookieManager* manager = webkit_network_session_get_cookie_manager(webkit_web_view_get_network_session(view_));
  auto [callback, data] = asyncReady([done = std::move(done)](GObject* source, GAsyncResult* result) {
    // A failed fetch gives a null list, so `done` then receives an empty vector, the same as when
    // there are no cookies.
    GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
    std::vector<Cookie> cookies;
    for (GList* item = list; item; item = item->next) cookies.push_back(cookieFrom(static_cast<SoupCookie*>(item->data)));
    // Comes after the loop because cookieFrom reads from the cookies that this frees.
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    if (done) done(std::move(cookies));
  });
  webkit_cookie_manager_get_all_cookies(manager, nullptr, callback, data);
}

void GtkWebView::deleteCookie(const Cookie& cookie, std::function<void()> done) {
  WebKitCookieManager* manager = webkit_network_session_get_cookie_manager(webkit_web_view_get_network_session(view_));
  // A temporary cookie tells WebKit which one to delete. The maximum age of -1 means no expiry
  // date; the secure, HTTP-only and expiry values of `cookie` are not passed on.
  std::unique_ptr<SoupCookie, decltype(&soup_cookie_free)> soup(
      soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.c_str(), cookie.path.c_str(), -1),
      &soup_cookie_free);
  auto [callback, data] = asyncReady([done = std::move(done)](GObject* source, GAsyncResult* result) {
    webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
    if (done) done();
  });
  webkit_cookie_manager_delete_cookie(manager, soup.get(), nullptr, callback, data);
}

}  // namespace halvane::gtk
