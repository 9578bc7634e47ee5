// The libcurl client without a server: result codes, refused schemes, a
// closed port, a refused PKCS#12 file. (Requests to a real server are the
// HTTP plugin's end-to-end tests.)
#include "Platform/CurlHttpClient.h"
#include "Platform/testing/FakeDispatcher.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

using halvane::CurlHttpClient;
using halvane::HttpErrorKind;
using halvane::HttpRequest;
using halvane::HttpResponse;

TEST(CurlHttpClient, ResultCodesMapToErrorKinds) {
  const struct {
    CURLcode code;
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
    for (int i = 0; i < 100 && !result; ++i) main.waitForTasks(std::chrono::milliseconds(100));
    return result;
  };
  const auto file = run("file:///etc/hostname");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->error, HttpErrorKind::UnsupportedUrl);
  EXPECT_TRUE(file->body.empty());
  EXPECT_EQ(file->status, 0);

  // Port 1 on the loopback: nothing listens there.
  const auto closed = run("http://127.0.0.1:1/");
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->error, HttpErrorKind::Other);
  EXPECT_FALSE(closed->errorMessage.empty());
  EXPECT_TRUE(closed->url.empty());
}

TEST(CurlHttpClient, RefusesBytesThatAreNotPkcs12) {
  CurlHttpClient client;
  std::string error;
  EXPECT_EQ(client.importIdentity({'n', 'o', 't'}, "hunter2-secret", &error), nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error.find("hunter2"), std::string::npos);
  EXPECT_EQ(client.importIdentity({}, "", nullptr), nullptr);
}
