/*
 * Runs HTTP transfers on a thread of its own and hands the results to the dispatcher given with
 * each request. start and cancel only append to queues and wake that thread, whose loop turns a
 * queued Transfer into a curl easy handle in begin, lets curl move data through Transfer's static
 * callbacks, and ends it in finish, cancelNow or fail, which all lead to complete. The queue owns
 * a Transfer first, then `running`. A Pool has to outlive the easy handles that use its share and
 * the TLS hook that gets its address.
 */
#include "CurlHttpClient.h"
#include "HttpHeaders.h"

#include "Logger.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvane {
namespace {

// --- Client identity ----------------------------------------------------------

class OpenSslIdentity final : public HttpClientIdentity {
 public:
  // Takes over the caller's references to all three objects; the destructor frees them, so the
  // caller must not. `chain` may be null.
  OpenSslIdentity(EVP_PKEY* key, X509* cert, STACK_OF(X509) * chain) : key_(key), cert_(cert), chain_(chain) {}
  ~OpenSslIdentity() override {
    EVP_PKEY_free(key_);
    X509_free(cert_);
    sk_X509_pop_free(chain_, X509_free);
  }
  // Puts the certificate, its key and the chain (after the leaf) on a context.
  bool install(SSL_CTX* ctx) const {
    // The certificate goes first: with one in place, OpenSSL checks that the private key belongs
    // to it and refuses a mismatch. The context takes references of its own, so one identity can
    // be installed on many contexts and freed independently of them.
    if (SSL_CTX_use_certificate(ctx, cert_) != 1 || SSL_CTX_use_PrivateKey(ctx, key_) != 1) return false;
    for (int i = 0; chain_ && i < sk_X509_num(chain_); ++i) {
      if (SSL_CTX_add1_chain_cert(ctx, sk_X509_value(chain_, i)) != 1) return false;
    }
    return true;
  }

 private:
  EVP_PKEY* key_;
  X509* cert_;
  STACK_OF(X509) * chain_;
};

void loadLegacyProviderOnce() {
  // Older PKCS#12 files use RC2 and 3DES, which only the legacy provider
  // has. Loading a provider explicitly stops the implicit default one, so
  // both are loaded.
  static std::once_flag once;
  // Static rather than local, because the atexit handler captures nothing and still has to reach
  // both pointers. Either may stay null if its provider could not be loaded, which the handler
  // checks.
  static OSSL_PROVIDER* legacy = nullptr;
  static OSSL_PROVIDER* standard = nullptr;
  std::call_once(once, [] {
    legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    standard = OSSL_PROVIDER_load(nullptr, "default");
    std::atexit([] {
      if (legacy) OSSL_PROVIDER_unload(legacy);
      if (standard) OSSL_PROVIDER_unload(standard);
    });
  });
}

// --- Trust ------------------------------------------------------------------------

// What the requests of one trust setting and identity share: their
// connection/TLS-session pool and, for pinning, the parsed anchors.
struct Pool {
  // Holding the trust and identity objects keeps their addresses from being reused by other
  // objects, which poolFor's keys depend on. verifyPinned also compares against the raw bytes in
  // `trust`.
  std::shared_ptr<const HttpTrust> trust;
  std::shared_ptr<const HttpClientIdentity> identity;
  CURLSH* share = nullptr;
  STACK_OF(X509) * anchors = nullptr;

