#include "LoopbackMediaRelay.h"

#include "../ByteRange.h"
#include "../Logger.h"
#include "../RelayRequestHead.h"
#include "../Text.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvane::gtk {

namespace {

constexpr size_t kTokenBytes = 24;          // 48 hex digits
constexpr size_t kMaxRequestHead = 16 * 1024;
constexpr guint kSocketTimeoutSeconds = 30;
// The whole request head must arrive within this: a connection that trickles
// it (or says nothing) is dropped and frees its worker for playback.
constexpr auto kHeadDeadline = std::chrono::seconds(5);
constexpr int kMaxWorkers = 64;
// The request line (with the token) is read on the main loop, without a
// worker, within this; only a connection that shows the token gets one.
constexpr guint kRequestLineDeadlineMs = 2000;
// Connections still sending their request line; more are closed at once.
constexpr size_t kMaxWaitingConnections = 256;

std::optional<std::string> randomToken() {
  std::array<unsigned char, kTokenBytes> bytes{};
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<size_t>(got);
  }
  std::string token;
  for (unsigned char byte : bytes) appendHexByte(token, byte, HexCase::Lower);
  return token;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 416: return "Range Not Satisfiable";
    default: return "Error";
  }
}

}  // namespace

struct LoopbackMediaRelay::State {
  std::string token;
  std::string baseURL;
  uint16_t port = 0;
  std::mutex mutex;
  bool alive = true;
  RelayFileResolver resolver;  // main thread only
  GThreadPool* workers = nullptr;  // under mutex; none once the relay is gone
  size_t waiting = 0;              // main thread only: connections reading their request line

  // Asks the main thread for the file of a path and waits for the answer.
  static std::optional<RelayedFile> resolve(const std::shared_ptr<State>& state, const std::string& pathAndQuery) {
    struct Call {
      std::shared_ptr<State> state;
      std::string path;
      std::mutex mutex;
      std::condition_variable done;
      bool answered = false;
      std::optional<RelayedFile> file;
    };
    auto call = std::make_shared<Call>();
    call->state = state;
    call->path = pathAndQuery;
    auto* held = new std::shared_ptr<Call>(call);
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto& c = *static_cast<std::shared_ptr<Call>*>(data);
          std::optional<RelayedFile> file;
          if (c->state) {
            bool alive;
            {
              std::lock_guard lock(c->state->mutex);
              alive = c->state->alive;
            }
            if (alive && c->state->resolver) file = c->state->resolver(c->path);
          }
          std::lock_guard lock(c->mutex);
          c->file = std::move(file);
          c->answered = true;
          c->done.notify_all();
          return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<std::shared_ptr<Call>*>(data); });
    std::unique_lock lock(call->mutex);
    call->done.wait_for(lock, std::chrono::seconds(10), [&] { return call->answered; });
    return call->answered ? call->file : std::nullopt;
  }
};

namespace {

bool writeAll(GOutputStream* out, const void* data, size_t size) {
  return g_output_stream_write_all(out, data, size, nullptr, nullptr, nullptr) != FALSE;
}

void respond(GOutputStream* out, int status, const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  head += "Connection: close\r\n\r\n";
  writeAll(out, head.data(), head.size());
}

void refuse(GOutputStream* out, int status) {
  std::vector<std::pair<std::string, std::string>> headers = {{"Content-Length", "0"}, {"Cache-Control", "no-cache"}};
  if (status == 405) headers.emplace_back("Allow", "GET, HEAD");
  respond(out, status, headers);
}

// Reads a request head off a connection against one deadline for all of it.
class HeadReader {
 public:
  HeadReader(GSocket* socket, GInputStream* in, std::string start)
      : head(std::move(start)), socket_(socket), in_(in), deadline_(std::chrono::steady_clock::now() + kHeadDeadline) {}

