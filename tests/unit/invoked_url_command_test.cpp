// The command record, its wire form and argument accessors; the JSON and
// queue helpers it relies on.
#include "BridgeTestSupport.h"
#include "HLVInvokedUrlCommand.h"
#include "HLVJSON.h"
#include "HLVQueueAdditions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace halvane {
namespace {

using testing::LogCapture;

// Checks how a command is built from the four-part list the page sends, which lists are refused
// and how single arguments are read, then the JSON and queue helpers underneath. Malformed input
// is reported in three ways: an empty result with a reason, an exception from the direct
// constructor, or an empty result with a log line from the JSON helpers. The log tests count
// lines, so the order of their calls matters. This helper builds the binary value that a decoded
// ArrayBuffer argument is compared with.
Json bytes(std::string_view text) { return Json::binary(std::vector<std::uint8_t>(text.begin(), text.end())); }

TEST(HLVInvokedUrlCommand, FromWireForm) {
  // The positions are fixed: callback id, service, action, arguments. A fifth element is ignored,
  // whereas a list with fewer than four is refused in the next test.
  auto command = HLVInvokedUrlCommand::commandFromJson(
      Json::parse(R"(["Cb1", "Device", "getInfo", [1, "two", null, {"k": [true]}], "extra"])"));
  ASSERT_TRUE(command);
  EXPECT_EQ(command->callbackId(), "Cb1");
  EXPECT_EQ(command->className(), "Device");
  EXPECT_EQ(command->methodName(), "getInfo");
  EXPECT_EQ(command->arguments(), Json::parse(R"([1, "two", null, {"k": [true]}])"));

  auto noCallback = HLVInvokedUrlCommand::commandFromJson(Json::parse(R"([null, "S", "a", []])"));
  ASSERT_TRUE(noCallback);
  // A null callback id stays absent, while null names become empty text, so a caller can tell a
  // command that wants no answer from one with an id.
  EXPECT_FALSE(noCallback->callbackId());

  auto nullNames = HLVInvokedUrlCommand::commandFromJson(Json::parse(R"(["c", null, null, []])"));
  ASSERT_TRUE(nullNames);
  EXPECT_EQ(nullNames->className(), "");
  EXPECT_EQ(nullNames->methodName(), "");
}

TEST(HLVInvokedUrlCommand, MalformedEntriesAreRefusedAndLeftIntact) {
  struct Case {
    const char* entry;
    const char* reason;
  } cases[] = {
      {R"({"a": 1})", "not a list"},
      {R"("text")", "not a list"},
      {R"(["c", "S", "a"])", "3 elements instead of 4"},
      {R"([])", "0 elements instead of 4"},
      {R"([1, "S", "a", []])", "callback id is a number"},
      {R"(["c", 5, "a", []])", "service name is a number"},
      {R"(["c", "S", ["a"], []])", "action name is a list"},
      {R"(["c", "S", "a", {"x": 1}])", "arguments are a map"},
      {R"(["c", "S", "a", null])", "arguments are null"},
      {R"(["c", "S", "a", [{"HLVType": "ArrayBuffer", "data": "YWJj"}, {"HLVType": "ArrayBuffer", "data": "!!"}]])",
       "argument 1 holds ArrayBuffer data that is not valid Base64"},
  };
  for (const auto& c : cases) {
    Json entry = Json::parse(c.entry);
    // Kept for the comparison after the call, which gets the entry as an rvalue. A refusal must
    // not consume or alter it. The last row is the hard one: its first ArrayBuffer is valid, but
    // its decoded bytes must not be left in the entry when the second one fails.
    const Json original = entry;
    std::string error;
    EXPECT_FALSE(HLVInvokedUrlCommand::commandFromJson(std::move(entry), &error)) << c.entry;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.entry << " → " << error;
    EXPECT_EQ(entry, original) << "a refused entry stays as it was: " << c.entry;
  }
}

TEST(HLVInvokedUrlCommand, ArrayBufferDecodedAtTopLevelOnly) {
  // The conversion looks at the arguments themselves and not inside them, so the nested list and
  // the "wrap" object keep their markers. Missing or non-text data leaves the object as it is, but
  // empty text is valid Base64 and becomes zero bytes.
  auto command = HLVInvokedUrlCommand::commandFromJson(Json::parse(R"(["c", "S", "a", [
      {"HLVType": "ArrayBuffer", "data": "YWJj"},
      [{"HLVType": "ArrayBuffer", "data": "YWJj"}],
      {"wrap": {"HLVType": "ArrayBuffer", "data": "YWJj"}},
      {"HLVType": "MultiPart", "data": "YWJj"},
      {"HLVType": "ArrayBuffer"},
      {"HLVType": "ArrayBuffer", "data": 12},
      {"HLVType": "ArrayBuffer", "data": ""}
  ]])"));
  ASSERT_TRUE(command);
  const Json& args = command->arguments();
  EXPECT_EQ(args[0], bytes("abc"));
  EXPECT_TRUE(args[1][0].is_object());
  EXPECT_TRUE(args[2]["wrap"].is_object());
  EXPECT_TRUE(args[3].is_object());
  EXPECT_TRUE(args[4].is_object());
  EXPECT_TRUE(args[5].is_object());
  EXPECT_EQ(args[6], bytes(""));

