// Seeded randomised test of the bridge channel: the text the web view's
// relay forwards for a page's postMessage ("<1|0><origin>\n<channel>\n<json>")
// is decoded as the GTK web view decodes it (nesting check on the text, then
// parsing), handed to the engine through the fake web view, and runs through
// the engine's origin and frame checks into the command queue and a plugin.
//
// Invariants:
// - A message is decoded exactly when it has the three parts and its body is
//   JSON nesting at most 512 levels deep (a SAX count, not the host's code,
//   decides what was expected); a nested-array bomb is dropped undecoded.
// - Only the main frame of the app's own origin, or of an origin listed in
//   "BridgeOrigins", reaches the plugin; every other message reaches none.
// - A well-formed command from the app reaches the plugin.
// - Every script sent back has the delivery shape, and the queue is idle
//   once the main loop and the pool have run.
//
// Usage: halvane_channel_message_fuzz_test [iterations] [seed] (FuzzSupport.h)
#include "FuzzSupport.h"
#include "HLVCommandQueue.h"
#include "HLVPluginClassRegistry.h"
#include "HostTestSupport.h"
#include "Platform/BridgeMessage.h"

#include <algorithm>
#include <chrono>

namespace halvane {
namespace {

constexpr const char* kTarget = "channel_message_fuzz";
constexpr const char* kPartner = "https://partner.example";

class ChannelFuzzEcho : public HLVPlugin {
 public:
  void echo(const HLVInvokedUrlCommand& command) {
    ++calls;
    commandDelegate()->sendPluginResult(HLVPluginResult(HLVCommandStatus_OK, command.arguments()), command.callbackId());
  }
  static inline uint64_t calls = 0;
};
HLV_REGISTER_PLUGIN(ChannelFuzzEcho, {{"echo", &ChannelFuzzEcho::echo}});

const std::vector<std::string> kCommands = {
    R"(["Cb1","Echo","echo",[1,"two",null,true,{"k":[1.5,-2]}]])",
    R"(["cb.2","Echo","echo",[{"HLVType":"ArrayBuffer","data":"YWJj"}]])",
    R"(["x","Echo","missing",[]])",
    R"(["y","Nope","echo",[]])",
    R"(["INVALID","Echo","echo",["\u00e9\ud83d\ude00"]])",
    R"([["a","Echo","echo",[]]])",
    R"({"not":"a command"})",
};
const fuzz::Mutator kBodies(kCommands, {"[", "]", "{", "}", "\"", ",", ":", "null", "\\", "\\u0000", "\\ud800",
                                        "\"Echo\"", "\"echo\"", "[[[[", "]]]]", "1e999", "\xff", "\n"});

// Deepest nesting of a JSON text, or none when it is not JSON, counted by
// nlohmann's own SAX reader.
std::optional<std::size_t> referenceDepth(std::string_view text) {
  struct Counter : nlohmann::json_sax<Json> {
    std::size_t depth = 0, deepest = 0;
    bool open() { deepest = std::max(deepest, ++depth); return true; }
    bool close() { --depth; return true; }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
  } counter;
  if (!Json::sax_parse(text.begin(), text.end(), &counter)) return std::nullopt;
  return counter.deepest;
}

std::string bomb(std::mt19937_64& random) {
  const std::size_t depth = 400 + random() % 200000;
  std::string text(depth, random() % 2 ? '[' : '{');
  if (text[0] == '{') {
    text.clear();
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    text += "1" + std::string(depth, '}');
  } else if (random() % 2) {
    text += std::string(depth, ']');
  }
  return text;
}

}  // namespace
}  // namespace halvane