  // Reads until the head holds `marker`; false when the peer went away, the
  // head grew too large or the deadline passed.
  bool readUntil(std::string_view marker) {
    std::array<char, 2048> buffer{};
    while (head.find(marker) == std::string::npos) {
      if (head.size() > kMaxRequestHead) return false;
      const auto left = std::chrono::ceil<std::chrono::seconds>(deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      g_socket_set_timeout(socket_, static_cast<guint>(left.count()));
      const gssize got = g_input_stream_read(in_, buffer.data(), buffer.size(), nullptr, nullptr);
      if (got <= 0) return false;
      head.append(buffer.data(), static_cast<size_t>(got));
    }
    return true;
  }

  std::string head;

 private:
  GSocket* socket_;
  GInputStream* in_;
  std::chrono::steady_clock::time_point deadline_;
};

// Serves one connection on a worker; `start` holds the bytes read before,
// the request line with the right token among them.
void serve(const std::shared_ptr<LoopbackMediaRelay::State>& shared, GSocketConnection* connection, std::string start) {
  LoopbackMediaRelay::State& state = *shared;
  GSocket* socket = g_socket_connection_get_socket(connection);
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  HeadReader reader(socket, in, std::move(start));
  if (!reader.readUntil("\r\n")) return;  // nothing useful came in time: dropped
  const size_t lineEnd = reader.head.find("\r\n");
  RelayHeadCheck check = checkRelayRequestLine(std::string_view(reader.head).substr(0, lineEnd), state.token);
  if (check.refusal != 0) return refuse(out, check.refusal);
  if (!reader.readUntil("\r\n\r\n")) return refuse(out, 408);
  const size_t headEnd = reader.head.find("\r\n\r\n");
  RelayRequest* request = &check.request;
  const int refusal = checkRelayHeaders(
      std::string_view(reader.head).substr(lineEnd + 2, headEnd > lineEnd + 2 ? headEnd - lineEnd - 2 : 0), state.token,
      state.port, *request);
  g_socket_set_timeout(socket, kSocketTimeoutSeconds);
  if (refusal != 0) return refuse(out, refusal);
  const std::string& pathAndQuery = request->pathAndQuery;
  const auto file = LoopbackMediaRelay::State::resolve(shared, pathAndQuery);
  if (!file) return refuse(out, 404);

  const int fd = ::open(file->path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return refuse(out, 404);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return refuse(out, 404);
  }
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  ByteRange range{0, size};
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", file->mimeType},
                                                              {"Accept-Ranges", "bytes"},
                                                              {"Cache-Control", "no-cache"}};
  if (request->range) {
    const RangeDecision decision = decideByteRange(*request->range, size);
    if (decision.outcome == RangeOutcome::Unsatisfiable) {
      ::close(fd);
      headers.emplace_back("Content-Range", unsatisfiedContentRange(size));
      headers.emplace_back("Content-Length", "0");
      return respond(out, 416, headers);
    }
    if (decision.outcome == RangeOutcome::Partial) {
      status = 206;
      range = decision.range;
      headers.emplace_back("Content-Range", contentRange(range, size));
    }
  }
  headers.emplace_back("Content-Length", std::to_string(range.length));
  respond(out, status, headers);
  if (request->method == "GET") {
    std::array<char, 64 * 1024> chunk{};
    uint64_t position = range.offset, remaining = range.length;
    while (remaining > 0) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, chunk.size()));
      const ssize_t got = ::pread(fd, chunk.data(), want, static_cast<off_t>(position));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;  // the file shrank or failed: the peer sees a short body
      if (!writeAll(out, chunk.data(), static_cast<size_t>(got))) break;  // the peer went away
      position += static_cast<uint64_t>(got);
      remaining -= static_cast<uint64_t>(got);
    }
  }
  ::close(fd);
}

// A connection with the token in its request line, for a worker.
struct Job {
  std::shared_ptr<LoopbackMediaRelay::State> state;
  GSocketConnection* connection;  // held
  std::string start;
};

void work(gpointer data, gpointer) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  serve(job->state, job->connection, std::move(job->start));
  g_io_stream_close(G_IO_STREAM(job->connection), nullptr, nullptr);
  g_object_unref(job->connection);
}

// A connection reading its request line on the main loop.
struct Waiting {
  std::shared_ptr<LoopbackMediaRelay::State> state;
  GSocketConnection* connection;  // held
  GCancellable* cancellable = g_cancellable_new();
  guint timer = 0;
  std::string head;
  std::array<char, 2048> buffer{};

