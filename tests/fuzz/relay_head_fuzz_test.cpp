// Seeded randomised test of the media relay's request head
// (Platform/RelayRequestHead, as gtk/LoopbackMediaRelay.cpp reads it off a
// connection: the request line and its token first, then the headers).
//
// Mutated heads must never be served unless they carry the token, name
// 127.0.0.1 and the relay's port in Host, use GET or HEAD and ask for a clean
// path; heads built from known parts must get the status a model of those
// rules gives, whatever the order and case of their headers.
//
// Usage: halvane_relay_head_fuzz_test [iterations] [seed] (FuzzSupport.h)
#include "FuzzSupport.h"
#include "Platform/RelayRequestHead.h"
#include "Platform/Text.h"

#include <algorithm>
#include <chrono>

namespace halvane {
namespace {

constexpr const char* kTarget = "relay_head_fuzz";
const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr uint16_t kPort = 41234;
const std::string kHost = "127.0.0.1:41234";

const fuzz::Mutator kMutator(
    {"GET /" + kToken + "/media/clip.mp4 HTTP/1.1\r\nHost: 127.0.0.1:41234\r\nRange: bytes=0-\r\n\r\n",
     "HEAD /" + kToken + "/a%20b.webm?x=1 HTTP/1.0\r\nhost:127.0.0.1:41234\r\n\r\n",
     "GET /" + kToken + "/x.mp3 HTTP/1.1\r\nHost: localhost:41234\r\n\r\n",
     "POST /" + kToken + "/x.mp3 HTTP/1.1\r\nHost: 127.0.0.1:41234\r\n\r\n",
     "GET /" + kToken + "x.mp3 HTTP/1.1\r\nHost: 127.0.0.1:41234\r\n\r\n",
     "GET /../../etc/passwd HTTP/1.1\r\nHost: 127.0.0.1:41234\r\n\r\n",
     "GET / HTTP/1.1\r\n\r\n"},
    {"\r\n", "\r\n\r\n", " ", "\t", ":", "/", "#", "?", "%00", "Host", "Range", "HTTP/1.1", "GET", "HEAD",
     "127.0.0.1", ":41234", ":41235", kToken, kToken.substr(0, 47), std::string(1, '\0'), "\x7f", "\xff"});

struct Outcome {
  int status = 0;  // 0: served; -1: the head never completed (the relay waits, then drops it)
  RelayRequest request;
};

// The relay's reading of a whole head text.
Outcome read(const std::string& head) {
  Outcome outcome;
  const size_t lineEnd = head.find("\r\n");
  if (lineEnd == std::string::npos) return outcome.status = -1, outcome;
  RelayHeadCheck check = checkRelayRequestLine(std::string_view(head).substr(0, lineEnd), kToken);
  outcome.request = check.request;
  if (check.refusal != 0) return outcome.status = check.refusal, outcome;
  const size_t headEnd = head.find("\r\n\r\n");
  if (headEnd == std::string::npos) return outcome.status = 408, outcome;
  outcome.status = checkRelayHeaders(
      std::string_view(head).substr(lineEnd + 2, headEnd > lineEnd + 2 ? headEnd - lineEnd - 2 : 0), kToken, kPort,
      outcome.request);
  return outcome;
}

bool cleanPath(std::string_view path) {
  return !path.empty() && path[0] == '/' && path.find('#') == std::string_view::npos &&
         std::none_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// What must hold for any head that is served.
bool servedSoundly(const std::string& head, const Outcome& outcome, std::string& why) {
  if (outcome.status != 0) return true;
  const std::string line = head.substr(0, head.find("\r\n"));
  const auto space = line.find(' ');
  const std::string method = line.substr(0, space);
  if (method != "GET" && method != "HEAD") return why = "served method " + method, false;
  if (line.compare(space + 1, kToken.size() + 2, "/" + kToken + "/") != 0) return why = "served without the token", false;
  if (!outcome.request.host || !equalsIgnoringASCIICase(*outcome.request.host, kHost)) return why = "served a foreign Host", false;
  // That Host came from a header line, not from the target or a default.
  if (asciiLowercase(head).find("host") == std::string::npos) return why = "served with no Host line", false;
  if (!cleanPath(outcome.request.pathAndQuery)) return why = "served path " + outcome.request.pathAndQuery, false;
  if ("/" + kToken + outcome.request.pathAndQuery != outcome.request.target) return why = "path is not the target's", false;
  return true;
}

// A head built from parts, with the status the rules give it.
struct Built {
  std::string head;
  int expected;
};

Built build(std::mt19937_64& random) {
  static const std::vector<std::string> kMethods = {"GET", "HEAD", "POST", "get", "OPTIONS", ""};
  static const std::vector<std::string> kPaths = {"/clip.mp4", "/a/b.webm?t=1", "/", "/x#frag", "/a b", "/a\tb", "/%2e%2e/x",
                                                  "/\x01", "/\x7f.mp4", "/é.ogg"};
  Built built;
  const std::string& method = kMethods[random() % kMethods.size()];
  std::string token = kToken;
  bool tokenRight = true;
  switch (random() % 5) {
    case 0: token[random() % token.size()] ^= 1 + random() % 4; tokenRight = false; break;
    case 1: token.pop_back(); tokenRight = false; break;
    case 2: token += "0"; tokenRight = false; break;
    default: break;
  }
  const std::string& path = kPaths[random() % kPaths.size()];
  built.head = method + " /" + token + path + " HTTP/1." + (random() % 2 ? "1" : "0") + "\r\n";

  static const std::vector<std::string> kHosts = {kHost, "127.0.0.1:41235", "localhost:41234", "127.0.0.1",
                                                  "evil.example:41234", "127.0.0.1:041234", "[::1]:41234"};
  std::vector<std::string> lines;
  std::optional<std::string> lastHost;
  const int hostLines = static_cast<int>(random() % 3);
  for (int h = 0; h < hostLines; ++h) {
    const std::string& host = kHosts[random() % 3 ? 0 : random() % kHosts.size()];
    std::string name = random() % 2 ? "Host" : "hOsT";
    lines.push_back(name + ":" + (random() % 2 ? " " : "\t ") + host + (random() % 2 ? " " : ""));
    lastHost = host;
  }
  if (random() % 2) lines.push_back("Range: bytes=" + std::to_string(random() % 100) + "-");
  if (random() % 2) lines.push_back("X-Host: evil.example");
  if (random() % 2) lines.push_back("User-Agent: fuzz");
  // Header order does not matter, except that a later Host line wins.
  std::shuffle(lines.begin(), lines.end(), random);
  lastHost.reset();
  for (const auto& line : lines) {
    if (line.rfind("Host", 0) == 0 || line.rfind("hOsT", 0) == 0) {
      std::string value = line.substr(5);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
      while (!value.empty() && value.back() == ' ') value.pop_back();
      lastHost = value;
    }
    built.head += line + "\r\n";
  }
  built.head += "\r\n";

  if (path.find(' ') != std::string::npos) built.expected = 400;  // the request line has a third space
  else if (!tokenRight) built.expected = 403;
  else if (!lastHost) built.expected = 400;
  else if (*lastHost != kHost) built.expected = 403;
  else if (method != "GET" && method != "HEAD") built.expected = 405;
  else if (!cleanPath(path)) built.expected = 400;
  else built.expected = 0;
  if (method.empty()) built.expected = -2;  // " /<token>/..." : not modelled, only soundness is checked
  return built;
}

}  // namespace
}  // namespace halvane

int main(int argc, char** argv) {
  using namespace halvane;
  const auto [iterations, seed] = fuzz::options(argc, argv, 1'000'000, 20261215);
  std::mt19937_64 random(seed);
  const auto started = std::chrono::steady_clock::now();
  uint64_t served = 0, modelled = 0;
  for (uint64_t i = 0; i < iterations; ++i) {
    std::string head;
    int expected = -2;
    if (random() % 2) {
      head = kMutator.next(random);
    } else {
      Built built = build(random);
      head = std::move(built.head);
      expected = built.expected;
    }
    const Outcome outcome = read(head);
    std::string why;
    if (!servedSoundly(head, outcome, why)) {
      fuzz::report(kTarget, i, head, "%s", why.c_str());
      return 1;
    }
    if (expected != -2) {
      ++modelled;
      if (outcome.status != expected) {
        fuzz::report(kTarget, i, head, "status %d, the rules give %d", outcome.status, expected);
        return 1;
      }
    }
    served += outcome.status == 0;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%s: %llu inputs, seed %llu, %llu checked against the model, %llu served, %.1f s\n", kTarget,
              static_cast<unsigned long long>(iterations), static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(modelled), static_cast<unsigned long long>(served), seconds);
  return 0;
}
