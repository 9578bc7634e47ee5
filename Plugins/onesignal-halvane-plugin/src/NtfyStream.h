#pragma once
// A subscription to one topic of a server speaking the ntfy HTTP protocol:
// GET <server>/<topic>/json (one JSON record a line), on its own thread
// (libcurl). It reconnects after an error or a closed stream with a backoff
// that doubles up to a cap, asking for `since=<last message id>` so that
// nothing published in between is missed (`since=all` before the first).
// The access token goes as a bearer header and is never logged.
//
// Thread rule: construct, start, stop and destroy on the main thread; the
// handler runs on the main thread (posted to the dispatcher), once per
// "message" record. Destroying it stops the thread and waits for it.
#include "Platform/Dispatcher.h"
#include "Platform/Json.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace halvane {

struct NtfyStreamOptions {
  std::string server;  // "https://push.example.org" (no trailing slash needed)
  std::string topic;
  std::optional<std::string> token;
  std::optional<std::string> since;  // the last message id seen
  std::chrono::milliseconds firstBackoff{500};
  std::chrono::milliseconds maxBackoff{30000};
};

// Whether `server` may be subscribed to: https, or http on a loopback host.
bool isAllowedPushServer(const std::string& server);

// Splits the stream into its JSON records, one a line, never trusting the
// server: a line longer than kMaxLine is dropped whole (the bytes up to its
// end are skipped, never kept), a record nested deeper than the bridge's
// limit is dropped before it is parsed, and fields are read only with the
// type they must have. Each record is { "event": "open" } or a "message"
// with its "id" when that is a string.
class NtfyLineReader {
 public:
  static constexpr std::size_t kMaxLine = 1024 * 1024;
  struct Record {
    std::string event;               // "open" or "message"
    std::optional<std::string> id;   // a message's id
    Json message;                    // the whole record, for "message"
  };
  // Takes the next bytes; calls `record` for each whole record they end.
  void feed(std::string_view bytes, const std::function<void(Record)>& record);
  // Lines dropped so far (too long, too deep, not a record).
  std::size_t dropped() const { return dropped_; }

 private:
  void line(std::string_view text, const std::function<void(Record)>& record);
  std::string buffer_;
  bool skipping_ = false;  // inside a line that was too long
  std::size_t dropped_ = 0;
};

class NtfyStream {
 public:
  // A "message" record; `since` is its id, to be kept for the next start.
  using MessageHandler = std::function<void(const Json& message)>;
  using StatusHandler = std::function<void(bool connected)>;

  NtfyStream(MainDispatcher& main, NtfyStreamOptions options, MessageHandler onMessage, StatusHandler onStatus = nullptr);
  ~NtfyStream();
  NtfyStream(const NtfyStream&) = delete;
  NtfyStream& operator=(const NtfyStream&) = delete;

  void start();
  void stop();
  bool running() const { return thread_.joinable(); }

 private:
  struct Shared;
  void run();

  MainDispatcher& main_;
  NtfyStreamOptions options_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace halvane