int main(int argc, char** argv) {
  using namespace halvane;
  using namespace halvane::testing;
  const auto [iterations, seed] = fuzz::options(argc, argv, 1'000'000, 20261215);
  std::mt19937_64 random(seed);
  auto sink = std::make_shared<fuzz::CountingSink>();
  ScopedLogSink scope(sink);

  HostRig rig;
  rig.app.writeConfig(feature("Echo", "ChannelFuzzEcho") + preference("BridgeOrigins", kPartner));
  rig.start();
  const std::string appOrigin = rig.appOrigin();
  const std::vector<std::string> origins = {appOrigin, kPartner, "https://evil.example", "", "null",
                                            rig.fileURL("config.xml"), rig.fileURL("www/../config.xml"),
                                            "https://partner.example:444", "HTTPS://PARTNER.EXAMPLE"};
  const auto trusted = [&](const std::string& origin) {
    return origin == appOrigin || origin == kPartner || origin == "HTTPS://PARTNER.EXAMPLE";
  };

  const auto started = std::chrono::steady_clock::now();
  uint64_t decoded = 0, dropped = 0, reached = 0, scriptsChecked = 0;
  for (uint64_t i = 0; i < iterations; ++i) {
    const bool mainFrame = random() % 4 != 0;
    const std::string& origin = origins[random() % 3 ? random() % 2 : random() % origins.size()];
    const std::string channel = random() % 8 ? "halvane" : (random() % 2 ? "other" : "HALVANE");
    const bool plain = random() % 4 == 0;  // an unmutated command
    const std::string body = i % 499 == 0 ? bomb(random) : plain ? kBodies.anySeed(random) : kBodies.next(random);
    std::string text = std::string(mainFrame ? "1" : "0") + origin + "\n" + channel + "\n" + body;
    const bool mutateWhole = !plain && random() % 8 == 0;
    if (mutateWhole) text = kBodies.mutate(text, random);

    // What the decoder must answer, worked out from the text alone.
    std::optional<std::size_t> depth;
    bool framed = false;
    std::string_view expectedBody;
    const auto first = text.find('\n');
    if (!text.empty() && first != std::string::npos) {
      const auto second = text.find('\n', first + 1);
      if (second != std::string::npos) {
        framed = true;
        expectedBody = std::string_view(text).substr(second + 1);
        depth = referenceDepth(expectedBody);
      }
    }
    const bool expectDecoded = framed && depth && *depth <= 512;

    const auto message = decodeRelayedBridgeMessage(text);
    if (message.has_value() != expectDecoded) {
      fuzz::report(kTarget, i, text.size() > 4000 ? text.substr(0, 200) : text, "decoded: %s, expected: %s",
                   message ? "yes" : "no", expectDecoded ? "yes" : "no");
      return 1;
    }
    if (!message) {
      ++dropped;
      continue;
    }
    ++decoded;
    const uint64_t callsBefore = ChannelFuzzEcho::calls;
    rig.view().postMessage(message->name, message->body, message->source.isMainFrame, message->source.origin);
    do {
      rig.pool.runAll();
      rig.main.runUntilIdle();
    } while (rig.pool.pendingCount() != 0 || rig.main.pendingCount() != 0);

    const bool mayReach = message->name == "halvane" && message->source.isMainFrame && trusted(message->source.origin);
    const bool didReach = ChannelFuzzEcho::calls != callsBefore;
    // A whole-text mutation can turn the origin into another file of the web
    // folder, which is the app's own: judged only for the origins listed.
    const bool knownOrigin = std::find(origins.begin(), origins.end(), message->source.origin) != origins.end();
    if (didReach && !mayReach && knownOrigin) {
      fuzz::report(kTarget, i, text, "a message from %s (%s, channel %s) reached the plugin",
                   message->source.origin.c_str(), message->source.isMainFrame ? "main frame" : "subframe",
                   message->name.c_str());
      return 1;
    }
    if (mayReach && plain && !mutateWhole && body == kCommands[0] && !didReach) {
      fuzz::report(kTarget, i, text, "a well-formed command from the app did not reach the plugin");
      return 1;
    }
    reached += didReach;
    auto queue = rig.host->commandQueue();
    if (queue->currentlyExecuting() || queue->pendingBatchCount() != 0) {
      fuzz::report(kTarget, i, text, "queue left busy or holding batches");
      return 1;
    }
    for (const auto& script : rig.view().scripts) {
      ++scriptsChecked;
      if (!fuzz::deliveryScriptLooksRight(script)) {
        fuzz::report(kTarget, i, text, "malformed script: %s", script.c_str());
        return 1;
      }
    }
    rig.view().scripts.clear();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%s: %llu inputs, seed %llu, %llu decoded, %llu dropped, %llu reached the plugin, %llu scripts checked, "
              "%llu log lines, %.1f s\n",
              kTarget, static_cast<unsigned long long>(iterations), static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(decoded), static_cast<unsigned long long>(dropped),
              static_cast<unsigned long long>(reached), static_cast<unsigned long long>(scriptsChecked),
              static_cast<unsigned long long>(sink->lines), seconds);
  return 0;
}