  ~Pool() {
    // Closes the pooled connections. curl refuses to clean up a share that an easy handle still
    // uses, so all transfers of this pool have to be gone first.
    if (share) curl_share_cleanup(share);
    sk_X509_pop_free(anchors, X509_free);
  }
};

// Pinned verification: the pinned certificates are the only anchors (a
// pinned leaf alone suffices), and one certificate the server sent must be
// byte for byte a pinned one.
int verifyPinned(X509_STORE_CTX* ctx, void* arg) {
  const auto* pool = static_cast<const Pool*>(arg);
  // No usable anchor means that nothing can match. This happens with an empty pinned list, or when
  // none of its entries parsed as a certificate in poolFor.
  if (!pool->anchors || sk_X509_num(pool->anchors) == 0) {
    X509_STORE_CTX_set_error(ctx, X509_V_ERR_CERT_UNTRUSTED);
    return 0;
  }
  // The stack replaces the context's store for this check, so neither the system CAs nor caFile
  // can vouch for a server in pinned mode. It is only lent: the pool keeps ownership. The
  // partial-chain flag lets a chain end at a pinned certificate that is not self-signed.
  X509_STORE_CTX_set0_trusted_stack(ctx, pool->anchors);
  X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(ctx), X509_V_FLAG_PARTIAL_CHAIN);
  if (X509_verify_cert(ctx) != 1) return 0;
  auto identical = [&](X509* sent) {
    unsigned char* der = nullptr;
    // With a null output pointer, i2d_X509 allocates the DER buffer itself, hence the OPENSSL_free
    // below. A negative length reports an encoding failure and counts as no match.
    const int length = i2d_X509(sent, &der);
    bool same = false;
    for (const auto& pinned : pool->trust->pinned) {
      if (length > 0 && pinned.size() == static_cast<size_t>(length) && std::memcmp(pinned.data(), der, length) == 0) {
        same = true;
        break;
      }
    }
    OPENSSL_free(der);
    return same;
  };
  if (X509* leaf = X509_STORE_CTX_get0_cert(ctx); leaf && identical(leaf)) return 1;
  // These are the certificates as the peer sent them, not the chain that was built. A pinned CA
  // that completed the chain but was not sent by the server therefore does not satisfy this test.
  STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(ctx);
  for (int i = 0; sent && i < sk_X509_num(sent); ++i) {
    if (identical(sk_X509_value(sent, i))) return 1;
  }
  X509_STORE_CTX_set_error(ctx, X509_V_ERR_CERT_UNTRUSTED);
  return 0;
}

// curl calls this while it sets up the TLS context of a new connection, with the pool passed as
// CURLOPT_SSL_CTX_DATA. In the modes other than Pinned, curl's own verification settings stay in
// force and only the client identity is added. An error returned here fails the transfer and is
// reported as a Tls error.
CURLcode prepareSslContext(CURL*, void* sslctx, void* userptr) {
  auto* ctx = static_cast<SSL_CTX*>(sslctx);
  const auto* pool = static_cast<const Pool*>(userptr);
  if (pool->trust && pool->trust->mode == HttpTrust::Mode::Pinned) {
    SSL_CTX_set_cert_verify_callback(ctx, verifyPinned, const_cast<Pool*>(pool));
  }
  if (pool->identity) {
    // The interface type says nothing about OpenSSL, so an identity made by another implementation
    // gives null here and fails the connection instead of going out without the certificate.
    const auto* identity = dynamic_cast<const OpenSslIdentity*>(pool->identity.get());
    if (!identity || !identity->install(ctx)) return CURLE_SSL_CERTPROBLEM;
  }
  return CURLE_OK;
}

}  // namespace

// Codes without a case of their own become Other, write errors among them. The errno is read only
// for a failed connect, where it tells an unreachable network (NotConnected) from, for example, a
// refused connection (Other).
HttpErrorKind CurlHttpClient::errorKindOf(int curlCode, long osErrno) {
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OK: return HttpErrorKind::None;
    case CURLE_COULDNT_RESOLVE_HOST: return HttpErrorKind::Resolve;
    case CURLE_OPERATION_TIMEDOUT: return HttpErrorKind::Timeout;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return HttpErrorKind::UnsupportedUrl;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT: return HttpErrorKind::Tls;
    case CURLE_COULDNT_CONNECT:
      return osErrno == ENETUNREACH ? HttpErrorKind::NotConnected : HttpErrorKind::Other;
    case CURLE_ABORTED_BY_CALLBACK: return HttpErrorKind::Cancelled;
    default: return HttpErrorKind::Other;
  }
}

