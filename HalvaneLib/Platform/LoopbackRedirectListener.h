#pragma once
// A one-shot HTTP listener on 127.0.0.1 that receives the redirect of a
// sign-in in the system browser (installed apps' loopback redirect): an
// ephemeral port, one exact path, GET (query) or POST (form body).
//
// A request on another path or with another method answers 404. A request
// on the path is offered to `accept`: when it answers true the browser gets
// a short page saying the app has it, and the listener closes; otherwise the
// browser gets 404 and the listener goes on waiting.
//
// Thread rule: main thread; `accept` runs on the main thread.
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace halvane {

class LoopbackRedirect {
 public:
  virtual ~LoopbackRedirect() = default;  // closes the listener
  // "http://127.0.0.1:<port><path>"
  virtual std::string redirectURI() const = 0;
};

class LoopbackRedirectListener {
 public:
  using Parameters = std::map<std::string, std::string>;
  using Accept = std::function<bool(const Parameters& parameters)>;

  virtual ~LoopbackRedirectListener() = default;
  // Listens until accepted or the handle is destroyed. None when no port
  // could be opened (`error` says why).
  virtual std::unique_ptr<LoopbackRedirect> listen(const std::string& path, Accept accept, std::string* error) = 0;
};

}  // namespace halvane
