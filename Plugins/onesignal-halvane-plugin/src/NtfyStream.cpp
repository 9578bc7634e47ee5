/*
 * Keeps one long HTTP request open on a thread of its own and hands the records that arrive to the
 * main thread. run() loops: it builds the URL from the last id, lets curl pass bytes through
 * onData to the line reader, and posts messages and status changes to the dispatcher. When a
 * transfer ends it waits out the backoff and connects again. The stopping flag is shared by both
 * threads: stop() sets it, and the transfer, the wait and the posted tasks check it.
 */
#include "NtfyStream.h"

#include "HLVJSON.h"
#include "Platform/Logger.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>

namespace halvane {

// What the thread and the main thread share: the handlers (cleared on stop,
// so a post that arrives late does nothing) and the stop flag.
struct NtfyStream::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::atomic<bool> stopping{false};
  MessageHandler onMessage;
  StatusHandler onStatus;
};

namespace {

// Returns the host without user info, port or path, and an empty string when there is no scheme:
// localhost:8080/x after the scheme gives "localhost". A bracketed IPv6 host keeps its brackets;
// with no closing bracket, find() + 1 wraps to 0 and the host comes out empty, so the server is
// refused.
std::string hostOf(const std::string& url, std::string* scheme) {
  const auto colon = url.find("://");
  if (colon == std::string::npos) return {};
  *scheme = url.substr(0, colon);
  std::string rest = url.substr(colon + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest[0] == '[') return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

struct Transfer {
  NtfyStream::MessageHandler deliver;  // called on the stream's thread; posts
  std::function<void()> opened;
  NtfyLineReader reader;
  std::optional<std::string>* since;
  std::atomic<bool>* stopping;
};

size_t onData(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    transfer->reader.feed(std::string_view(data, size * count), [&](NtfyLineReader::Record record) {
      if (record.event == "open") {
        transfer->opened();
      } else {
        // Set on the stream's thread as the message is handed over, so the next request starts
        // after it; a message without an id leaves the earlier one in place.
        if (record.id) *transfer->since = *record.id;
        transfer->deliver(record.message);
      }
    });
  } catch (const std::exception& error) {
    // Nothing the server sends may end the app: the stream is dropped and
    // opened again.
    logError("push: dropped the subscription's stream: {}", error.what());
    // Fewer bytes than were offered makes curl end the transfer with a write error, and run() then
    // reconnects.
    return 0;
  }
  return size * count;
}

// A non-zero result aborts the transfer, so stop() gets its thread back even while the stream is
// silent.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stopping->load() ? 1 : 0;
}

}  // namespace

void NtfyLineReader::feed(std::string_view bytes, const std::function<void(Record)>& record) {
  while (!bytes.empty()) {
    const auto newline = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, newline);
    if (skipping_) {
      if (newline != std::string_view::npos) skipping_ = false;
    } else if (buffer_.size() + piece.size() > kMaxLine) {
      // With 1048570 bytes held, a piece of 10 would exceed 1048576: the line is counted once and
      // skipped up to its newline, which may already have been found.
      buffer_.clear();
      ++dropped_;
      skipping_ = newline == std::string_view::npos;
    } else if (newline == std::string_view::npos) {
      buffer_.append(piece);
    } else if (buffer_.empty()) {
      line(piece, record);
    } else {
      buffer_.append(piece);
      // Emptied before the callback runs, so the reader is ready for the next line even if the
      // callback throws.
      const std::string whole = std::move(buffer_);
      buffer_.clear();
      line(whole, record);
    }
    if (newline == std::string_view::npos) break;
    bytes.remove_prefix(newline + 1);
  }
}

void NtfyLineReader::line(std::string_view text, const std::function<void(Record)>& record) {
  while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.empty()) return;
  if (!HLVJSON::withinNestingLimit(text)) {
    ++dropped_;
    return;
  }
  Json value = Json::parse(text, nullptr, false);
  const auto event = value.is_object() ? value.find("event") : value.end();
  if (value.is_discarded() || !value.is_object() || event == value.end() || !event->is_string()) {
    ++dropped_;
    return;
  }
  Record out;
  // Copied before value is moved into out.message, since the iterator points into value.
  out.event = event->get<std::string>();
  if (out.event != "open" && out.event != "message") return;  // keepalive, poll_request...
  if (out.event == "message") {
    if (auto id = value.find("id"); id != value.end() && id->is_string()) out.id = id->get<std::string>();
    out.message = std::move(value);
  }
  record(std::move(out));
}

