// Seeded randomised robustness test of the command road: batch texts and
// single command messages, mutated from well-formed seeds, go through the
// queue, the command record, a plugin that echoes its arguments and the
// result encoding. The test fails on a crash, a sanitizer report, or a
// broken invariant (queue left busy or holding batches, a delivery script
// of the wrong shape).
//
// Usage: halvane_command_fuzz_test [iterations] [seed]
// Environment: HALVANE_FUZZ_ITERATIONS, HALVANE_FUZZ_SEED (arguments win).
// Default: 1,000,000 inputs; 200,000 in a sanitizer build.
#include "HLVJSON.h"
#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"
#include "BridgeTestSupport.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kDefaultIterations = 200'000;
#else
constexpr std::uint64_t kDefaultIterations = 1'000'000;
#endif

namespace halvane {
namespace {

std::mt19937_64* gRandom = nullptr;

// Echoes what it receives, through every result shape.
class FuzzEcho : public HLVPlugin {
 public:
  void echo(const HLVInvokedUrlCommand& command) {
    auto result = HLVPluginResult(HLVCommandStatus_OK, command.arguments());
    result.setKeepCallbackAsBool(((*gRandom)() & 1) != 0);
    commandDelegate()->sendPluginResult(result, command.callbackId());
  }
  void arg(const HLVInvokedUrlCommand& command) {
    const auto kind = static_cast<HLVArgumentKind>((*gRandom)() % 6);
    Json value = command.argumentAtIndex((*gRandom)() % 4, "default", kind);
    if (value.is_binary()) {
      const auto& bytes = value.get_binary();
      commandDelegate()->sendPluginResult(
          HLVPluginResult::resultWithStatusMessageAsArrayBuffer(HLVCommandStatus_OK, {bytes.data(), bytes.size()}),
          command.callbackId());
      return;
    }
    commandDelegate()->sendPluginResult(
        HLVPluginResult::resultWithStatusMessageAsMultipart(HLVCommandStatus_ERROR, command.arguments()),
        command.callbackId());
  }
  void fail(const HLVInvokedUrlCommand& command) {
    if (command.arguments().size() % 2 == 1) throw std::runtime_error("odd");
    commandDelegate()->evalJs("void 0;");
  }
};
HLV_REGISTER_PLUGIN(FuzzEcho, {{"echo", &FuzzEcho::echo}, {"arg", &FuzzEcho::arg}, {"fail", &FuzzEcho::fail}});

// Counts log lines instead of printing them.
class CountingSink final : public LogSink {
 public:
  void write(LogLevel, std::string_view) override { ++lines; }
  std::uint64_t lines = 0;
};

const std::vector<std::string> kSeeds = {
    R"([["Echo1","Echo","echo",[1,"two",null,true,{"k":[1.5,-2]}]]])",
    R"([["a","Echo","arg",[{"HLVType":"ArrayBuffer","data":"YWJj"},[{"HLVType":"ArrayBuffer","data":"eA=="}]]],)"
    R"(["b","echo","echo",[]],[null,"ECHO","fail",[1]]])",
    R"([["c","Echo","missing",[]],["d","Nope","echo",[]],["e","","echo",[]]])",
    R"(["Cb.1_x-y","Echo","echo",[9223372036854775807,-9223372036854775808,18446744073709551615]])",
    R"(["id","Echo","arg",["\u00e9\u2028\ud83d\ude00","\"quoted\" \\ back",{"HLVType":"MultiPart","data":"AA=="}]])",
    R"([["INVALID","Echo","echo",["x"]],["has space","Echo","echo",[]],["q'uote","Echo","arg",[0]]])",
    R"([[1,2,3,4],["a","Echo"],{"a":1},"text",[]])",
    R"(["x","Echo","echo",[{"HLVType":"ArrayBuffer","data":"!!!"}]])",
    R"([["Missing","Gone","echo",[]],["e2","Echo","fail",[]]])",
};

const std::vector<std::string> kTokens = {
    "[", "]", "{", "}", "\"", ",", ":", "null", "true", "false", "0", "-1", "1e308", "1e999", "\\u0000",
    "\\ud800", "\"HLVType\"", "\"ArrayBuffer\"", "\"data\"", "\"Echo\"", "\"echo\"", "\"arg\"", "\xff", "\xc3",
    "[[", "]]", "9223372036854775808", "\"=\"", "\"YWJj\"",
};

