// The libcurl client without a real server: result codes, refused schemes, a
// closed port, a refused PKCS#12 file; canned servers on the loopback for the
// response head and for streamed request bodies. (Requests to nginx are the
// HTTP plugin's end-to-end tests.)
#include "Platform/CurlHttpClient.h"
#include "Platform/testing/FakeDispatcher.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using halvane::CurlHttpClient;
using halvane::HttpErrorKind;
using halvane::HttpRequest;
using halvane::HttpResponse;

// Runs CurlHttpClient through error mapping, refusals, response heads, streamed uploads, response
// files and the memory limit. A test that starts a request passes a FakeMainDispatcher and keeps
// calling waitForTasks until the completion has stored its result, because callbacks are delivered
// as main-thread tasks. The servers are LoopbackServer threads in the same process, each answering
// a fixed number of connections, so the number and order of requests must match the answers
// prepared. The callbacks write to locals by reference, which is why each helper waits before it
// returns.
TEST(CurlHttpClient, ResultCodesMapToErrorKinds) {
  const struct {
    CURLcode code;
    // The errno decides between the two CURLE_COULDNT_CONNECT rows: a refused connection means the
    // network works and maps to Other, while an unreachable network maps to NotConnected.
    long osErrno;
    HttpErrorKind kind;
  } cases[] = {
      {CURLE_OK, 0, HttpErrorKind::None},
      {CURLE_COULDNT_RESOLVE_HOST, 0, HttpErrorKind::Resolve},
      {CURLE_OPERATION_TIMEDOUT, 0, HttpErrorKind::Timeout},
      {CURLE_UNSUPPORTED_PROTOCOL, 0, HttpErrorKind::UnsupportedUrl},
      {CURLE_URL_MALFORMAT, 0, HttpErrorKind::UnsupportedUrl},
      {CURLE_PEER_FAILED_VERIFICATION, 0, HttpErrorKind::Tls},
      {CURLE_SSL_CONNECT_ERROR, 0, HttpErrorKind::Tls},
      {CURLE_SSL_CERTPROBLEM, 0, HttpErrorKind::Tls},
      {CURLE_COULDNT_CONNECT, ECONNREFUSED, HttpErrorKind::Other},
      {CURLE_COULDNT_CONNECT, ENETUNREACH, HttpErrorKind::NotConnected},
      {CURLE_TOO_MANY_REDIRECTS, 0, HttpErrorKind::Other},
      {CURLE_ABORTED_BY_CALLBACK, 0, HttpErrorKind::Cancelled},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CurlHttpClient::errorKindOf(c.code, c.osErrno), c.kind) << curl_easy_strerror(c.code);
  }
}

TEST(CurlHttpClient, RefusesOtherSchemesAndReportsAClosedPortOnTheMainThread) {
  halvane::testing::FakeMainDispatcher main;
  CurlHttpClient client;
  auto run = [&](std::string url) {
    std::optional<HttpResponse> result;
    HttpRequest request;
    request.url = std::move(url);
    client.start(std::move(request), {nullptr, [&](HttpResponse response) {
                                        EXPECT_TRUE(main.isMainThread());
                                        result = std::move(response);
                                      }},
                 main);
    // Delivers the queued callbacks and stops once the result is there; 100 rounds of 100 ms bound
    // the wait at about ten seconds, after which the empty result fails the caller's ASSERT.
    for (int i = 0; i < 100 && !result; ++i) main.waitForTasks(std::chrono::milliseconds(100));
    return result;
  };
  const auto file = run("file:///etc/hostname");
  ASSERT_TRUE(file);
  // The scheme is refused with no status and no body, so nothing of the local file reaches the
  // caller.
  EXPECT_EQ(file->error, HttpErrorKind::UnsupportedUrl);
  EXPECT_TRUE(file->body.empty());
  EXPECT_EQ(file->status, 0);

  // Port 1 on the loopback: nothing listens there.
  const auto closed = run("http://127.0.0.1:1/");
  ASSERT_TRUE(closed);
  // ECONNREFUSED comes out as Other, in line with the mapping table above.
  EXPECT_EQ(closed->error, HttpErrorKind::Other);
  EXPECT_FALSE(closed->errorMessage.empty());
  EXPECT_TRUE(closed->url.empty());
}