namespace {

// Opens a response file for writing, created or emptied. An existing empty
// file (a caller may create it to claim the name) is not truncated again:
// on ext4 a truncation marks the file for a flush when it is closed, which
// makes the close of a large download wait for its writeback to start.
int openResponseFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat info {};
  // The size test makes the truncation conditional: a 5 MB leftover is cut to zero, an empty file
  // is left alone. Without the cut, a shorter response would keep the tail of the old content.
  if (::fstat(fd, &info) != 0 || (info.st_size > 0 && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Writes all of `data`; false on an error (curl then fails the transfer
// with a write error).
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // write may take only part of the data: if 4 of 10 bytes are written, the next round starts at
    // byte 4 with 6 left. An interrupting signal is retried, and a result of zero counts as an
    // error so that the loop cannot spin.
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// --- One transfer -------------------------------------------------------------------

struct Transfer {
  // Lives on the heap and is never moved itself, only its unique_ptr is. curl therefore can keep
  // raw pointers to it and to errorBuffer from begin until the handle is cleaned up.
  HttpClient::Id id = 0;
  HttpRequest request;
  HttpClient::Callbacks callbacks;
  MainDispatcher* main = nullptr;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  HttpResponse response;
  int out = -1;  // ResponseTo::File: the file, written straight from curl's buffer
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::string bodyError;  // a body part that could not be read, or a body over its limit

  // Body reading position.
  size_t part = 0;
  // Bytes already sent of the current memory or stream part. A file part leaves it at 0, since
  // partFile keeps its own position.
  uint64_t offset = 0;
  FILE* partFile = nullptr;
  HttpBodyStream::Reader partReader;  // the stream part being sent
  uint64_t bodyLength = 0;

  std::chrono::steady_clock::time_point lastProgress{};
  bool responseAnnounced = false;

  ~Transfer() {
    // The easy handle goes first, since curl may still refer to the header list and the error
    // buffer until it is cleaned up.
    if (easy) curl_easy_cleanup(easy);
    if (headerList) curl_slist_free_all(headerList);
    if (out >= 0) ::close(out);
    if (partFile) std::fclose(partFile);
  }

  void rewind() {
    part = 0;
    offset = 0;
    if (partFile) std::fclose(partFile);
    partFile = nullptr;
    partReader = nullptr;
  }

  // curl's read callback: gives the next piece of the body, walking the parts in order. A return
  // of 0 means the end of the body, so an exhausted or empty part must go round the loop instead
  // of returning. With a 5-byte memory part and a capacity of 4, the calls return 4, then 1; the
  // third finds nothing left, resets `offset` and takes from the next part. An unreadable part
  // leaves its reason in bodyError for finish to report.
  static size_t read(char* buffer, size_t size, size_t count, void* data) {
    auto* self = static_cast<Transfer*>(data);
    const size_t capacity = size * count;
    const auto& parts = *self->request.body;
    while (self->part < parts.size()) {
      const auto& source = parts[self->part].source;
      if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&source)) {
        const size_t left = bytes->size() - self->offset;
        if (left == 0) {
          ++self->part;
          self->offset = 0;
          continue;
        }
        const size_t n = std::min(left, capacity);
        std::memcpy(buffer, bytes->data() + self->offset, n);
        self->offset += n;
        return n;
      }
      if (const auto* stream = std::get_if<HttpBodyStream>(&source)) {
        if (!self->partReader) {
          self->partReader = stream->open ? stream->open() : nullptr;
          if (!self->partReader) {
            self->bodyError = "Could not read " + stream->name;
            return CURL_READFUNC_ABORT;
          }
        }
        const uint64_t left = stream->length - self->offset;
        if (left == 0) {
          self->partReader = nullptr;
          ++self->part;
          self->offset = 0;
          continue;
        }
        const auto n = self->partReader(reinterpret_cast<uint8_t*>(buffer), std::min<uint64_t>(left, capacity));
        // `length` was already counted into the announced body length, so a stream must deliver
        // exactly that much. Ending early (0 bytes), failing, or returning more than what is left
        // aborts the upload.
        if (!n || *n == 0 || *n > left) {
          self->bodyError = "Could not read " + stream->name;
          return CURL_READFUNC_ABORT;
        }
        self->offset += *n;
        return *n;
      }
      const auto& path = std::get<std::filesystem::path>(source);
      if (!self->partFile) {
        self->partFile = std::fopen(path.c_str(), "rb");
        if (!self->partFile) {
          self->bodyError = "Could not read " + path.filename().string();
          return CURL_READFUNC_ABORT;
        }
      }
      const size_t n = std::fread(buffer, 1, capacity, self->partFile);
      if (n > 0) return n;
      // A read of zero bytes is either the end of the file or an error; only ferror tells them
      // apart, and an error must not pass for a complete part.
      if (std::ferror(self->partFile)) {
        self->bodyError = "Could not read " + path.filename().string();
        return CURL_READFUNC_ABORT;
      }
      std::fclose(self->partFile);
      self->partFile = nullptr;
      ++self->part;
      self->offset = 0;
    }
    return 0;
  }

  // curl asks for this when it has to send the body again, for instance on a redirect that keeps
  // the method. Only a return to the very start is supported; rewind drops the open file or stream
  // reader so that read opens it afresh.
  static int seek(void* data, curl_off_t offset, int origin) {
    if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
    static_cast<Transfer*>(data)->rewind();
    return CURL_SEEKFUNC_OK;
  }

  // Hands the final response's head to the caller, once (curl writes no body
  // of a redirect it follows, nor of an interim response).
  void announceResponse() {
    if (responseAnnounced || !callbacks.response) return;
    // Set before the post, as both write (on each block) and finish call this method. The head is
    // a copy because the transfer keeps filling its own response on the network thread while the
    // callback runs elsewhere.
    responseAnnounced = true;
    auto head = std::make_shared<HttpResponse>();
    long status = 0;
    char* url = nullptr;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    head->status = static_cast<int>(status);
    if (url) head->url = url;
    head->headers = response.headers;
    main->post([callback = callbacks.response, head] { callback(*head); });
  }

  // curl's body callback. Any return other than the size given makes curl fail the transfer with a
  // write error. The response is announced first, so its callback is posted before the completion
  // and before any progress that counts these bytes.
  static size_t write(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const size_t n = size * count;
    self->announceResponse();
    self->response.bodyBytes += n;
    switch (self->request.responseTo) {
      case HttpRequest::ResponseTo::Memory:
        // Checked before appending, so the body never exceeds the limit: with a limit of 10 and 8
        // bytes held, 2 more are accepted and 4 more are refused. Swapping with an empty vector
        // releases the memory at once, where clear would keep the capacity.
        if (self->response.body.size() + n > self->request.maxMemoryBody) {
          self->bodyError = "The response is larger than the limit of " + std::to_string(self->request.maxMemoryBody) +
                            " bytes held in memory";
          std::vector<uint8_t>().swap(self->response.body);
          return 0;  // aborts the transfer
        }
        self->response.body.insert(self->response.body.end(), data, data + n);
        return n;
      case HttpRequest::ResponseTo::File: return writeAll(self->out, data, n) ? n : 0;
      case HttpRequest::ResponseTo::Discard: return n;
    }
    return n;
  }

  // curl calls this once for each header line, status lines included; the data has no terminating
  // null. Splitting at the first colon keeps later ones in the value: "X-Time: 10:30" gives
  // "X-Time" and "10:30". Repeated names stay separate entries in the order of arrival, and lines
  // without a colon, such as the blank one ending the head, are skipped.
  static size_t header(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      self->response.headers.clear();  // a new response (redirect, 100 Continue)
      return n;
    }
    const auto colon = line.find(':');
    if (line.empty() || colon == std::string_view::npos) return n;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    self->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return n;
  }

  // Posts progress at most once in 100 ms: of calls at 1000, 1050 and 1100 ms, the middle one is
  // dropped. The last bytes may fall into such a gap, so the final bodyBytes is the one in the
  // completed response. Returning 0 lets the transfer go on; here nothing aborts it.
  static int progress(void* user, curl_off_t receiveTotal, curl_off_t received, curl_off_t sendTotal,
                      curl_off_t sent) {
    auto* self = static_cast<Transfer*>(user);
    if (!self->callbacks.progress) return 0;
    const auto now = std::chrono::steady_clock::now();
    if (now - self->lastProgress < std::chrono::milliseconds(100)) return 0;
    self->lastProgress = now;
    HttpProgress value{static_cast<uint64_t>(sent), static_cast<uint64_t>(sendTotal),
                       static_cast<uint64_t>(received), static_cast<uint64_t>(receiveTotal),
                       self->response.bodyBytes};
    self->main->post([callback = self->callbacks.progress, value] { callback(value); });
    return 0;
  }
};


}  // namespace

