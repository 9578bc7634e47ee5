#include "RelayRequestHead.h"

#include "Text.h"

#include <algorithm>

namespace halvane {

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

// Goes through every byte of expected even after a mismatch, so the time taken does not show how
// many leading bytes were right. Bytes missing from given count as 0; the length difference alone
// already makes the result false.
bool constantTimeEquals(std::string_view expected, std::string_view given) {
  unsigned char diff = given.size() == expected.size() ? 0 : 1;
  for (size_t i = 0; i < expected.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    diff |= static_cast<unsigned char>(g ^ static_cast<unsigned char>(expected[i]));
  }
  return diff == 0;
}

RelayHeadCheck checkRelayRequestLine(std::string_view line, std::string_view token) {
  RelayHeadCheck check;
  const auto firstSpace = line.find(' ');
  const auto secondSpace = firstSpace == std::string_view::npos ? std::string_view::npos : line.find(' ', firstSpace + 1);
  if (secondSpace == std::string_view::npos || line.substr(secondSpace + 1).rfind("HTTP/1.", 0) != 0) {
    check.refusal = 400;
    return check;
  }
  check.request.method = std::string(line.substr(0, firstSpace));
  check.request.target = std::string(line.substr(firstSpace + 1, secondSpace - firstSpace - 1));
  // "/<token>/<path>"
  const std::string& target = check.request.target;
  const std::string_view given = target.size() > 1 ? std::string_view(target).substr(1, token.size()) : "";
  // With token abc and target /abc/x, given is abc and target[4] must be the slash after it. The
  // size test comes before that index and also refuses /abc alone.
  if (!constantTimeEquals(token, given) || target[0] != '/' || target.size() <= token.size() + 1 ||
      target[token.size() + 1] != '/') {
    check.refusal = 403;
  }
  return check;
}

int checkRelayHeaders(std::string_view lines, std::string_view token, std::uint16_t port, RelayRequest& request) {
  size_t at = 0;
  while (at < lines.size()) {
    auto end = lines.find("\r\n", at);
    if (end == std::string_view::npos) end = lines.size();
    const std::string_view line = lines.substr(at, end - at);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      const std::string_view name = trim(line.substr(0, colon));
      if (equalsIgnoringASCIICase(name, "Range")) request.range = std::string(trim(line.substr(colon + 1)));
      if (equalsIgnoringASCIICase(name, "Host")) request.host = std::string(trim(line.substr(colon + 1)));
    }
    at = end + 2;
  }
  // Only pages that reached the relay by its own address: a name that
  // resolves here (DNS rebinding) does not.
  if (!request.host) return 400;
  if (!equalsIgnoringASCIICase(*request.host, "127.0.0.1:" + std::to_string(port))) return 403;
  if (request.method != "GET" && request.method != "HEAD") return 405;
  // substr() throws when its start lies beyond the end, so the length is tested first. With token
  // abc, /abc/x?y=1 becomes /x?y=1.
  if (request.target.size() <= token.size() + 1) return 403;
  request.pathAndQuery = request.target.substr(token.size() + 1);
  const std::string& path = request.pathAndQuery;
  // Below 0x21 lie the control characters and the space. The cast keeps bytes from 0x80 up from
  // comparing as negative where char is signed.
  if (path.find('#') != std::string::npos ||
      std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x21; })) {
    return 400;
  }
  return 0;
}

}  // namespace halvane
