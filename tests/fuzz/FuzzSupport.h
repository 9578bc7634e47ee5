#pragma once
// What the seeded fuzz tests share: their options, the text mutator and the
// failure report.
//
// Each target is a deterministic loop: inputs are mutated from well-formed
// seeds by a std::mt19937_64 seeded from the options, so a failure is
// reproduced by running the same target with the same count and seed.
//
// Usage: <target> [iterations] [seed]
// Environment: HALVANE_FUZZ_ITERATIONS, HALVANE_FUZZ_SEED (arguments win).
#include "Platform/Json.h"
#include "Platform/Logger.h"

#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace halvane::fuzz {

struct Options {
  std::uint64_t iterations;
  std::uint64_t seed;
};

inline Options options(int argc, char** argv, std::uint64_t defaultIterations, std::uint64_t defaultSeed) {
  Options options{defaultIterations, defaultSeed};
  if (const char* env = std::getenv("HALVANE_FUZZ_ITERATIONS")) options.iterations = std::strtoull(env, nullptr, 10);
  if (const char* env = std::getenv("HALVANE_FUZZ_SEED")) options.seed = std::strtoull(env, nullptr, 10);
  if (argc > 1) options.iterations = std::strtoull(argv[1], nullptr, 10);
  if (argc > 2) options.seed = std::strtoull(argv[2], nullptr, 10);
  return options;
}

// Prints "<target>: iteration <i>: <message>" and, when given, the input
// that broke the invariant (escaped, so binary bytes stay readable).
[[gnu::format(printf, 4, 5)]] inline void report(const char* target, std::uint64_t iteration, const std::string& input,
                                                 const char* format, ...) {
  std::fprintf(stderr, "%s: iteration %llu: ", target, static_cast<unsigned long long>(iteration));
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, "\n");
  if (input.empty()) return;
  std::string shown;
  for (unsigned char c : input.substr(0, 2000)) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      shown += escaped;
    }
  }
  std::fprintf(stderr, "  input: %s%s\n", shown.c_str(), input.size() > 2000 ? "..." : "");
}

// Whether a script the command delegate sent the page has one of its two
// shapes: a result's call, __halvaneCallback(["<plain id>",status,message,
// keep]) with one JSON array as its argument, or an evalJs wrapper.
inline bool deliveryScriptLooksRight(const std::string& script) {
  static const std::string kCallback = "__halvaneCallback([\"";
  static const std::string kEval = "try{halvane.require('halvane/exec').nativeEvalAndFetch(function(){";
  if (script.rfind(kEval, 0) == 0) return true;
  if (script.rfind(kCallback, 0) != 0) return false;
  std::size_t end = script.find('"', kCallback.size());
  if (end == std::string::npos || end - kCallback.size() > 100) return false;
  for (std::size_t i = kCallback.size(); i < end; ++i) {
    const char c = script[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
  }
  if (!script.ends_with(",0])") && !script.ends_with(",1])")) return false;
  // The whole argument must be one JSON array: the page's fast path for this
  // call takes JSON only.
  return Json::accept(script.substr(kCallback.size() - 2, script.size() - kCallback.size() + 1));
}

// Counts log lines instead of printing them: bad input is logged, and a
// million inputs would flood the terminal.
class CountingSink final : public LogSink {
 public:
  void write(LogLevel, std::string_view) override { ++lines; }
  std::uint64_t lines = 0;
};

// Mutates texts: byte flips, inserted tokens of the input's grammar,
// deletions, duplications, truncation, splices with other seeds, swaps and
// random characters, one to four rounds per input.
class Mutator {
 public:
  Mutator(std::vector<std::string> seeds, std::vector<std::string> tokens)
      : seeds_(std::move(seeds)), tokens_(std::move(tokens)) {}

  const std::vector<std::string>& seeds() const { return seeds_; }
  const std::string& anySeed(std::mt19937_64& random) const { return seeds_[random() % seeds_.size()]; }

  // A seed mutated.
  std::string next(std::mt19937_64& random) const { return mutate(anySeed(random), random); }

  std::string mutate(std::string text, std::mt19937_64& random) const {
    const int rounds = 1 + static_cast<int>(random() % 4);
    for (int r = 0; r < rounds; ++r) {
      const std::size_t size = text.size();
      const std::size_t at = size ? random() % (size + 1) : 0;
      switch (random() % 8) {
        case 0:  // flip a byte
          if (size) text[random() % size] = static_cast<char>(random() & 0xFF);
          break;
        case 1:  // insert a token
          if (!tokens_.empty()) text.insert(at, tokens_[random() % tokens_.size()]);
          break;
        case 2:  // delete a range
          if (size) text.erase(at < size ? at : size - 1, 1 + random() % 8);
          break;
        case 3:  // duplicate a range
          if (size) {
            const std::size_t from = random() % size;
            text.insert(at, text.substr(from, 1 + random() % 16));
          }
          break;
        case 4:  // truncate
          text.resize(at);
          break;
        case 5: {  // splice with another seed
          const std::string& other = anySeed(random);
          text = text.substr(0, at) + other.substr(other.empty() ? 0 : random() % other.size());
          break;
        }
        case 6:  // swap two bytes
          if (size > 1) std::swap(text[random() % size], text[random() % size]);
          break;
        default:  // a random ASCII character
          text.insert(at, 1, static_cast<char>(' ' + random() % 95));
          break;
      }
    }
    return text;
  }

 private:
  std::vector<std::string> seeds_;
  std::vector<std::string> tokens_;
};

}  // namespace halvane::fuzz
