// The media relay's request head, read apart from its sockets: the token on
// the request line first, then Host, method and path.
#include "Platform/RelayRequestHead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvane {
namespace {

const std::string kToken = "00112233445566778899aabbccddeeff0011223344556677";
constexpr uint16_t kPort = 40001;

// The status the relay answers a whole head with (0: served) and the path it serves.
std::pair<int, std::string> read(const std::string& line, const std::string& headers) {
  RelayHeadCheck check = checkRelayRequestLine(line, kToken);
  if (check.refusal != 0) return {check.refusal, ""};
  const int refusal = checkRelayHeaders(headers, kToken, kPort, check.request);
  return {refusal, refusal == 0 ? check.request.pathAndQuery : ""};
}

TEST(RelayRequestHead, ServesOnlyTokenHostMethodAndCleanPath) {
  const std::string t = "/" + kToken;
  const std::string host = "Host: 127.0.0.1:40001";
  struct Case {
    std::string line, headers;
    int status;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"GET " + t + "/media/a.mp4?x=1 HTTP/1.1", host + "\r\nRange: bytes=0-", 0, "/media/a.mp4?x=1"},
      {"HEAD " + t + "/a.webm HTTP/1.0", "hOsT:\t127.0.0.1:40001  ", 0, "/a.webm"},
      // The token: refused before any header is looked at.
      {"GET /" + kToken.substr(0, 47) + "0/a.mp4 HTTP/1.1", host, 403, ""},
      {"GET " + t + "a.mp4 HTTP/1.1", host, 403, ""},
      {"GET u" + kToken + "/a.mp4 HTTP/1.1", host, 403, ""},
      {"GET " + t + " HTTP/1.1", host, 403, ""},
      {"GET /../../etc/passwd HTTP/1.1", host, 403, ""},
      {"GET / HTTP/1.1", host, 403, ""},
      // A malformed request line.
      {"GET " + t + "/a.mp4", host, 400, ""},
      {"GET " + t + "/a b.mp4 HTTP/1.1", host, 400, ""},
      {"GET " + t + "/a.mp4 SPDY/3", host, 400, ""},
      // Host: this relay's address only (DNS rebinding), the last one given.
      {"GET " + t + "/a.mp4 HTTP/1.1", "", 400, ""},
      {"GET " + t + "/a.mp4 HTTP/1.1", "Host: localhost:40001", 403, ""},
      {"GET " + t + "/a.mp4 HTTP/1.1", "Host: 127.0.0.1:40002", 403, ""},
      {"GET " + t + "/a.mp4 HTTP/1.1", "Host: 127.0.0.1", 403, ""},
      {"GET " + t + "/a.mp4 HTTP/1.1", host + "\r\nHost: evil.example:40001", 403, ""},
      {"GET " + t + "/a.mp4 HTTP/1.1", "X-Host: 127.0.0.1:40001", 400, ""},
      // Method and path.
      {"POST " + t + "/a.mp4 HTTP/1.1", host, 405, ""},
      {"get " + t + "/a.mp4 HTTP/1.1", host, 405, ""},
      {"GET " + t + "/a.mp4#f HTTP/1.1", host, 400, ""},
      {"GET " + t + "/a\tb.mp4 HTTP/1.1", host, 400, ""},
      {"GET " + t + "/a\x01.mp4 HTTP/1.1", host, 400, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line + " | " + c.headers);
    const auto [status, path] = read(c.line, c.headers);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(path, c.path);
  }
}

TEST(RelayRequestHead, TokenComparisonLooksAtEveryByte) {
  EXPECT_TRUE(constantTimeEquals(kToken, kToken));
  EXPECT_FALSE(constantTimeEquals(kToken, kToken.substr(0, 47)));
  EXPECT_FALSE(constantTimeEquals(kToken, kToken + "0"));
  EXPECT_FALSE(constantTimeEquals(kToken, ""));
  std::string last = kToken;
  last.back() = '8';
  EXPECT_FALSE(constantTimeEquals(kToken, last));
}

}  // namespace
}  // namespace halvane
