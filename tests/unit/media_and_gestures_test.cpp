// Byte ranges of the app scheme and the media relay, the media relay's page
// script, and the long-press decision of HLVGestureHandler.
#include <gtest/gtest.h>

#include "HLVGestureHandler.h"
#include "HLVMediaRelayScript.h"
#include "HostTestSupport.h"
#include "Platform/ByteRange.h"

namespace halvane {
namespace {

// Checks pure decisions first, as tables of inputs and expected answers: range headers, texts
// placed in page scripts, which setting texts count as true and how long a press lasts. The
// fixture tests then start a host from a written configuration and read the outcome off its web
// view. They must call start() before they look at the view, because files and configuration have
// to be in place when the host starts.
TEST(ByteRange, Decisions) {
  struct Case {
    const char* header;
    uint64_t size;
    RangeOutcome outcome;
    uint64_t offset, length;
  };
  // Both ends of a range are included, so 0-99 is 100 bytes. A suffix counts back from the end: -5
  // of 1000 bytes starts at 995. A well-formed range that reaches no byte is Unsatisfiable, while
  // a header that cannot be used is ignored and gives Whole.
  const Case cases[] = {
      {"bytes=0-99", 1000, RangeOutcome::Partial, 0, 100},
      {"bytes=10-10", 1000, RangeOutcome::Partial, 10, 1},
      {"bytes=990-", 1000, RangeOutcome::Partial, 990, 10},
      {"bytes=900-5000", 1000, RangeOutcome::Partial, 900, 100},  // clamped to the end
      {"bytes=-5", 1000, RangeOutcome::Partial, 995, 5},
      {"bytes=-5000", 1000, RangeOutcome::Partial, 0, 1000},      // the whole body, as a range
      {"  Bytes = 1-2 ", 10, RangeOutcome::Partial, 1, 2},
      {"bytes=1000-", 1000, RangeOutcome::Unsatisfiable, 0, 0},
      {"bytes=-0", 1000, RangeOutcome::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeOutcome::Unsatisfiable, 0, 0},         // an empty file has no bytes to give
      {"bytes=5-2", 1000, RangeOutcome::Whole, 0, 0},             // invalid: ignored
      {"bytes=0-1,5-6", 1000, RangeOutcome::Whole, 0, 0},         // several ranges: the whole body
      {"items=0-1", 1000, RangeOutcome::Whole, 0, 0},
      {"bytes=a-b", 1000, RangeOutcome::Whole, 0, 0},
      {"bytes=+1-2", 1000, RangeOutcome::Whole, 0, 0},
      {"bytes=-", 1000, RangeOutcome::Whole, 0, 0},
      {"bytes 0-1", 1000, RangeOutcome::Whole, 0, 0},
      {"bytes=99999999999999999999999-", 1000, RangeOutcome::Whole, 0, 0},  // beyond 64 bits
      {"", 1000, RangeOutcome::Whole, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const RangeDecision decision = decideByteRange(c.header, c.size);
    EXPECT_EQ(decision.outcome, c.outcome);
    // Offset and length are compared for Partial only; the zeros in the other rows are fillers.
    if (c.outcome == RangeOutcome::Partial) {
      EXPECT_EQ(decision.range.offset, c.offset);
      EXPECT_EQ(decision.range.length, c.length);
    }
  }
  // The last byte is offset + length - 1, here 990 + 10 - 1 = 999.
  EXPECT_EQ(contentRange({990, 10}, 1000), "bytes 990-999/1000");
  EXPECT_EQ(unsatisfiedContentRange(1000), "bytes */1000");
}

TEST(MediaRelayScript, ValuesAreScriptStringLiterals) {
  // The inputs carry both kinds of quote, a newline and a closing script tag. The "<" has to come
  // out as \x3C, or an HTML parser could take the text for the end of the script element.
  const std::string script = mediaRelayScript("http://127.0.0.1:1/t/'\"</script>\n", "app://local'host");
  EXPECT_NE(script.find(R"JS(})("http://127.0.0.1:1/t/\'\"\x3C/script>\n", "app://local\'host");)JS"), std::string::npos)
      << script;
  EXPECT_EQ(consoleServiceScript("con\"sole"), R"JS(window.HLV_CONSOLE_SERVICE = "con\"sole";)JS");
}

TEST(HLVGestureHandler, TruthRuleOfSettingTexts) {
  struct Case {
    const char* text;
    bool truth;
  };
  // The rows fit one rule: skip leading white space, one optional sign and then zeros, and look at
  // the next character, which must be 1 to 9, t or y in either case. So "  +0001" reaches the 1
  // and is true, "0x1" stops at the x and " - 1" at the space after the sign, and both are false.
  const Case cases[] = {
      {"true", true},   {"TRUE", true},    {"yes", true},     {"Y", true},       {"t", true},
      {"1", true},      {"9", true},       {"  +0001", true}, {"-1", true},      {"\t\n yes", true},
      {"0042", true},   {"Tomato", true},  {"false", false},  {"no", false},     {"0", false},
      {"000", false},   {"", false},       {"   ", false},    {"+", false},      {"0x1", false},
      {"on", false},    {"-0", false},     {" - 1", false},   {"+-1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(HLVGestureHandler::isTrueText(c.text), c.truth);
  }
}

// The long-press setting decides whether there is a press time at all; the 3D Touch setting only
// shortens it.
TEST(HLVGestureHandler, PressTimeForTheTwoSettings) {
  using Setting = std::optional<std::string>;
  struct Case {
    Setting longPress, touch3D;
    std::optional<float> seconds;
  };
  const Case cases[] = {
      {"yes", std::nullopt, 0.45f},
      {"true", "false", 0.45f},
      {"1", "yes", 0.15f},
      {"true", "1", 0.15f},
      {"false", "yes", std::nullopt},  // the second setting alone installs nothing
      {std::nullopt, "true", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {"0", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.longPress.value_or("(absent)") + " / " + c.touch3D.value_or("(absent)"));
    // Exact comparison works because both sides are the same float value, with no arithmetic in
    // between.
    EXPECT_EQ(HLVGestureHandler::pressSecondsFor(c.longPress, c.touch3D), c.seconds);
  }
  // The single-precision values.
  EXPECT_EQ(HLVGestureHandler::kLongPressSeconds, 0.45f);
  EXPECT_EQ(HLVGestureHandler::kShortPressSeconds, 0.15f);
}

// The host wires the relay, the console forwarding and the gesture handler
// to its web view.
class HostWiringTest : public ::testing::Test {
 protected:
  void start(const std::string& config) {
    rig_.app.write("www/media/clip.webm", std::string(64, 'w'));
    // This file really exists next to the web folder, so a refused "/../secret.txt" shows that the
    // path was rejected and not that the file was missing.
    rig_.app.write("secret.txt", "outside the web folder");
    rig_.app.writeConfig(config);
    rig_.start();
  }
  // GoogleTest builds a new fixture for each test, so no host or file carries over.
  testing::HostRig rig_;
};

TEST_F(HostWiringTest, TheMediaRelayResolvesOnlyWhatTheSchemeServes) {
  start(testing::preference("scheme", "app"));
  const RelayFileResolver& resolve = rig_.view().mediaRelayResolver;
  // In file mode the resolver is empty, so it is checked before it is called.
  ASSERT_TRUE(resolve);
  // The query is not part of the file name: "?t=1" must be cut off before the lookup.
  const auto clip = resolve("/media/clip.webm?t=1");
  ASSERT_TRUE(clip);
  EXPECT_EQ(std::filesystem::path(clip->path), (rig_.app.www() / "media/clip.webm").lexically_normal());
  EXPECT_EQ(clip->mimeType, "video/webm");
  // Media only: folder-like paths (the scheme's start page) and pages are not relayed.
  for (const char* refused : {"/media/", "/index.html", "/../secret.txt", "/%2e%2e/secret.txt", "/media/%2e%2e/%2e%2e/secret.txt",
                              "/missing.webm", "media/clip.webm", ""}) {
    SCOPED_TRACE(refused);
    // "%2e%2e" is ".." in percent-encoding, so escapes out of the folder have to be caught in that
    // form too. A path without its leading slash and an empty path give no file either.
    EXPECT_FALSE(resolve(refused));
  }
}

TEST_F(HostWiringTest, FileModeHasNoRelay) {
  start("");
  EXPECT_FALSE(rig_.view().mediaRelayResolver);
}

// The feature's name reaches the page in lower case, "Console" as "console". Echoing to standard
// output is off in this mode, so the two routes are not both in use.
TEST_F(HostWiringTest, ALoggerFeatureTurnsOnConsoleForwarding) {
  start(testing::feature("Console", "HLVLogger"));
  const auto& configuration = rig_.view().configuration;
  EXPECT_FALSE(configuration.writesConsoleMessagesToStandardOutput);
  const bool named = std::any_of(configuration.userScripts.begin(), configuration.userScripts.end(),
                                 [](const UserScript& s) { return s.source == R"(window.HLV_CONSOLE_SERVICE = "console";)"; });
  EXPECT_TRUE(named);
}

TEST_F(HostWiringTest, WithoutALoggerFeatureTheWebViewEchoesTheConsole) {
  start(testing::feature("Echo", "HLVEcho"));
  EXPECT_TRUE(rig_.view().configuration.writesConsoleMessagesToStandardOutput);
}

TEST_F(HostWiringTest, TheGestureHandlerInstallsTheSuppressorItsSettingsAskFor) {
  struct Case {
    std::string preferences;
    std::optional<double> seconds;
  };
  // The view holds a double while the press time is a float. Widening 0.45f does not give the
  // double 0.45, so the expected value has to be made from the float as well.
  const Case cases[] = {
      {testing::preference("SuppressesLongPressGesture", "yes"), double{0.45f}},
      {testing::preference("SuppressesLongPressGesture", "true") + testing::preference("Suppresses3DTouchGesture", "1"),
       double{0.15f}},
      {testing::preference("SuppressesLongPressGesture", "false"), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preferences);
    // Each case needs its own host, since the configuration is written before the start; the
    // fixture's rig stays unstarted here.
    testing::HostRig rig;
    rig.app.writeConfig(c.preferences + testing::feature("GestureHandler", "HLVGestureHandler", true));
    rig.start();
    EXPECT_EQ(rig.view().longPressSuppressorSeconds, c.seconds);
  }
}

}  // namespace
}  // namespace halvane
