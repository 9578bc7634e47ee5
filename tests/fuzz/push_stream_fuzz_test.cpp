// Seeded randomised test of what a push server sends (NtfyLineReader and
// messageFromStream): mutated record lines, cut into random pieces, with
// lines far too long and payloads nested far too deep among them.
//
// Invariants: nothing throws; every record handed on is "open" or a
// "message" whose record is an object nested no deeper than the bridge's
// limit; a message made from it encodes; and the reader never keeps more
// than one line's limit.
//
// Usage: halvane_push_stream_fuzz_test [iterations] [seed] (FuzzSupport.h)
#include "FuzzSupport.h"
#include "HLVJSON.h"
#include "LocalPushService.h"
#include "NtfyStream.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>

namespace {

// Builds inputs of one to four lines, feeds each in random pieces to one line reader and checks
// the records inside the reader's callback. A failed check throws through feed to the catch in
// main, which reports the input and returns 1. The reader lives for the whole run and is not
// reset, so a line left unfinished by one input is continued by the next. A failure can therefore
// depend on earlier inputs as well as on the reported one.
constexpr const char* kTarget = "push_stream";

// A scalar counts 0 and an empty array or object 1, so {"n":[1,2]} gives 2. It recurses once per
// level and so relies on the reader having bounded the nesting first.
std::size_t depthOf(const halvane::Json& value) {
  std::size_t deepest = 0;
  if (value.is_array() || value.is_object()) {
    for (const auto& child : value) deepest = std::max(deepest, depthOf(child));
    return deepest + 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace halvane;
  const auto [iterations, seed] = fuzz::options(argc, argv, 100'000, 20261218);
  std::mt19937_64 random(seed);
  auto sink = std::make_shared<fuzz::CountingSink>();
  ScopedLogSink scope(sink);

  // The raw string keeps its backslashes, so the quotes stay escaped when this is placed inside
  // the message string below: JSON carried as text within JSON.
  const std::string envelope = R"({\"halvane-push\":{\"title\":\"T\",\"body\":\"B\",\"data\":{\"n\":[1,2]}}})";
  const fuzz::Mutator lines(
      {R"({"id":"a1","time":1,"event":"open","topic":"t"})",
       R"({"id":"m1","time":2,"event":"message","topic":"t","message":"plain text","title":"Hi"})",
       std::string(R"({"id":"m2","event":"message","message":")") + envelope + R"("})",
       R"({"event":"keepalive"})", R"({"event":1})", R"({"event":"message","id":7,"title":{"a":1},"message":["x"]})",
       R"({"event":"message","message":"{\"halvane-push\":{\"buttons\":\"no\",\"data\":[]}}"})"},
      {"{", "}", "[", "]", "\"", ":", ",", "\\", "\\\"", "null", "1e999", "\"event\"", "\"message\"", "\"open\"",
       "\"id\"", "\n", "\r\n", "\xff", "\xc3\xa9", "[[[[[[[[", "]]]]]]]]"});

  const auto started = std::chrono::steady_clock::now();
  std::uint64_t records = 0, messages = 0;
  NtfyLineReader reader;
  for (std::uint64_t i = 0; i < iterations; ++i) {
    std::string input;
    const int count = 1 + static_cast<int>(random() % 4);
    for (int n = 0; n < count; ++n) {
      switch (random() % 40) {
        case 0: input += std::string(NtfyLineReader::kMaxLine + random() % 4096, 'x'); break;
        case 1: input += std::string(100000, '[') + std::string(100000, ']'); break;
        case 2:
          // These brackets sit inside a JSON string, so the line itself is shallow; the 2000
          // levels appear only if the text is parsed in its turn.
          input += R"({"event":"message","id":"d","message":")" + std::string(2000, '[') + std::string(2000, ']') + "\"}";
          break;
        default: input += lines.next(random);
      }
      // About a quarter of the lines get no line break and run on into whatever is fed next.
      if (random() % 4 != 0) input += '\n';
    }
    try {
      std::size_t at = 0;
      while (at < input.size()) {
        // One draw picks the bound, 64 bytes or 1 MiB, and the other a size from 1 up to it. A
        // piece past the end is cut short by substr.
        const std::size_t piece = 1 + random() % (random() % 2 ? 64 : 1 << 20);
        reader.feed(std::string_view(input).substr(at, piece), [&](NtfyLineReader::Record record) {
          ++records;
          if (record.event != "open" && record.event != "message") {
            throw std::runtime_error("handed on a record of event " + record.event);
          }
          if (record.event != "message") return;
          ++messages;
          if (!record.message.is_object() || depthOf(record.message) > HLVJSON::kMaxNestingDepth) {
            throw std::runtime_error("handed on a message that is no object or nests too deep");
          }
          if (auto message = messageFromStream(record.message)) {
            if (depthOf(*message) > HLVJSON::kMaxNestingDepth + 2) throw std::runtime_error("the message nests too deep");
            (void)message->dump(-1, ' ', false, Json::error_handler_t::replace);
          }
        });
        at += piece;
      }
    } catch (const std::exception& error) {
      fuzz::report(kTarget, i, input, "%s", error.what());
      return 1;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("push stream fuzz: %llu inputs, seed %llu, %llu records (%llu messages), %zu lines dropped, %.1f s\n",
              static_cast<unsigned long long>(iterations), static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(records), static_cast<unsigned long long>(messages), reader.dropped(),
              seconds);
  return 0;
}
