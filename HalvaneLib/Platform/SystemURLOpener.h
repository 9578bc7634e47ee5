#pragma once
// Hands a URL to the system: the application the desktop has registered for
// the URL's scheme opens it (a browser for https, a dialer for tel, ...).
//
// The URL travels to the handler as one argument, never through a shell.
//
// Thread rule: main thread.
#include <string>

namespace halvane {

class SystemURLOpener {
 public:
  virtual ~SystemURLOpener() = default;

  // Launches the handler of the URL's scheme with the URL. False when the
  // URL has no scheme, no handler is registered for it, or the launch failed.
  virtual bool openURL(const std::string& url) = 0;

  // Whether a handler is registered for the URL's scheme. Launches nothing.
  virtual bool canOpenURL(const std::string& url) const = 0;
};

}  // namespace halvane
