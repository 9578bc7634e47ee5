/*
 * Turns a Range header and a body size into a decision to send the whole body, a part of it or a
 * refusal. decideByteRange splits the text, number reads the bounds, and the range is cut to the
 * body; two formatters write the matching Content-Range values. Syntax is judged before size, so a
 * malformed header gives the whole body even when that is empty.
 */
#include "ByteRange.h"

#include "Text.h"

#include <charconv>
#include <limits>

namespace halvane {

namespace {

// The result is a view into the caller's text, so it lives only as long as that text.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Digits only (no sign, no space), within 64 bits.
std::optional<uint64_t> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports a value past 64 bits as an error instead of wrapping it.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

RangeDecision decideByteRange(std::string_view header, uint64_t size) {
  RangeDecision whole;
  header = trim(header);
  const auto equals = header.find('=');
  if (equals == std::string_view::npos || !equalsIgnoringASCIICase(trim(header.substr(0, equals)), "bytes")) return whole;
  const std::string_view rangeText = trim(header.substr(equals + 1));
  if (rangeText.find(',') != std::string_view::npos) return whole;  // several ranges: the whole body
  const auto dash = rangeText.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view firstText = trim(rangeText.substr(0, dash));
  const std::string_view lastText = trim(rangeText.substr(dash + 1));

  RangeDecision result;
  result.outcome = RangeOutcome::Partial;
  if (firstText.empty()) {
    // The last `suffix` bytes.
    const auto suffix = number(lastText);
    if (!suffix) return whole;
    if (*suffix == 0 || size == 0) return {RangeOutcome::Unsatisfiable, {}};
    // With a size of 100, "bytes=-30" gives offset 70 and length 30, and "bytes=-500" gives all
    // 100 bytes.
    const uint64_t length = *suffix < size ? *suffix : size;
    result.range = {size - length, length};
    return result;
  }
  const auto first = number(firstText);
  if (!first) return whole;
  std::optional<uint64_t> last;
  if (!lastText.empty()) {
    last = number(lastText);
    if (!last || *last < *first) return whole;  // invalid: ignored
  }
  // This also catches an empty body, so size - 1 below cannot wrap.
  if (*first >= size) return {RangeOutcome::Unsatisfiable, {}};
  // An open or too large end stops at the last byte: "bytes=90-200" of 100 gives end 99, so length
  // 10.
  const uint64_t end = (!last || *last >= size) ? size - 1 : *last;
  result.range = {*first, end - *first + 1};
  return result;
}

// Needs a length of at least 1, since last() subtracts one. Offset 90 and length 10 of 100 give
// "bytes 90-99/100".
std::string contentRange(const ByteRange& range, uint64_t size) {
  return "bytes " + std::to_string(range.offset) + "-" + std::to_string(range.last()) + "/" + std::to_string(size);
}

std::string unsatisfiedContentRange(uint64_t size) { return "bytes */" + std::to_string(size); }

}  // namespace halvane
