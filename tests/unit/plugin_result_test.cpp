// Plugin results: constructors, message shapes and the delivery script.
#include "BridgeTestSupport.h"
#include "HLVCommandDelegateImpl.h"
#include "HLVPluginResult.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace halvane {
namespace {

using testing::LogCapture;
using R = HLVPluginResult;

// Checks what a plugin result holds and how it is turned into the script that hands it to the
// page. The tables build results through the constructors and factories, then compare status, keep
// flag and JSON text; the last one passes results to callbackScript, which wraps that JSON in a
// call. Messages that cannot be written as JSON must give no text and no script. These three bytes
// are the binary sample in the first table, where they appear in Base64 as "YWJj".
const std::vector<std::uint8_t> kAbc{'a', 'b', 'c'};

TEST(HLVPluginResult, ConstructorsAndArgumentsAsJSON) {
  struct Case {
    const char* name;
    HLVPluginResult result;
    HLVCommandStatus status;
    // The exact text, so it also fixes key order ("z" stays before "a") and full integer width:
    // the largest unsigned value must print as 18446744073709551615, not rounded through a double.
    const char* json;
  } cases[] = {
      {"init", R(), HLVCommandStatus_NO_RESULT, "null"},
      {"status only", R::resultWithStatus(HLVCommandStatus_OK), HLVCommandStatus_OK, "null"},
      {"string", R::resultWithStatusMessageAsString(HLVCommandStatus_OK, "say \"hi\"\n</script>'"),
       HLVCommandStatus_OK, R"("say \"hi\"\n</script>'")"},
      {"array", R::resultWithStatusMessageAsArray(HLVCommandStatus_OK, Json::parse(R"([1, "a", null])")),
       HLVCommandStatus_OK, R"([1,"a",null])"},
      {"int", R::resultWithStatusMessageAsInt(HLVCommandStatus_ERROR, std::numeric_limits<std::int32_t>::min()),
       HLVCommandStatus_ERROR, "-2147483648"},
      {"NSInteger", R::resultWithStatusMessageAsNSInteger(HLVCommandStatus_OK, std::numeric_limits<std::int64_t>::min()),
       HLVCommandStatus_OK, "-9223372036854775808"},
      {"NSUInteger",
       R::resultWithStatusMessageAsNSUInteger(HLVCommandStatus_OK, std::numeric_limits<std::uint64_t>::max()),
       HLVCommandStatus_OK, "18446744073709551615"},
      {"double", R::resultWithStatusMessageAsDouble(HLVCommandStatus_OK, 0.5), HLVCommandStatus_OK, "0.5"},
      {"bool true", R::resultWithStatusMessageAsBool(HLVCommandStatus_OK, true), HLVCommandStatus_OK, "true"},
      {"bool false", R::resultWithStatusMessageAsBool(HLVCommandStatus_OK, false), HLVCommandStatus_OK, "false"},
      {"dictionary", R::resultWithStatusMessageAsDictionary(HLVCommandStatus_OK, Json::parse(R"({"z": 1, "a": 2})")),
       HLVCommandStatus_OK, R"({"z":1,"a":2})"},
      {"array buffer", R::resultWithStatusMessageAsArrayBuffer(HLVCommandStatus_OK, kAbc), HLVCommandStatus_OK,
       R"({"HLVType":"ArrayBuffer","data":"YWJj"})"},
      {"multipart",
       R::resultWithStatusMessageAsMultipart(HLVCommandStatus_OK, Json::array({Json::binary(kAbc), "s", 3})),
       HLVCommandStatus_OK, R"({"HLVType":"MultiPart","messages":[{"HLVType":"ArrayBuffer","data":"YWJj"},"s",3]})"},
      {"error object", R::resultWithStatusMessageToErrorObject(HLVCommandStatus_IO_EXCEPTION, 5),
       HLVCommandStatus_IO_EXCEPTION, R"({"code":5})"},
      {"initWithStatus", R(HLVCommandStatus_JSON_EXCEPTION, "bad"), HLVCommandStatus_JSON_EXCEPTION, R"("bad")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result.status(), c.status) << c.name;
    // No way of building a result turns the keep flag on; that takes a separate call.
    EXPECT_FALSE(c.result.keepCallback()) << c.name;
    EXPECT_EQ(c.result.argumentsAsJSON(), c.json) << c.name;
  }
  // The numbers themselves are pinned because the delivery script sends the status as a number, so
  // changing one changes what the page receives.
  EXPECT_EQ(static_cast<unsigned>(HLVCommandStatus_ERROR), 9u);
  EXPECT_EQ(static_cast<unsigned>(HLVCommandStatus_INVALID_ACTION), 7u);
}

TEST(HLVPluginResult, BinaryMessagesEncodeAsTheGeneralEncoderWouldAndLookAlikesAreEscaped) {
  std::vector<std::uint8_t> bytes;
  // Sizes 0 to 3 cover an empty buffer and each Base64 ending: one byte needs two padding signs,
  // two bytes need one, three need none. 1000 bytes exercise a long run.
  for (int size : {0, 1, 2, 3, 1000}) {
    bytes.resize(static_cast<size_t>(size));
    // The cast keeps the low eight bits, so i = 7 gives 270 and is stored as 14. As 37 is odd, 256
    // steps in a row produce every byte value once.
    for (int i = 0; i < size; ++i) bytes[static_cast<size_t>(i)] = static_cast<std::uint8_t>(i * 37 + 11);
    const auto result = HLVPluginResult::resultWithStatusMessageAsArrayBuffer(HLVCommandStatus_OK, bytes);
    // dump() is the reference: whatever way argumentsAsJSON() writes binary messages, the text
    // must be identical.
    EXPECT_EQ(result.argumentsAsJSON(), result.message().dump()) << size;
  }
  // Same shape, but data that is not Base64: it must still be escaped.
  Json lookalike = Json::object();
  lookalike["HLVType"] = "ArrayBuffer";
  lookalike["data"] = "a\"+alert(1)+\"";
  const HLVPluginResult forged(HLVCommandStatus_OK, lookalike);
  // The quotes in the data must come out escaped. Unescaped, the first would end the string and
  // the rest would run as script in the page.
  EXPECT_EQ(forged.argumentsAsJSON(), R"({"HLVType":"ArrayBuffer","data":"a\"+alert(1)+\""})");
}

TEST(HLVPluginResult, UnencodableMessageIsLoggedNotDelivered) {
  LogCapture log;
  // JSON has no way to write NaN, and the byte 0xff in the next line is not valid UTF-8, so
  // neither yields any text.
  EXPECT_FALSE(R::resultWithStatusMessageAsDouble(HLVCommandStatus_OK, std::nan("")).argumentsAsJSON());
  EXPECT_FALSE(R::resultWithStatusMessageAsString(HLVCommandStatus_OK, "\xff").argumentsAsJSON());
  // One line for each failure. The count is taken before the next call, which is therefore not
  // part of it.
  EXPECT_EQ(log.count("NSArray JSONString error: "), 2u);
  // Raw binary passed straight to the constructor is not wrapped in an ArrayBuffer object as the
  // factory does it, so there is no script either.
  EXPECT_FALSE(HLVCommandDelegateImpl::callbackScript(R(HLVCommandStatus_OK, Json::binary({1})), "id"));
}

TEST(HLVPluginResult, KeepCallbackAndAssociatedObject) {
  auto result = R::resultWithStatus(HLVCommandStatus_OK);
  result.setKeepCallbackAsBool(true);
  EXPECT_TRUE(result.keepCallback());
  // An absent value counts as false, and it clears the true set before.
  result.setKeepCallback(std::nullopt);
  EXPECT_FALSE(result.keepCallback());
  result.setKeepCallback(true);
  EXPECT_TRUE(result.keepCallback());
  // The std::string is spelled out because any_cast needs the exact stored type; a bare literal
  // would be stored as a const char* and the cast below would throw.
  result.setAssociatedObject(std::string("mine"));
  EXPECT_EQ(std::any_cast<std::string>(result.associatedObject()), "mine");
}

TEST(HLVPluginResult, DeliveryScript) {
  struct Case {
    HLVPluginResult result;
    bool keep;
    const char* callbackId;
    // The array holds callback id, status number, message and keep flag, the flag as 1 or 0. An
    // int 42 with status OK for "Foo123" gives ["Foo123",1,42,0]. The value 9007199254740993 is
    // 2^53 + 1, which a double would turn into ...992.
    const char* script;
  } cases[] = {
      {R::resultWithStatusMessageAsInt(HLVCommandStatus_OK, 42), false, "Foo123",
       R"(__halvaneCallback(["Foo123",1,42,0]))"},
      {R::resultWithStatus(HLVCommandStatus_NO_RESULT), true, "Cb.1_x-y",
       R"(__halvaneCallback(["Cb.1_x-y",0,null,1]))"},
      {R::resultWithStatusMessageAsString(HLVCommandStatus_ERROR, "it's \"bad\""), false, "",
       R"(__halvaneCallback(["",9,"it's \"bad\"",0]))"},
      {R::resultWithStatusMessageAsBool(HLVCommandStatus_OK, true), false, "b",
       R"(__halvaneCallback(["b",1,true,0]))"},
      {R::resultWithStatusMessageAsNSInteger(HLVCommandStatus_OK, 9007199254740993), false, "n",
       R"(__halvaneCallback(["n",1,9007199254740993,0]))"},
  };
  // Not const, because the keep flag is set on the table's own result before the script is built.
  for (auto& c : cases) {
    c.result.setKeepCallbackAsBool(c.keep);
    EXPECT_EQ(HLVCommandDelegateImpl::callbackScript(c.result, c.callbackId), c.script);
  }
}

}  // namespace
}  // namespace halvane