std::string mutate(std::string text, std::mt19937_64& random) {
  const int rounds = 1 + static_cast<int>(random() % 4);
  for (int r = 0; r < rounds; ++r) {
    const std::size_t size = text.size();
    const std::size_t at = size ? random() % (size + 1) : 0;
    switch (random() % 8) {
      case 0:  // flip a byte
        if (size) text[random() % size] = static_cast<char>(random() & 0xFF);
        break;
      case 1:  // insert a token
        text.insert(at, kTokens[random() % kTokens.size()]);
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
      case 5:  // splice with another seed
        text = text.substr(0, at) + kSeeds[random() % kSeeds.size()].substr(random() % 16);
        break;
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

// A large batch, to go through the background decoder.
std::string largeBatch(std::mt19937_64& random) {
  std::string text = "[";
  while (text.size() < 5000) {
    if (text.size() > 1) text += ',';
    text += R"(["L)" + std::to_string(random() % 1000) + R"(","Echo","echo",[)" + std::to_string(random()) + "]]";
  }
  text += "]";
  return random() % 2 ? mutate(text, random) : text;
}

bool deliveryScriptLooksRight(const std::string& script) {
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
  // The whole argument must be one valid JSON array: the page's fast path
  // for this call takes JSON only.
  return Json::accept(script.substr(kCallback.size() - 2, script.size() - kCallback.size() + 1));
}

}  // namespace
}  // namespace halvane

int main(int argc, char** argv) {
  using namespace halvane;
  std::uint64_t iterations = kDefaultIterations;
  std::uint64_t seed = 20240601;
  if (const char* env = std::getenv("HALVANE_FUZZ_ITERATIONS")) iterations = std::strtoull(env, nullptr, 10);
  if (const char* env = std::getenv("HALVANE_FUZZ_SEED")) seed = std::strtoull(env, nullptr, 10);
  if (argc > 1) iterations = std::strtoull(argv[1], nullptr, 10);
  if (argc > 2) seed = std::strtoull(argv[2], nullptr, 10);

  std::mt19937_64 random(seed);
  gRandom = &random;
  auto sink = std::make_shared<CountingSink>();
  ScopedLogSink scope(sink);

  testing::BridgeRig rig(std::map<std::string, std::string>{{"Echo", "FuzzEcho"}, {"Gone", "NoSuchClass"}});
  std::vector<std::string> answers;  // batches the page answers with
  rig.engine().answer = [&](const std::string&) -> std::optional<Json> {
    if (answers.empty() || random() % 4 != 0) return std::nullopt;
    std::string text = std::move(answers.back());
    answers.pop_back();
    return Json(std::move(text));
  };

  const auto started = std::chrono::steady_clock::now();
  std::uint64_t scriptsChecked = 0;
  for (std::uint64_t i = 0; i < iterations; ++i) {
    const std::string& base = kSeeds[random() % kSeeds.size()];
    std::string input = (i % 997 == 0) ? largeBatch(random) : mutate(base, random);
    switch (random() % 3) {
      case 0:  // a batch from the page
        rig.queue->enqueueCommandBatch(input);
        rig.queue->executePending();
        break;
      case 1: {  // one command message; only well-formed JSON reaches the queue
        Json message = Json::parse(input, nullptr, false);
        if (!message.is_discarded()) rig.queue->executeMessage(std::move(message));
        break;
      }
      default:  // a batch the page answers a script with
        answers.push_back(std::move(input));
        rig.delegate->evalJs("void 0;");
        break;
    }
    // Settle: decoding may post runs, runs may queue batches the page answers.
    do {
      rig.pool.runAll();
      rig.main.runUntilIdle();
    } while (rig.pool.pendingCount() != 0 || rig.main.pendingCount() != 0);

    if (rig.queue->currentlyExecuting() || rig.queue->pendingBatchCount() != 0) {
      std::fprintf(stderr, "iteration %llu: queue left busy or holding batches\n", static_cast<unsigned long long>(i));
      return 1;
    }
    for (const auto& script : rig.engine().scripts) {
      ++scriptsChecked;
      if (!deliveryScriptLooksRight(script)) {
        std::fprintf(stderr, "iteration %llu: malformed script: %s\n", static_cast<unsigned long long>(i),
                     script.c_str());
        return 1;
      }
    }
    rig.engine().scripts.clear();
    rig.engine().evaluatedOnMainThread.clear();
    if (answers.size() > 16) answers.clear();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("command fuzz: %llu inputs, seed %llu, %llu scripts checked, %llu log lines, %.1f s\n",
              static_cast<unsigned long long>(iterations), static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(scriptsChecked), static_cast<unsigned long long>(sink->lines), seconds);
  return 0;
}
