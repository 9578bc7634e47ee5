#pragma once
// The request head of the loopback media relay (gtk/LoopbackMediaRelay.cpp),
// read apart from its sockets so that it can be tested and fuzzed alone.
//
// Two steps, as the relay reads them: the request line first, whose token is
// checked before any header is read, then the header lines.
//   1. checkRelayRequestLine: "<method> /<token>/<path> HTTP/1.x"; 400 when
//      malformed, 403 when the target does not start with "/<token>/".
//   2. checkRelayHeaders: 400 without a Host header, 403 when Host is not
//      "127.0.0.1:<port>" (DNS rebinding), 405 for a method other than GET
//      and HEAD, 400 for a path holding a fragment, a space or a control
//      character. Otherwise the path (with its query) after the token.
// A status of 0 means the head may be served.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvane {

struct RelayRequest {
  std::string method;
  std::string target;  // as written, "/<token>/<path>[?<query>]"
  std::optional<std::string> range;
  std::optional<std::string> host;
  std::string pathAndQuery;  // set by checkRelayHeaders: the target after "/<token>"
};

struct RelayHeadCheck {
  int refusal = 0;  // 0, or the HTTP status to refuse with
  RelayRequest request;
};

// `line` without its "\r\n".
RelayHeadCheck checkRelayRequestLine(std::string_view line, std::string_view token);

// `lines`: the header lines after the request line, "\r\n"-separated, without
// the empty line that ends the head. Fills `request.range`, `request.host`
// and `request.pathAndQuery`.
int checkRelayHeaders(std::string_view lines, std::string_view token, std::uint16_t port, RelayRequest& request);

// Compares every byte whatever the contents, so the time taken does not
// reveal how much of a guess was right.
bool constantTimeEquals(std::string_view expected, std::string_view given);

}  // namespace halvane
