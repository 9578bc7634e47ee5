// The shared text helpers: ASCII case, hex digits, UTF-8 checks and the
// escaping of values put into scripts and HTML.
#include "Platform/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvane {
namespace {

// These tests fix the exact results of the shared text helpers through tables of inputs and
// expected outputs. The helpers work on bytes: ASCII letters change case while UTF-8 bytes pass
// through, and invalid UTF-8 is either reported or replaced. Several checks tie two helpers
// together, such as hex written and read back, or a script literal being the escaped content in
// double quotes.
TEST(Text, ASCIICaseLeavesOtherBytesAlone) {
  EXPECT_EQ(asciiLowercase("HTTPS://Ex-AMPLE.com/Ä"), "https://ex-ample.com/Ä");
  EXPECT_EQ(asciiLowercase("@[`{"), "@[`{");  // the neighbours of A-Z and a-z
  struct Case {
    std::string a, b;
    bool equal;
  };
  // The pairs aim at shortcuts. "@" and "`" differ in the same single bit as "A" and "a", and \xC5
  // is "E" with the top bit set, so comparing masked bits would wrongly call them equal.
  const std::vector<Case> cases = {
      {"bytes", "BYTES", true}, {"%2e", "%2E", true}, {"", "", true},      {"byte", "bytes", false},
      {"@", "`", false},        {"[", "{", false},    {"Ä", "ä", false}, {"file", "fil\xC5", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(equalsIgnoringASCIICase(c.a, c.b), c.equal);
    // Swapped as well, since the result must not depend on the order of the arguments.
    EXPECT_EQ(equalsIgnoringASCIICase(c.b, c.a), c.equal);
  }
}

TEST(Text, HexDigitsBothWays) {
  for (int byte = 0; byte < 256; ++byte) {
    std::string upper, lower;
    appendHexByte(upper, static_cast<unsigned char>(byte));
    appendHexByte(lower, static_cast<unsigned char>(byte), HexCase::Lower);
    ASSERT_EQ(upper.size(), 2u);
    // High digit first: 0xA5 is written "A5" and read back as 10 * 16 + 5 = 165.
    EXPECT_EQ(hexDigitValue(upper[0]) * 16 + hexDigitValue(upper[1]), byte) << upper;
    EXPECT_EQ(hexDigitValue(lower[0]) * 16 + hexDigitValue(lower[1]), byte) << lower;
    EXPECT_EQ(asciiLowercase(upper), lower);
  }
  std::string percent;
  appendPercentEncoded(percent, '\n');
  appendPercentEncoded(percent, 0xFF);
  EXPECT_EQ(percent, "%0A%FF");
  // The characters next to the ranges 0-9, A-F and a-f, where an off-by-one bound would show.
  for (char c : std::string("gG/:@`-x ")) EXPECT_EQ(hexDigitValue(c), -1) << c;
}

TEST(Text, UTF8Validity) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},  // é € 😀
      {"\xF4\x8F\xBF\xBF", true},                      // U+10FFFF
      {"\xC3", false},                                 // cut short
      {"\xE2\x82", false},
      {"\x80", false},              // a lone continuation byte
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong "/"
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xFF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(isValidUTF8(c.bytes), c.valid);
  }
}

TEST(Text, ScriptStringContentIsSafeInEitherQuoteAndInAScriptElement) {
  struct Case {
    std::string text;
    std::string content;
  };
  // "<" is written \x3C so that the text can neither close the script element nor open an HTML
  // comment in it. U+2028 and U+2029 are escaped because older JavaScript treats them as line
  // ends. Invalid UTF-8 becomes one U+FFFD per byte: \xED\xA0\x80 gives three.
  const std::vector<Case> cases = {
      {"app://localhost/a?b=1#c", "app://localhost/a?b=1#c"},
      {"ünïcode 😀", "ünïcode 😀"},
      {R"(a'b"c\d)", R"(a\'b\"c\\d)"},
      {"x\\');alert(1);//", R"(x\\\');alert(1);//)"},
      {"line\nbreak\r\ttab", R"(line\nbreak\r\ttab)"},
      {std::string("nul\0bel\a del\x7F", 13), R"(nul\x00bel\x07 del\x7F)"},
      {"sep\u2028arator\u2029", R"(sep\u2028arator\u2029)"},
      {"</script><!--", R"(\x3C/script>\x3C!--)"},
      {"bad \xC3 \xED\xA0\x80!", "bad \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(scriptStringContent(c.text), c.content);
    EXPECT_EQ(scriptStringLiteral(c.text), '"' + c.content + '"');
    EXPECT_TRUE(isValidUTF8(scriptStringContent(c.text)));
  }
}

TEST(Text, HTMLEscapeReplacesEveryMarkupCharacter) {
  // An existing "&amp;" is escaped again to "&amp;amp;", so the text shows as it was written.
  // Single quotes stay as they are, so the result fits double-quoted attributes but not
  // single-quoted ones.
  EXPECT_EQ(htmlEscape(R"(<a href="x" title='y'>&amp;</a>)"),
            "&lt;a href=&quot;x&quot; title='y'&gt;&amp;amp;&lt;/a&gt;");
  EXPECT_EQ(htmlEscape("plain ünïcode"), "plain ünïcode");
}

TEST(Text, LeadingHexNumberStopsAtTheFirstOtherCharacterAndSaturates) {
  struct Case {
    const char* text;
    std::uint32_t value;
  };
  // Nine F digits, and 100000000, which is 2^32, do not fit 32 bits and give the largest value
  // instead of wrapping. "12XY56" gives 0x12, and a leading "#" ends the number before it starts,
  // giving 0.
  for (const Case& c : {Case{"FF0000", 0xFF0000u}, Case{"ff8000", 0xFF8000u}, Case{"11223344", 0x11223344u},
                        Case{"12XY56", 0x12u}, Case{"", 0u}, Case{"#12", 0u}, Case{"FFFFFFFFF", 0xFFFFFFFFu},
                        Case{"100000000", 0xFFFFFFFFu}}) {
    EXPECT_EQ(leadingHexNumber(c.text), c.value) << c.text;
  }
}

}  // namespace
}  // namespace halvane