  // The direct constructor decodes the same way and refuses bad Base64.
  HLVInvokedUrlCommand direct(Json::parse(R"([{"HLVType": "ArrayBuffer", "data": "AAEC/w=="}])"), "id", "S", "a");
  EXPECT_EQ(direct.arguments()[0], Json::binary({0, 1, 2, 255}));
  // The constructor has no way to return nothing, so bad Base64 becomes an exception here, where
  // commandFromJson gives an empty result.
  EXPECT_THROW(HLVInvokedUrlCommand(Json::parse(R"([{"HLVType": "ArrayBuffer", "data": "A"}])"), "id", "S", "a"),
               std::invalid_argument);

  // Bytes go back to ArrayBuffer objects in the wire form used for logs.
  EXPECT_EQ(direct.toWireForm(), Json::parse(R"(["id", "S", "a", [{"HLVType": "ArrayBuffer", "data": "AAEC/w=="}]])"));
}

TEST(HLVInvokedUrlCommand, ArgumentAtIndex) {
  // The last number is the largest signed 64-bit integer. It must come back exactly, which a
  // detour through double would prevent by rounding it.
  HLVInvokedUrlCommand command(Json::parse(R"(["text", 42, null, true, [1], {"a": 1}, 9223372036854775807])"),
                               std::nullopt, "S", "a");
  using K = HLVArgumentKind;
  // The default is returned for an index past the end, for JSON null and for a value of another
  // kind. Without a kind any non-null value passes, so index 3 yields true when asked for a
  // Boolean but the default 0 when asked for a Number.
  struct Case {
    std::size_t index;
    Json defaultValue;
    std::optional<K> kind;
    Json expected;
  } cases[] = {
      {0, nullptr, std::nullopt, "text"},
      {0, "d", K::String, "text"},
      {1, "d", K::String, "d"},  // a number where a string is expected
      {1, 0, K::Number, 42},
      {2, "d", std::nullopt, "d"},  // JSON null
      {3, 0, K::Number, 0},         // booleans are not numbers
      {3, false, K::Boolean, true},
      {4, nullptr, K::Array, Json::array({1})},
      {5, nullptr, K::Array, nullptr},
      {5, nullptr, K::Object, Json::parse(R"({"a": 1})")},
      {6, 0, K::Number, std::numeric_limits<std::int64_t>::max()},
      {7, "past", std::nullopt, "past"},
      {1000, nullptr, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command.argumentAtIndex(c.index, c.defaultValue, c.kind), c.expected) << "index " << c.index;
  }
  EXPECT_EQ(command.argumentAtIndex(0), "text");
  EXPECT_EQ(command.argumentAtIndex(2), nullptr);
  EXPECT_EQ(command.argumentAtIndex(9, 7), 7);
}

