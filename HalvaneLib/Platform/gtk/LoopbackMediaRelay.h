#pragma once
// A small HTTP server on 127.0.0.1 that serves the app's files to media
// elements, which WebKitGTK will not play from a custom scheme.
//
// - Listens on the loopback address only, on a port the system picks.
// - Every URL starts with a secret token made per relay from the system's
//   random source ("http://127.0.0.1:<port>/<token>/<path>"); requests
//   without it are refused with 403. The token is compared in constant time.
// - The rest of the path (with its query) goes to the resolver, which answers
//   with the file the app scheme itself would serve; anything else is 404.
//   Only regular files are served: no listings, nothing outside the
//   resolver's rules.
// - GET and HEAD; a single byte range is answered with 206 and
//   "Content-Range"; one request per connection.
//
// Connections are served on worker threads; the resolver runs on the main
// thread (the default main context), where the app scheme's rules live.
#include "../WebView.h"

#include <cstdint>
#include <memory>
#include <string>

typedef struct _GSocketService GSocketService;

namespace halvane::gtk {

class LoopbackMediaRelay {
 public:
  // Starts listening; none when no loopback socket could be bound.
  static std::unique_ptr<LoopbackMediaRelay> start(RelayFileResolver resolver);
  ~LoopbackMediaRelay();
  LoopbackMediaRelay(const LoopbackMediaRelay&) = delete;
  LoopbackMediaRelay& operator=(const LoopbackMediaRelay&) = delete;

  // "http://127.0.0.1:<port>/<token>/"
  const std::string& baseURL() const;
  uint16_t port() const;

  struct State;

 private:
  LoopbackMediaRelay() = default;
  std::shared_ptr<State> state_;
  GSocketService* service_ = nullptr;
};

}  // namespace halvane::gtk