TEST(CurlHttpClient, RefusesBytesThatAreNotPkcs12) {
  CurlHttpClient client;
  std::string error;
  EXPECT_EQ(client.importIdentity({'n', 'o', 't'}, "hunter2-secret", &error), nullptr);
  EXPECT_FALSE(error.empty());
  // The error text must not leak the password; searching for its first part also catches a
  // shortened copy.
  EXPECT_EQ(error.find("hunter2"), std::string::npos);
  // The error pointer is optional, and empty input is refused like any other bytes that are not
  // PKCS#12.
  EXPECT_EQ(client.importIdentity({}, "", nullptr), nullptr);
}

namespace {

// A one-thread server on 127.0.0.1: it accepts `connections` connections in
// turn, reads each request (its head, and with `readBody` the body its
// Content-Length announces), answers what `answer` makes of it and closes.
class LoopbackServer {
 public:
  using Answer = std::function<std::string(const std::string& request)>;

  LoopbackServer(size_t connections, bool readBody, Answer answer) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one and getsockname reads it back below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, when the socket is already listening and port_ is set, so a client may connect
    // as soon as the constructor returns.
    thread_ = std::thread([this, connections, readBody, answer = std::move(answer)] {
      for (size_t i = 0; i < connections; ++i) {
        const int client = ::accept(listener_, nullptr, nullptr);
        // accept fails once the destructor shuts the listener down, which ends the thread even if
        // some answers were not fetched.
        if (client < 0) return;
        const std::string response = answer(readRequest(client, readBody));
        for (size_t sent = 0; sent < response.size();) {
          // send may take only part of the response, hence the loop. MSG_NOSIGNAL turns a client
          // that has hung up into an error return; otherwise SIGPIPE would end the whole test
          // process.
          const ssize_t n = ::send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<size_t>(n);
        }
        ::close(client);
      }
    });
  }
  LoopbackServer(LoopbackServer&&) = delete;  // the thread holds `this`
  // The shutdown wakes a thread blocked in accept, which closing the descriptor alone need not do,
  // and join would then wait forever.
  ~LoopbackServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  static std::string readRequest(int client, bool readBody) {
    std::string request;
    char buffer[65536];
    size_t headEnd = std::string::npos, bodyLength = 0;
    for (;;) {
      // Runs its body once, on the pass that first finds the blank line. Without readBody the
      // length stays 0, so the head alone completes the request.
      if (headEnd == std::string::npos && (headEnd = request.find("\r\n\r\n")) != std::string::npos && readBody) {
        const auto at = request.find("Content-Length: ");
        // The 16 skipped characters are "Content-Length: ", matched with exactly this spelling. A
        // missing header, or a match that lies only in the body, counts as length 0.
        bodyLength = at < headEnd ? std::stoul(request.substr(at + 16)) : 0;
      }
      // The 4 is the blank line itself. The streaming test's upload is 3145735 bytes plus two
      // framing bytes, so reading stops at headEnd + 4 + 3145737.
      if (headEnd != std::string::npos && request.size() >= headEnd + 4 + bodyLength) break;
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      // On a closed or failed connection the part read so far is returned, so the answer function
      // must cope with an incomplete request.
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    return request;
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Answers each connection with the next canned response, in order.
LoopbackServer cannedServer(std::vector<std::string> responses) {
  // Taken before the vector is moved into the lambda, which would leave it nothing reliable to
  // count.
  const size_t count = responses.size();
  // The server can be neither copied nor moved, so it is built directly in the caller's variable.
  // The index next stays in range because the server accepts only as many connections as there are
  // responses.
  return LoopbackServer(count, false, [responses = std::move(responses), next = size_t(0)](const std::string&) mutable {
    return responses[next++];
  });
}

// Answers one request with its own body as the response body.
LoopbackServer bodyEchoServer() {
  return LoopbackServer(1, true, [](const std::string& request) {
    const auto headEnd = request.find("\r\n\r\n");
    // A request that broke off before its head ended is answered with an empty body.
    const std::string body = headEnd == std::string::npos ? std::string() : request.substr(headEnd + 4);
    return "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  });
}

}  // namespace

TEST(CurlHttpClient, AnnouncesTheFinalResponseHeadOnceBeforeItsBodyAndCompletion) {
  const std::string body(300000, 'b');
  // The first run follows the redirect and uses up two answers; the second run gets the third.
  // "Connection: close" matches the server, which serves one request per connection.
  const LoopbackServer server = cannedServer({"HTTP/1.1 302 Found\r\nConnection: close\r\nLocation: /final\r\nContent-Length: 5\r\n\r\nredir",
                       "HTTP/1.1 201 Created\r\nConnection: close\r\nX-Kind: Final\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n\r\n" + body,
                       "HTTP/1.1 204 No Content\r\nConnection: close\r\nX-Empty: yes\r\n\r\n"});
  halvane::testing::FakeMainDispatcher main;
  CurlHttpClient client;
  auto run = [&](const std::string& path) {
    std::vector<std::string> order;
    std::vector<HttpResponse> heads;
    uint64_t lastBodyBytes = 0;
    bool done = false;
    HttpRequest request;
    request.url = server.url(path);
    request.responseTo = HttpRequest::ResponseTo::Discard;
    halvane::HttpClient::Callbacks callbacks;
    callbacks.response = [&](const HttpResponse& head) {
      EXPECT_TRUE(main.isMainThread());
      order.push_back("response");
      heads.push_back(head);
    };
    callbacks.progress = [&](const halvane::HttpProgress& progress) {
      // Joins consecutive body progress into one "body" entry and skips progress reported before
      // any body byte has arrived.
      if (progress.bodyBytes > 0 && (order.empty() || order.back() != "body")) order.push_back("body");
      // The count may repeat but must not go backwards.
      EXPECT_GE(progress.bodyBytes, lastBodyBytes);
      lastBodyBytes = progress.bodyBytes;
    };
    callbacks.completion = [&](HttpResponse response) {
      order.push_back("completion");
      EXPECT_EQ(response.error, HttpErrorKind::None) << response.errorMessage;
      done = true;
    };
    client.start(std::move(request), std::move(callbacks), main);
    for (int i = 0; i < 100 && !done; ++i) main.waitForTasks(std::chrono::milliseconds(100));
    return std::make_pair(order, heads);
  };

  // Redirected: only the final response is announced, before any body progress.
  const auto [order, heads] = run("/start");
  // The 302 and its five-byte body are not announced, only the 201 that follows.
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0].status, 201);
  // The head carries the address reached after the redirect, not the one requested.
  EXPECT_EQ(heads[0].url, server.url("/final"));
  EXPECT_TRUE(heads[0].body.empty());
  bool kind = false;
  for (const auto& [name, value] : heads[0].headers) kind = kind || (name == "X-Kind" && value == "Final");
  EXPECT_TRUE(kind);
  // Only the first and last entries are fixed, since how often progress is reported in between is
  // left open.
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order.front(), "response");
  EXPECT_EQ(order.back(), "completion");

  // No body at all: announced all the same, before the completion.
  const auto [emptyOrder, emptyHeads] = run("/empty");
  ASSERT_EQ(emptyHeads.size(), 1u);
  EXPECT_EQ(emptyHeads[0].status, 204);
  EXPECT_EQ(emptyOrder, (std::vector<std::string>{"response", "completion"}));
}


TEST(CurlHttpClient, SendsAStreamPartInPiecesOnTheNetworkThreadAndFailsWhenItFails) {
  std::string streamed(3 * 1024 * 1024 + 7, '\0');
  // i * 31 alone would repeat every 256 bytes; adding i / 1000 shifts the pattern, so lost,
  // repeated or swapped pieces show up. At i = 1024 the byte is 1, where the plain product would
  // give 0.
  for (size_t i = 0; i < streamed.size(); ++i) streamed[i] = static_cast<char>((i * 31 + i / 1000) & 0xff);
  halvane::testing::FakeMainDispatcher main;
  CurlHttpClient client;
  // Atomic because the reader updates these away from the main thread while the test reads them
  // there. offMain starts true and is cleared by a single call on the main thread.
  struct Seen {
    std::atomic<int> opened{0};
    std::atomic<size_t> largest{0};
    std::atomic<bool> offMain{true};
  };
  auto send = [&](const std::string& url, Seen& seen, bool failHalfway) {
    halvane::HttpBodyStream stream;
    stream.length = streamed.size();
    stream.name = "the stream";
    stream.open = [&, failHalfway]() -> halvane::HttpBodyStream::Reader {
      ++seen.opened;
      // Shared, so that copies of the returned reader continue from the same position.
      auto offset = std::make_shared<size_t>(0);
      return [&, offset, failHalfway](uint8_t* buffer, size_t capacity) -> std::optional<size_t> {
        if (main.isMainThread()) seen.offMain = false;
        // An empty optional reports a read failure, unlike 0, which is what the reader returns at
        // the end of the data. It comes on the first call after more than 1572867 bytes have been
        // handed out.
        if (failHalfway && *offset > streamed.size() / 2) return std::nullopt;
        const size_t n = std::min(capacity, streamed.size() - *offset);
        std::memcpy(buffer, streamed.data() + *offset, n);
        *offset += n;
        if (n > seen.largest) seen.largest = n;
        return n;
      };
    };
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    // The single bytes around the stream show in the echo that the parts are sent in order and
    // that none of the stream is cut off.
    request.body = std::vector<halvane::HttpBodyPart>{{std::vector<uint8_t>{'<'}}, {std::move(stream)},
                                                      {std::vector<uint8_t>{'>'}}};
    std::optional<HttpResponse> result;
    client.start(std::move(request), {nullptr, [&](HttpResponse response) { result = std::move(response); }}, main);
    for (int i = 0; i < 300 && !result; ++i) main.waitForTasks(std::chrono::milliseconds(100));
    return result;
  };

  const LoopbackServer server = bodyEchoServer();
  Seen seen;
  const auto echoed = send(server.url("/echo"), seen, false);
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->error, HttpErrorKind::None) << echoed->errorMessage;
  // Compared inside EXPECT_TRUE, so a mismatch does not print three megabytes of binary data.
  EXPECT_TRUE(std::string(echoed->body.begin(), echoed->body.end()) == "<" + streamed + ">");
  EXPECT_EQ(seen.opened.load(), 1);
  EXPECT_GT(seen.largest.load(), 0u);
  // No single read covered the whole stream, so it was fetched in pieces.
  EXPECT_LT(seen.largest.load(), streamed.size());
  EXPECT_TRUE(seen.offMain.load());