TEST(HLVJSON, DecodingFailuresAreLoggedAndAnswerNothing) {
  // Must exist before the first call, since the checks below count four failures and pick lines by
  // position: cut-off list, scalar, bad UTF-8, nesting.
  LogCapture log;
  EXPECT_EQ(HLVJSON::hlv_JSONObject(R"([1,{"a":[]}])"), Json::parse(R"([1,{"a":[]}])"));
  EXPECT_FALSE(HLVJSON::hlv_JSONObject("[1,"));
  EXPECT_FALSE(HLVJSON::hlv_JSONObject("42"));  // a bare scalar is not an object
  EXPECT_FALSE(HLVJSON::hlv_JSONObject("[\"\xff\"]"));
  // 600 levels exceed the limit of 512 and 500 stay under it, so the pair shows that depth is what
  // decides.
  EXPECT_FALSE(HLVJSON::hlv_JSONObject(std::string(600, '[') + std::string(600, ']')));
  EXPECT_TRUE(HLVJSON::hlv_JSONObject(std::string(500, '[') + std::string(500, ']')));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("NSString JSONObject error: ", 0), 0u);
  EXPECT_NE(lines[0].find(", Malformed Data: [1,"), std::string::npos);
  EXPECT_NE(lines[3].find("nesting deeper than 512 levels"), std::string::npos);

  // Resets the count, so the fragment part can expect exactly one line.
  log.sink->clear();
  // Fragments may be bare scalars, which the object form above refuses. Their error line has the
  // same prefix but leaves out the malformed text.
  EXPECT_EQ(HLVJSON::hlv_JSONFragment("42"), Json(42));
  EXPECT_EQ(HLVJSON::hlv_JSONFragment("\"s\""), Json("s"));
  EXPECT_FALSE(HLVJSON::hlv_JSONFragment("nope"));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].rfind("NSString JSONObject error: ", 0), 0u);
  EXPECT_EQ(log.lines()[0].find("Malformed Data"), std::string::npos);
}

TEST(HLVJSON, EncodingRefusesWhatJsonCannotCarry) {
  LogCapture log;
  // Arrays are written compactly, dictionaries indented by two spaces over several lines.
  EXPECT_EQ(HLVJSON::hlv_JSONStringFromArray(Json::parse(R"([1, "a", {"b": null}, true])")),
            R"([1,"a",{"b":null},true])");
  EXPECT_EQ(HLVJSON::hlv_JSONStringFromDictionary(Json::parse(R"({"a": [1]})")), "{\n  \"a\": [\n    1\n  ]\n}");
  EXPECT_TRUE(log.lines().empty());

  // In turn: a UTF-8 lead byte without its continuation, not-a-number, infinity and raw bytes.
  // With the dictionary below that makes five failures, each logging one line.
  const Json unencodable[] = {
      Json::array({std::string("\xc3\x28")}),
      Json::array({std::nan("")}),
      Json::array({std::numeric_limits<double>::infinity()}),
      Json::array({bytes("x")}),
  };
  for (const auto& value : unencodable) EXPECT_FALSE(HLVJSON::hlv_JSONStringFromArray(value));
  EXPECT_FALSE(HLVJSON::hlv_JSONStringFromDictionary(Json{{"k", bytes("x")}}));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(lines[i].rfind("NSArray JSONString error: ", 0), 0u) << lines[i];
  EXPECT_EQ(lines[4].rfind("NSDictionary JSONString error: ", 0), 0u);
}

TEST(HLVJSON, TruncateKeepsWholeCharacters) {
  EXPECT_EQ(HLVJSON::truncateUtf8("abcdef", 4), "abcd");
  // The limit counts bytes. Three would cut between the two bytes of the last character, so the
  // result backs up to two.
  EXPECT_EQ(HLVJSON::truncateUtf8("ab\xc3\xa9", 3), "ab");  // é is not split
  EXPECT_EQ(HLVJSON::truncateUtf8("ab", 4), "ab");
}

TEST(HLVQueueAdditions, FirstInFirstOut) {
  std::deque<int> queue;
  EXPECT_FALSE(hlv_queueHead(queue));
  EXPECT_FALSE(hlv_dequeue(queue));
  hlv_enqueue(queue, 1);
  hlv_enqueue(queue, 2);
  hlv_enqueue(queue, 3);
  // Reading the head leaves the element in place, so the following dequeue returns 1 again.
  EXPECT_EQ(hlv_queueHead(queue), 1);
  EXPECT_EQ(hlv_dequeue(queue), 1);
  // Pop takes from the front as well: it returns 2, not the 3 that was added last.
  EXPECT_EQ(hlv_pop(queue), 2);
  EXPECT_EQ(queue, std::deque<int>{3});
}

}  // namespace
}  // namespace halvane
