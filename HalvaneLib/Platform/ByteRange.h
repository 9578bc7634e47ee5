#pragma once
// Single byte ranges of HTTP "Range" headers ("bytes=first-last",
// "bytes=first-", "bytes=-suffix"), resolved against a body size.
//
// Used by the app scheme and the loopback media relay. Several ranges in one
// header, other units and malformed values are ignored: the whole body is
// answered, which HTTP allows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvane {

struct ByteRange {
  uint64_t offset = 0;
  uint64_t length = 0;
  uint64_t last() const { return offset + length - 1; }
};

enum class RangeOutcome {
  Whole,          // no usable range: answer 200 with the whole body
  Partial,        // answer 206 with `range`
  Unsatisfiable,  // answer 416 with "Content-Range: bytes */<size>"
};

struct RangeDecision {
  RangeOutcome outcome = RangeOutcome::Whole;
  ByteRange range;
};

RangeDecision decideByteRange(std::string_view rangeHeader, uint64_t size);

// "bytes <first>-<last>/<size>" for a partial answer, "bytes */<size>" for 416.
std::string contentRange(const ByteRange& range, uint64_t size);
std::string unsatisfiedContentRange(uint64_t size);

}  // namespace halvane