// --- The network thread ------------------------------------------------------------------

struct CurlHttpClient::Impl {
  // Guards starts, cancels and stopping, which are the fields shared between callers and the
  // network thread.
  std::mutex mutex;
  std::deque<std::unique_ptr<Transfer>> starts;
  std::vector<Id> cancels;
  bool stopping = false;
  std::atomic<Id> nextId{1};

  CURLM* multi = nullptr;
  std::thread thread;
  // Network thread only:
  std::map<Id, std::unique_ptr<Transfer>> running;
  std::map<std::pair<const void*, const void*>, std::unique_ptr<Pool>> pools;
  std::string caFile;

  Impl() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (const char* ca = std::getenv("HALVANE_HTTP_CA_FILE"); ca && *ca) caFile = ca;
    multi = curl_multi_init();
    // At most 16 connections to one host; further transfers wait inside the multi handle until one
    // is free.
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 16L);
    // An exception leaving a thread would end the process: it is logged.
    thread = std::thread([this] { runLoggingExceptions("HTTP client: the network thread", [this] { loop(); }); });
  }
  ~Impl() {
    {
      // After the join, this thread alone owns the curl objects. They go in order of dependence:
      // handles leave the multi handle before Transfer's destructor cleans them up, and pools go
      // after the handles that use their shares. Transfers still in `starts` have no curl handle
      // yet, so they can be destroyed with the members, after the global cleanup.
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    thread.join();
    for (auto& [id, transfer] : running) curl_multi_remove_handle(multi, transfer->easy);
    running.clear();
    curl_multi_cleanup(multi);
    pools.clear();
    curl_global_cleanup();
  }

  void wake() { curl_multi_wakeup(multi); }

  Pool& poolFor(const HttpRequest& request) {
    // The key is the trust object and the identity object themselves: the
    // pool holds both, so their addresses stay theirs.
    const std::pair<const void*, const void*> key{request.trust.get(), request.identity.get()};
    // Keyed by identity of the objects, not by content: requests without trust and identity all
    // meet at {null, null}, while two equal trust objects get a pool each. Pools are kept until
    // the client is destroyed, and being held by pointer they do not move when the map grows, so
    // begin can give curl the address.
    auto& pool = pools[key];
    if (!pool) {
      pool = std::make_unique<Pool>();
      pool->trust = request.trust;
      pool->identity = request.identity;
      pool->share = curl_share_init();
      // The share gets no lock functions, which holds only as long as all handles using it run on
      // the network thread.
      curl_share_setopt(pool->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
      curl_share_setopt(pool->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
      curl_share_setopt(pool->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      if (request.trust && request.trust->mode == HttpTrust::Mode::Pinned) {
        pool->anchors = sk_X509_new_null();
        for (const auto& der : request.trust->pinned) {
          const unsigned char* p = der.data();
          // An entry that is not a valid certificate is left out of the anchors. If that leaves
          // none, verifyPinned refuses every server.
          if (X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()))) sk_X509_push(pool->anchors, cert);
        }
      }
    }
    return *pool;
  }

  // The one way out for a transfer that was begun: its completion is posted once, whether it
  // succeeded, failed or was cancelled. The shared pointers make the posted function cheap to copy
  // while the body is still moved, not copied, into the callback.
  void complete(std::unique_ptr<Transfer> transfer) {
    auto completion = std::make_shared<std::function<void(HttpResponse)>>(std::move(transfer->callbacks.completion));
    auto response = std::make_shared<HttpResponse>(std::move(transfer->response));
    MainDispatcher* main = transfer->main;
    transfer.reset();  // closes the response file before the caller sees the completion
    main->post([completion, response] {
      if (*completion) (*completion)(std::move(*response));
    });
  }

  void fail(std::unique_ptr<Transfer> transfer, HttpErrorKind kind, std::string message) {
    transfer->response.error = kind;
    transfer->response.errorMessage = std::move(message);
    complete(std::move(transfer));
  }

  // Sets up the curl handle and hands the transfer to `running`. The early failures move the
  // transfer away, which leaves `request` dangling, so each must return at once. Body parts are
  // measured before the response file is opened: a missing upload file then fails the request
  // without emptying an existing response file.
  void begin(std::unique_ptr<Transfer> transfer) {
    HttpRequest& request = transfer->request;
    if (request.body) {
      for (const auto& part : *request.body) {
        if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&part.source)) {
          transfer->bodyLength += bytes->size();
        } else if (const auto* stream = std::get_if<HttpBodyStream>(&part.source)) {
          transfer->bodyLength += stream->length;
        } else {
          std::error_code error;
          const auto& path = std::get<std::filesystem::path>(part.source);
          const auto size = std::filesystem::file_size(path, error);
          if (error) return fail(std::move(transfer), HttpErrorKind::Other, "Could not read " + path.filename().string());
          transfer->bodyLength += size;
        }
      }
    }
    if (request.responseTo == HttpRequest::ResponseTo::File) {
      transfer->out = openResponseFile(request.responseFile);
      if (transfer->out < 0) return fail(std::move(transfer), HttpErrorKind::Other, "Could not open the response file");
    }

    CURL* easy = transfer->easy = curl_easy_init();
    Pool& pool = poolFor(request);
    // finish gets back from the easy handle to its Transfer through this pointer.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    curl_easy_setopt(easy, CURLOPT_SHARE, pool.share);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(request.maxRedirects));
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
    if (request.responseTo != HttpRequest::ResponseTo::Memory) curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
    // Large bodies (a file part) move in larger reads than curl's 64 KiB.
    if (transfer->bodyLength > 1024 * 1024) curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, 1024L * 1024);

    // Idle timeout: connecting, and then less than one byte a second for the
    // whole period, fail; a transfer that keeps moving goes on.
    const long idleMs = std::max<long>(1000, static_cast<long>(request.idleTimeout.count()));
    // At least one second, and curl's low-speed period counts in whole seconds, so it is rounded
    // up: 2500 ms gives a connect timeout of 2500 ms and a period of 3 s, and 0 gives 1000 ms and
    // 1 s.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, idleMs);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, (idleMs + 999) / 1000);

    if (request.cookieJar) {
      // curl reads the jar when the transfer starts and writes it when the easy handle is cleaned
      // up. complete does that cleanup before it posts, so a request started from the completion
      // callback finds the new cookies.
      curl_easy_setopt(easy, CURLOPT_COOKIEFILE, request.cookieJar->c_str());
      curl_easy_setopt(easy, CURLOPT_COOKIEJAR, request.cookieJar->c_str());
    }

    // Trust.
    const auto mode = request.trust ? request.trust->mode : HttpTrust::Mode::System;
    if (mode == HttpTrust::Mode::NoCheck) {
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    } else {
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
      if (!caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, prepareSslContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &pool);

    // Method and body.
    const std::string& method = request.method;
    // HEAD needs curl's own no-body mode: sent as a mere custom method, curl would wait for the
    // body that Content-Length announces. A body given with HEAD is not sent. Other methods with a
    // body use curl's POST machinery, and CUSTOMREQUEST changes only the method word, so a PUT
    // goes out as PUT with the same upload path.
    if (method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.body) {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer->bodyLength));
      curl_easy_setopt(easy, CURLOPT_READFUNCTION, Transfer::read);
      curl_easy_setopt(easy, CURLOPT_READDATA, transfer.get());
      curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, Transfer::seek);
      curl_easy_setopt(easy, CURLOPT_SEEKDATA, transfer.get());
      if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    for (const auto& [name, value] : request.headers) {
      // curl takes "Name:" as an order to remove a header; "Name;" is its notation for sending one
      // with an empty value.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      transfer->headerList = curl_slist_append(transfer->headerList, line.c_str());
    }
    // This does use the removing form. Otherwise curl may add "Expect: 100-continue" to larger
    // uploads and hold the body back for a reply. The Content-Type line below likewise stops curl
    // from labelling a body as form data when the caller named no type.
    transfer->headerList = curl_slist_append(transfer->headerList, "Expect:");
    if (request.body && !hasHttpHeader(request.headers, "Content-Type")) {
      transfer->headerList = curl_slist_append(transfer->headerList, "Content-Type:");
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headerList);

    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Transfer::write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, Transfer::header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    // curl's progress callback is off by default and runs only with this set to 0.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, Transfer::progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, transfer.get());

    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
      return fail(std::move(transfer), HttpErrorKind::Other, "The request could not be started");
    }
    const Id id = transfer->id;
    running.emplace(id, std::move(transfer));
  }

  // Ends a transfer that curl reports as done. An HTTP error status is not a failure here: a 404
  // that arrives whole has code CURLE_OK, so `error` is None and `status` is 404. A transfer that
  // breaks off midway keeps the status and headers it already got.
  void finish(CURL* easy, CURLcode code) {
    Transfer* raw = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
    auto it = running.find(raw->id);
    if (it == running.end()) return;
    auto transfer = std::move(it->second);
    running.erase(it);
    curl_multi_remove_handle(multi, easy);

    HttpResponse& response = transfer->response;
    long status = 0, osErrno = 0;
    char* url = nullptr;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    response.status = static_cast<int>(status);
    if (url) response.url = url;
    if (code == CURLE_OK && status > 0) transfer->announceResponse();  // a response without a body
    // A body part that could not be read aborts the read as a cancel does.
    response.error = code != CURLE_OK && !transfer->bodyError.empty() ? HttpErrorKind::Other
                                                                       : CurlHttpClient::errorKindOf(code, osErrno);
    // The most specific text wins: the reason noted by read or write, then curl's message for this
    // transfer, then the general text of the code.
    if (code != CURLE_OK) {
      response.errorMessage = !transfer->bodyError.empty() ? transfer->bodyError
                              : transfer->errorBuffer[0]   ? std::string(transfer->errorBuffer)
                                                           : std::string(curl_easy_strerror(code));
      // A failure before any response leaves no response data behind.
      if (response.status == 0) {
        response.url.clear();
        response.headers.clear();
      }
    }
    complete(std::move(transfer));
  }

  void cancelNow(Id id) {
    auto it = running.find(id);
    // An unknown id is one that has already finished or was cancelled before, so a late or
    // repeated cancel does nothing.
    if (it == running.end()) return;
    auto transfer = std::move(it->second);
    running.erase(it);
    curl_multi_remove_handle(multi, transfer->easy);
    // Drops headers and body received so far, so a cancelled request reports only its error. Bytes
    // already written to a response file stay there.
    transfer->response = HttpResponse{};
    fail(std::move(transfer), HttpErrorKind::Cancelled, "Request was aborted");
  }

  void loop() {
    for (;;) {
      std::deque<std::unique_ptr<Transfer>> newStarts;
      std::vector<Id> newCancels;
      {
        // The lock covers only the swap, so callers of start and cancel never wait for curl.
        // Starts are handled before cancels: a request started and cancelled within one round is
        // in `running` by the time cancelNow looks for it.
        std::lock_guard lock(mutex);
        if (stopping) return;
        newStarts.swap(starts);
        newCancels.swap(cancels);
      }
      for (auto& transfer : newStarts) begin(std::move(transfer));
      for (Id id : newCancels) cancelNow(id);
      int active = 0;
      curl_multi_perform(multi, &active);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        // Removing the handle in finish invalidates `message`, so its fields are passed by value
        // and it is not touched afterwards.
        if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
      }
      // Sleeps until a socket is ready, a curl timer is due, a wakeup comes or a second has
      // passed. A wakeup sent before this call is remembered and makes it return at once, so a
      // request queued during the round above is not left waiting.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }
};

