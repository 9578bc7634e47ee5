// Seeded randomised test of HTTP "Range" headers (Platform/ByteRange), as the
// app scheme and the media relay read them from the page or the network.
//
// Two kinds of input: mutated header texts, whose decision must always be a
// range inside the body, and well-formed single ranges built from numbers
// near the edges (0, the size, 2^64), whose decision must equal the one an
// independent model of RFC 9110's rules gives.
//
// Usage: halvane_byte_range_fuzz_test [iterations] [seed] (FuzzSupport.h)
#include "FuzzSupport.h"
#include "Platform/ByteRange.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

namespace halvane {
namespace {

constexpr const char* kTarget = "byte_range_fuzz";
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

const fuzz::Mutator kMutator(
    {"bytes=0-0", "bytes=0-", "bytes=-1", "bytes=100-199", "bytes=-500", "BYTES = 5 - 9", "bytes=0-1,4-5",
     "bytes=18446744073709551615-", "bytes=-18446744073709551615", "bytes=1-18446744073709551616", "items=0-1",
     "bytes=\t7-\t", "bytes=9-3"},
    {"bytes", "=", "-", ",", " ", "\t", "0", "1", "9", "18446744073709551615", "18446744073709551616", "+", "*",
     "0x1", "\r\n", std::string(1, '\0')});

uint64_t edgyNumber(std::mt19937_64& random, uint64_t size) {
  switch (random() % 6) {
    case 0: return 0;
    case 1: return size;
    case 2: return size ? size - 1 : 0;
    case 3: return kMax - random() % 3;
    case 4: return size + random() % 4;
    default: return size == kMax ? random() : random() % (size + 1);
  }
}

uint64_t anySize(std::mt19937_64& random) {
  switch (random() % 4) {
    case 0: return 0;
    case 1: return 1 + random() % 4;
    case 2: return kMax - random() % 2;
    default: return random() % 100000;
  }
}

// The decision for "bytes=<first>-<last>", with either part possibly
// absent, written out from the rules rather than from the code.
RangeDecision model(std::optional<uint64_t> first, std::optional<uint64_t> last, uint64_t size) {
  if (!first && !last) return {};
  if (!first) {  // suffix
    if (*last == 0 || size == 0) return {RangeOutcome::Unsatisfiable, {}};
    const uint64_t length = std::min(*last, size);
    return {RangeOutcome::Partial, {size - length, length}};
  }
  if (last && *last < *first) return {};
  if (*first >= size) return {RangeOutcome::Unsatisfiable, {}};
  const uint64_t end = last ? std::min(*last, size - 1) : size - 1;
  return {RangeOutcome::Partial, {*first, end - *first + 1}};
}

bool same(const RangeDecision& a, const RangeDecision& b) {
  if (a.outcome != b.outcome) return false;
  return a.outcome != RangeOutcome::Partial || (a.range.offset == b.range.offset && a.range.length == b.range.length);
}

// What must hold for any header: a partial answer is a non-empty range
// wholly inside the body, and its Content-Range names it.
bool sound(const RangeDecision& decision, uint64_t size, std::string& why) {
  if (decision.outcome != RangeOutcome::Partial) return true;
  const ByteRange& range = decision.range;
  if (range.length == 0) return why = "empty partial range", false;
  if (range.offset >= size || range.length > size - range.offset) return why = "range outside the body", false;
  const std::string expected =
      "bytes " + std::to_string(range.offset) + "-" + std::to_string(range.offset + (range.length - 1)) + "/" +
      std::to_string(size);
  if (contentRange(range, size) != expected) return why = "Content-Range " + contentRange(range, size), false;
  return true;
}

}  // namespace
}  // namespace halvane

int main(int argc, char** argv) {
  using namespace halvane;
  const auto [iterations, seed] = fuzz::options(argc, argv, 1'000'000, 20261215);
  std::mt19937_64 random(seed);
  const auto started = std::chrono::steady_clock::now();
  uint64_t partial = 0, unsatisfiable = 0, modelled = 0;
  for (uint64_t i = 0; i < iterations; ++i) {
    const uint64_t size = anySize(random);
    std::string header;
    std::optional<RangeDecision> expected;
    if (random() % 2) {
      header = kMutator.next(random);
    } else {
      std::optional<uint64_t> first, last;
      if (random() % 4) first = edgyNumber(random, size);
      if (random() % 3) last = edgyNumber(random, size);
      header = "bytes=" + (first ? std::to_string(*first) : "") + "-" + (last ? std::to_string(*last) : "");
      expected = model(first, last, size);
      ++modelled;
    }
    const RangeDecision decision = decideByteRange(header, size);
    std::string why;
    if (!sound(decision, size, why)) {
      fuzz::report(kTarget, i, header, "size %llu: %s", static_cast<unsigned long long>(size), why.c_str());
      return 1;
    }
    if (expected && !same(decision, *expected)) {
      fuzz::report(kTarget, i, header, "size %llu: decision differs from the model", static_cast<unsigned long long>(size));
      return 1;
    }
    partial += decision.outcome == RangeOutcome::Partial;
    unsatisfiable += decision.outcome == RangeOutcome::Unsatisfiable;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%s: %llu inputs, seed %llu, %llu checked against the model, %llu partial, %llu unsatisfiable, %.1f s\n",
              kTarget, static_cast<unsigned long long>(iterations), static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(modelled), static_cast<unsigned long long>(partial),
              static_cast<unsigned long long>(unsatisfiable), seconds);
  return 0;
}