  ~Waiting() {
    if (timer) g_source_remove(timer);
    g_object_unref(cancellable);
    g_object_unref(connection);
    --state->waiting;
  }
  // Ends the wait: a refusal answered now, or the connection handed to a
  // worker. Either way this object is gone afterwards.
  static void finish(Waiting* self, int refusal) {
    std::unique_ptr<Waiting> owned(self);
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(self->connection));
    if (refusal > 0) refuse(out, refusal);
    if (refusal != 0) {
      g_io_stream_close(G_IO_STREAM(self->connection), nullptr, nullptr);
      return;
    }
    std::lock_guard lock(self->state->mutex);
    if (!self->state->alive || !self->state->workers) return;
    auto* job = new Job{self->state, G_SOCKET_CONNECTION(g_object_ref(self->connection)), std::move(self->head)};
    g_thread_pool_push(self->state->workers, job, nullptr);
  }
  void read() {
    g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(connection)), buffer.data(), buffer.size(),
                              G_PRIORITY_DEFAULT, cancellable, onRead, this);
  }
  static void onRead(GObject* stream, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Waiting*>(data);
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
    if (got <= 0) return finish(self, -1);  // gone, or cancelled (time-out, relay stopped)
    self->head.append(self->buffer.data(), static_cast<size_t>(got));
    const size_t lineEnd = self->head.find("\r\n");
    if (lineEnd == std::string::npos) {
      if (self->head.size() > kMaxRequestHead) return finish(self, 400);
      return self->read();
    }
    // The token decides before any worker is taken.
    const RelayHeadCheck check = checkRelayRequestLine(std::string_view(self->head).substr(0, lineEnd), self->state->token);
    finish(self, check.refusal);
  }
};

gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  const auto& state = *static_cast<std::shared_ptr<LoopbackMediaRelay::State>*>(data);
  if (state->waiting >= kMaxWaitingConnections) {
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    return TRUE;
  }
  ++state->waiting;
  auto* waiting = new Waiting{state, G_SOCKET_CONNECTION(g_object_ref(connection))};
  // Silence past the deadline cancels the read, which then ends the wait.
  waiting->timer = g_timeout_add(kRequestLineDeadlineMs, +[](gpointer data) -> gboolean {
    auto* self = static_cast<Waiting*>(data);
    self->timer = 0;
    g_cancellable_cancel(self->cancellable);
    return G_SOURCE_REMOVE;
  }, waiting);
  waiting->read();
  return TRUE;
}

}  // namespace

std::unique_ptr<LoopbackMediaRelay> LoopbackMediaRelay::start(RelayFileResolver resolver) {
  auto token = randomToken();
  if (!token) {
    logError("ERROR: The media relay could not make its token");
    return nullptr;
  }
  std::unique_ptr<LoopbackMediaRelay> relay(new LoopbackMediaRelay());
  relay->state_ = std::make_shared<State>();
  relay->state_->token = *token;
  relay->state_->resolver = std::move(resolver);

  relay->service_ = g_socket_service_new();
  // Room for a burst of connections: those past the backlog would wait for
  // the client's SYN retries (seconds) before they are even accepted.
  g_socket_listener_set_backlog(G_SOCKET_LISTENER(relay->service_), static_cast<int>(kMaxWaitingConnections));
  relay->state_->workers = g_thread_pool_new(work, nullptr, kMaxWorkers, FALSE, nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  g_object_unref(loopback);
  GSocketAddress* bound = nullptr;
  GError* error = nullptr;
  const gboolean ok = g_socket_listener_add_address(G_SOCKET_LISTENER(relay->service_), address, G_SOCKET_TYPE_STREAM,
                                                    G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error);
  g_object_unref(address);
  if (!ok) {
    logError("ERROR: The media relay could not listen on the loopback address: {}", error ? error->message : "");
    g_clear_error(&error);
    g_object_unref(relay->service_);
    relay->service_ = nullptr;
    g_thread_pool_free(relay->state_->workers, TRUE, FALSE);
    relay->state_->workers = nullptr;
    return nullptr;
  }
  relay->state_->port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  relay->state_->baseURL = "http://127.0.0.1:" + std::to_string(relay->state_->port) + "/" + relay->state_->token + "/";
  // Each connection keeps the state alive while it waits or is served.
  g_signal_connect_data(relay->service_, "incoming", G_CALLBACK(onIncoming), new std::shared_ptr<State>(relay->state_),
                        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<State>*>(data); },
                        static_cast<GConnectFlags>(0));
  g_socket_service_start(relay->service_);
  return relay;
}

LoopbackMediaRelay::~LoopbackMediaRelay() {
  if (state_) {
    std::lock_guard lock(state_->mutex);
    state_->alive = false;
    // Queued connections are still served (their files no longer resolve);
    // the pool goes once its last one is done, without waiting here.
    if (state_->workers) g_thread_pool_free(state_->workers, FALSE, FALSE);
    state_->workers = nullptr;
  }
  if (service_) {
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_object_unref(service_);
  }
}

const std::string& LoopbackMediaRelay::baseURL() const { return state_->baseURL; }
uint16_t LoopbackMediaRelay::port() const { return state_->port; }

}  // namespace halvane::gtk