bool isAllowedPushServer(const std::string& server) {
  std::string scheme;
  const std::string host = hostOf(server, &scheme);
  if (host.empty()) return false;
  if (scheme == "https") return true;
  return scheme == "http" && (host == "127.0.0.1" || host == "localhost" || host == "[::1]");
}

NtfyStream::NtfyStream(MainDispatcher& main, NtfyStreamOptions options, MessageHandler onMessage, StatusHandler onStatus)
    : main_(main), options_(std::move(options)), shared_(std::make_shared<Shared>()) {
  shared_->onMessage = std::move(onMessage);
  shared_->onStatus = std::move(onStatus);
  while (!options_.server.empty() && options_.server.back() == '/') options_.server.pop_back();
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

NtfyStream::~NtfyStream() {
  // The thread uses curl, so it must be joined before the global cleanup that matches the
  // constructor's init.
  stop();
  curl_global_cleanup();
}

void NtfyStream::start() {
  if (thread_.joinable()) return;
  shared_->stopping = false;
  // A thread that throws would end the process: it is logged and stops.
  thread_ = std::thread([this] { runLoggingExceptions("push: the subscription", [this] { run(); }); });
}

void NtfyStream::stop() {
  if (!thread_.joinable()) return;
  {
    // Under the lock, the flag cannot change between the wait's check and its sleep, so the
    // notification is not missed.
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake.notify_all();
  thread_.join();
}

void NtfyStream::run() {
  // Local to this run: a start() after stop() begins again from options_.since.
  std::optional<std::string> since = options_.since;
  std::chrono::milliseconds backoff = options_.firstBackoff;
  auto shared = shared_;
  MainDispatcher& main = main_;
  auto post = [shared, &main](std::function<void()> task) {
    main.post([shared, task = std::move(task)] {
      if (!shared->stopping) task();
    });
  };
  while (!shared->stopping) {
    const std::string url =
        options_.server + "/" + options_.topic + "/json?since=" + (since ? *since : std::string("all"));
    bool connected = false;
    // A new reader for each connection, so half a line from a broken stream is not joined to the
    // next one.
    Transfer transfer{
        [post, shared](const Json& message) { post([shared, message] { if (shared->onMessage) shared->onMessage(message); }); },
        [&] {
          connected = true;
          backoff = options_.firstBackoff;
          post([shared] { if (shared->onStatus) shared->onStatus(true); });
        },
        {},
        &since,
        &shared->stopping};
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    if (options_.token) headers = curl_slist_append(headers, ("Authorization: Bearer " + *options_.token).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // A status of 400 or above fails the transfer instead of feeding the error page to the reader.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    // The server sends a keepalive record every 45 s or so: a stream silent
    // for two minutes is dead.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 120L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (const char* ca = std::getenv("HALVANE_HTTP_CA_FILE"); ca && *ca) curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (shared->stopping) break;
    // The URL is logged without the topic (whoever knows it can publish to
    // this install) and without the token.
    logf("push: the subscription to {}/(topic) ended ({}{}); again in {} ms", options_.server,
         curl_easy_strerror(result), status ? ", HTTP " + std::to_string(status) : std::string(), backoff.count());
    if (connected) post([shared] { if (shared->onStatus) shared->onStatus(false); });
    std::unique_lock lock(shared->mutex);
    shared->wake.wait_for(lock, backoff, [&] { return shared->stopping.load(); });
    // From 500 ms the waits go 1000, 2000, 4000, 8000, 16000, then 30000, as 32000 exceeds the
    // cap; an "open" record sets it back to 500.
    backoff = std::min(backoff * 2, options_.maxBackoff);
  }
}

}  // namespace halvane