  // A second server is needed because the first one has used up its only connection.
  const LoopbackServer failing = bodyEchoServer();
  Seen failed;
  const auto broken = send(failing.url("/echo"), failed, true);
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->error, HttpErrorKind::Other);  // not Cancelled: nobody cancelled it
  // The message includes the name that was set on the stream.
  EXPECT_EQ(broken->errorMessage, "Could not read the stream");
}

TEST(CurlHttpClient, AResponseFileHoldsExactlyTheBodyWhetherItWasMissingEmptyOrLonger) {
  const std::string body(200000, 'n');
  const std::string canned = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 200000\r\n\r\n" + body;
  const LoopbackServer server = cannedServer({canned, canned, canned});
  halvane::testing::FakeMainDispatcher main;
  CurlHttpClient client;
  // mkdtemp replaces the X characters in place, so this must be a writable array; afterwards it
  // holds the real folder path.
  char pattern[] = "/tmp/halvane-curl-file-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path folder = pattern;
  // The "longer" file starts with 300000 bytes against a body of 200000, so a client that did not
  // truncate it would leave 100000 old bytes at the end.
  const struct {
    const char* what;
    std::optional<std::string> before;  // none: no file yet
  } cases[] = {{"missing", std::nullopt}, {"empty", ""}, {"longer", std::string(300000, 'o')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = folder / c.what;
    // The temporary stream closes at the end of this statement, so the old content is on disk
    // before the request starts.
    if (c.before) std::ofstream(file, std::ios::binary) << *c.before;
    HttpRequest request;
    request.url = server.url("/file");
    request.responseTo = HttpRequest::ResponseTo::File;
    request.responseFile = file;
    std::optional<HttpResponse> result;
    client.start(std::move(request), {nullptr, [&](HttpResponse response) { result = std::move(response); }}, main);
    for (int i = 0; i < 100 && !result; ++i) main.waitForTasks(std::chrono::milliseconds(100));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error, HttpErrorKind::None) << result->errorMessage;
    // The byte count is reported even though the body went to the file.
    EXPECT_EQ(result->bodyBytes, body.size());
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == body);
  }
  std::filesystem::remove_all(folder);
}