CurlHttpClient::CurlHttpClient() : impl_(std::make_unique<Impl>()) {}
// Defined here because the unique_ptr needs the complete Impl to delete it.
CurlHttpClient::~CurlHttpClient() = default;

// May be called from any thread; the counter is atomic and starts at 1. Once pushed, the transfer
// belongs to the network thread, so it is filled in completely before that and the id is returned
// from a local copy. Only the address of `main` is kept: the dispatcher has to live until the
// request is over.
HttpClient::Id CurlHttpClient::start(HttpRequest request, Callbacks callbacks, MainDispatcher& main) {
  auto transfer = std::make_unique<Transfer>();
  const Id id = impl_->nextId++;
  transfer->id = id;
  transfer->request = std::move(request);
  transfer->callbacks = std::move(callbacks);
  transfer->main = &main;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->starts.push_back(std::move(transfer));
  }
  impl_->wake();
  return id;
}

// Returns before the request has ended. If it is still running when the network thread gets here,
// its completion arrives with the Cancelled error; if it finished first, with its real result.
void CurlHttpClient::cancel(Id id) {
  {
    std::lock_guard lock(impl_->mutex);
    // Not started yet: the start is queued before the cancel, so the
    // network thread sees both in order.
    impl_->cancels.push_back(id);
  }
  impl_->wake();
}

