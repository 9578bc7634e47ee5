#pragma once
// The shared HTTP client: one request at a time described in full (method,
// URL, headers, body, where the response goes, trust, client identity,
// idle timeout, redirects), run on the client's own network thread.
//
// Thread rule: start() and cancel() are safe from any thread; a request's
// progress and completion callbacks run on the main thread (posted to the
// dispatcher given to start()), the completion exactly once; a request
// cancelled before its completion was posted completes with Cancelled.
//
// What the client guarantees whatever the implementation:
//  - only "http" and "https", on redirects too; at most `maxRedirects`;
//  - gzip and deflate response bodies are decoded; a body held in memory is
//    cut off at `maxMemoryBody` decoded bytes, failing the request;
//  - no cookie store: cookies pass only as headers, unless a cookie jar
//    file is named for the request;
//  - the timeout is an idle timeout: a transfer that keeps moving bytes
//    never times out, one where nothing moves for `idleTimeout` fails;
//  - a connection or TLS session is reused only by requests of the same
//    trust and client identity.
#include "Dispatcher.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace halvane {

// How the server's certificate is checked.
struct HttpTrust {
  enum class Mode {
    System,   // the system's CA store (or the CA file of HALVANE_HTTP_CA_FILE, for tests); host name verified
    NoCheck,  // nothing is checked
    Pinned,   // only `pinned` as anchors (a pinned leaf suffices); host name verified; some certificate
              // the server sent must be byte-identical to a pinned one
  };
  Mode mode = Mode::System;
  std::vector<std::vector<uint8_t>> pinned;  // DER certificates
};

// A client certificate with its key and chain, imported by the client
// (HttpClient::importIdentity). Opaque: the key never leaves it.
class HttpClientIdentity {
 public:
  virtual ~HttpClientIdentity() = default;
};

// A body piece made while it is sent, for sources that are neither bytes in
// memory nor a file (a photo library, a decoder). `open` runs on the
// client's network thread each time the body is sent from its start (a
// redirect or an authentication may send it again) and answers a reader;
// the reader fills at most `capacity` bytes and answers how many, 0 at the
// end, or none when the source failed. Exactly `length` bytes must come.
struct HttpBodyStream {
  using Reader = std::function<std::optional<size_t>(uint8_t* buffer, size_t capacity)>;
  uint64_t length = 0;
  std::string name;  // for error messages: "Could not read <name>"
  std::function<Reader()> open;
};

// One piece of a request body: bytes in memory, a whole file streamed from
// disk, or a stream.
struct HttpBodyPart {
  std::variant<std::vector<uint8_t>, std::filesystem::path, HttpBodyStream> source;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Sent in this order; a name the client would add by itself ("Accept",
  // "Content-Type", "User-Agent") is replaced by the request's.
  std::vector<std::pair<std::string, std::string>> headers;
  // The body, sent as the parts in order with its length known up front.
  // None: no body.
  std::optional<std::vector<HttpBodyPart>> body;

  // Where the response body goes: memory, a file (created or truncated;
  // the caller removes it on failure), or nowhere.
  enum class ResponseTo { Memory, File, Discard };
  ResponseTo responseTo = ResponseTo::Memory;
  std::filesystem::path responseFile;
  // The most bytes of decoded body held in memory (ResponseTo::Memory): a
  // larger one (a compressed bomb, a server that never stops) fails with a
  // message naming the limit, and what came is dropped.
  static constexpr uint64_t kDefaultMaxMemoryBody = 256ull * 1024 * 1024;
  uint64_t maxMemoryBody = kDefaultMaxMemoryBody;

  std::shared_ptr<const HttpTrust> trust;               // none: System
  std::shared_ptr<const HttpClientIdentity> identity;  // none: no client certificate
  std::optional<std::filesystem::path> cookieJar;      // none: cookies only as headers
  std::chrono::milliseconds idleTimeout{60000};
  bool followRedirects = true;
  int maxRedirects = 20;
};

enum class HttpErrorKind {
  None,            // the server answered (any status)
  Other,           // anything else (connection refused, too many redirects, a file part unreadable...)
  Tls,             // the TLS handshake or the server's certificate failed
  Resolve,         // the host name did not resolve
  Timeout,         // nothing moved for the idle timeout
  UnsupportedUrl,  // not http/https, or a URL that does not parse
  NotConnected,    // no network
  Cancelled,       // cancel() ran first
};

struct HttpResponse {
  HttpErrorKind error = HttpErrorKind::None;
  std::string errorMessage;  // for errors: a sentence for people
  int status = 0;            // the last response's status, 0 when there was none
  std::string url;           // the final URL, after redirects
  // The last response's headers as received (names as sent, values with
  // their raw bytes), in order.
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<uint8_t> body;  // ResponseTo::Memory only
  uint64_t bodyBytes = 0;     // bytes of the (decoded) body received
};

struct HttpProgress {
  uint64_t sent = 0, sendTotal = 0, received = 0, receiveTotal = 0;  // totals 0 when unknown
  // Bytes of the decoded body so far (`received` counts the bytes on the
  // wire, compressed when the body is).
  uint64_t bodyBytes = 0;
};

class HttpClient {
 public:
  using Id = uint64_t;
  struct Callbacks {
    std::function<void(const HttpProgress&)> progress;  // optional, coalesced
    std::function<void(HttpResponse)> completion;
    // Optional: once the final response's head is in (status, url, headers;
    // no body), before the progress of its body and before the completion.
    // Not called when no response came.
    std::function<void(const HttpResponse&)> response;
  };

  virtual ~HttpClient() = default;

  // Queues the request; callbacks run on `main`'s thread. The dispatcher
  // must outlive the request's completion.
  virtual Id start(HttpRequest request, Callbacks callbacks, MainDispatcher& main) = 0;
  // Stops the request; it completes with Cancelled unless it had completed.
  // Unknown or finished ids are ignored.
  virtual void cancel(Id id) = 0;

  // Imports a PKCS#12 file (certificate, key, chain). None with `error`
  // set when the bytes or passphrase do not open it. The passphrase is
  // used once and not kept.
  virtual std::shared_ptr<const HttpClientIdentity> importIdentity(const std::vector<uint8_t>& pkcs12,
                                                                   const std::string& passphrase,
                                                                   std::string* error) = 0;
};

}  // namespace halvane
