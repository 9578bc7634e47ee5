#pragma once
// WebDriver automation of a running app (`halvane run --automation`): WebKit's
// own WebDriver server (WebKitWebDriver) starts the program, the shared web
// context accepts its automation session, and a session asking for a browsing
// context gets the app's own web view (no new window).
#include <webkit/webkit.h>

#include <functional>

namespace halvane::gtk {

// Whether web views are made to be controlled by automation (set before the
// first web view is made).
bool automationEnabled();

// Allows automation on the shared context. `appView` answers the view a
// session drives (null while there is none yet). Main thread, before the
// first web view is made.
void enableAutomation(std::function<WebKitWebView*()> appView);

}  // namespace halvane::gtk