std::shared_ptr<const HttpClientIdentity> CurlHttpClient::importIdentity(const std::vector<uint8_t>& pkcs12,
                                                                         const std::string& passphrase,
                                                                         std::string* error) {
  loadLegacyProviderOnce();
  // d2i_PKCS12 advances the pointer it is given, so it gets a copy. Empty input skips parsing and
  // ends in the same error as a malformed bundle.
  const unsigned char* p = pkcs12.data();
  PKCS12* bundle = pkcs12.empty() ? nullptr : d2i_PKCS12(nullptr, &p, static_cast<long>(pkcs12.size()));
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* chain = nullptr;
  const bool parsed = bundle && PKCS12_parse(bundle, passphrase.c_str(), &key, &cert, &chain) == 1;
  PKCS12_free(bundle);
  ERR_clear_error();  // the error queue may hold details of the secret's use
  // A bundle can parse and still lack a key or a certificate; it is refused too, and whatever was
  // extracted is freed. The free functions accept null.
  if (!parsed || !key || !cert) {
    EVP_PKEY_free(key);
    X509_free(cert);
    sk_X509_pop_free(chain, X509_free);
    if (error) *error = "The client certificate could not be opened (not PKCS#12, or a wrong passphrase)";
    return nullptr;
  }
  // Ownership of key, certificate and chain passes to the identity, so they are not freed on this
  // path.
  return std::make_shared<OpenSslIdentity>(key, cert, chain);
}

}  // namespace halvane