// A body held in memory is capped by its decoded size: a small gzip answer
// that unpacks to 64 MiB is cut off with an error naming the limit.
TEST(CurlHttpClient, AMemoryBodyOverItsLimitFailsAndIsDropped) {
  std::string bomb;
  {
    FILE* gzip = ::popen("head -c 67108864 /dev/zero | gzip -c", "r");
    ASSERT_NE(gzip, nullptr);
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, gzip)) > 0) bomb.append(buffer, n);
    ASSERT_EQ(::pclose(gzip), 0);
  }
  // The packed size is far below the 1 MiB limit used first, so only the unpacked size can exceed
  // it.
  ASSERT_LT(bomb.size(), 200000u);
  const std::string plain(300000, 'p');
  const LoopbackServer server = cannedServer(
      {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) +
           "\r\n\r\n" + bomb,
       "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(plain.size()) + "\r\n\r\n" + plain,
       "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(plain.size()) + "\r\n\r\n" + plain});
  halvane::testing::FakeMainDispatcher main;
  CurlHttpClient client;
  // Each call takes the server's next answer, so the gzip case must be fetched first.
  auto fetch = [&](uint64_t limit) {
    HttpRequest request;
    request.url = server.url("/");
    request.maxMemoryBody = limit;
    std::optional<HttpResponse> answer;
    halvane::HttpClient::Callbacks callbacks;
    callbacks.completion = [&](HttpResponse response) { answer = std::move(response); };
    client.start(std::move(request), std::move(callbacks), main);
    for (int i = 0; i < 200 && !answer; ++i) main.waitForTasks(std::chrono::milliseconds(100));
    return answer;
  };
  const auto bombed = fetch(1024 * 1024);
  ASSERT_TRUE(bombed);
  EXPECT_EQ(bombed->error, HttpErrorKind::Other);
  EXPECT_NE(bombed->errorMessage.find("limit of 1048576 bytes"), std::string::npos) << bombed->errorMessage;
  EXPECT_TRUE(bombed->body.empty());
  // The count stays near the limit instead of reaching 64 MiB, which shows that unpacking stopped
  // early.
  EXPECT_LT(bombed->bodyBytes, 2u * 1024 * 1024);

  // The limit is inclusive: 300000 bytes fail against 299999 but pass against exactly 300000.
  const auto over = fetch(plain.size() - 1);
  ASSERT_TRUE(over);
  EXPECT_EQ(over->error, HttpErrorKind::Other);
  const auto exact = fetch(plain.size());
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->error, HttpErrorKind::None) << exact->errorMessage;
  EXPECT_EQ(exact->body.size(), plain.size());
}
