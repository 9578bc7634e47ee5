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
#include "FuzzSupport.h"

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

const fuzz::Mutator kMutator(kSeeds, kTokens);

std::string mutate(const std::string& text, std::mt19937_64& random) { return kMutator.mutate(text, random); }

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

}  // namespace
}  // namespace halvane

int main(int argc, char** argv) {
  using namespace halvane;
  const auto [iterations, seed] = fuzz::options(argc, argv, kDefaultIterations, 20240601);

  std::mt19937_64 random(seed);
  gRandom = &random;
  auto sink = std::make_shared<fuzz::CountingSink>();
  ScopedLogSink scope(sink);

  testing::BridgeRig rig(std::map<std::string, std::string>{{"Echo", "FuzzEcho"}, {"Gone", "NoSuchClass"}});
  std::vector<std::string> answers;  // batches the page answers host scripts with (never run)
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
      default:  // a host script the page answers with a batch, which must not run
        answers.push_back(std::move(input));
        rig.delegate->evalJs("void 0;");
        break;
    }
    // Settle: decoding may post runs.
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
      if (!fuzz::deliveryScriptLooksRight(script)) {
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
