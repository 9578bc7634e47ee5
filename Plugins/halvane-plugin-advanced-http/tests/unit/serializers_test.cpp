// The body encodings, charsets and header record, as tables.
#include "HLVLocalization.h"
#include "HttpSerializers.h"

#include <gtest/gtest.h>

#include <map>

using halvane::Json;
using namespace halvane::http;

namespace {
// The length comes from the view, so a NUL inside a body, as in the UTF-16 row, is kept.
std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Expects a piece that holds its bytes in memory; std::get throws for any other kind of source,
// which fails the test.
std::string flatten(const halvane::HttpBodyPart& piece) {
  const auto& data = std::get<std::vector<uint8_t>>(piece.source);
  return std::string(data.begin(), data.end());
}
}  // namespace

// Nested values extend the key in brackets, which are percent-encoded themselves: {"l": [{"k":
// "v"}, [1]]} becomes l[][k]=v and l[][]=1. A null leaves the bare key without "=", booleans
// become 1 and 0, and 3.0 loses its fraction. In values "/" and "?" stay as they are, while "&",
// "=" and "#" are escaped because they would split the pair.
TEST(FormEncoding, SortsKeysNestsAndEncodes) {
  const struct {
    Json data;
    std::string expected;
  } cases[] = {
      {Json::parse(R"({"b": "x y", "a": [1, 2]})"), "a%5B%5D=1&a%5B%5D=2&b=x%20y"},
      {Json::parse(R"({"a": {"y": 1, "x": null}, "n": null})"), "a%5Bx%5D&a%5By%5D=1&n"},
      {Json::parse(R"({"t": true, "f": false, "r": 1.5, "i": 3.0, "big": 12345678901})"),
       "big=12345678901&f=0&i=3&r=1.5&t=1"},
      {Json::parse(R"({"q": "a/b?c&d=e#f", "u": "é~-._"})"), "q=a/b?c%26d%3De%23f&u=%C3%A9~-._"},
      {Json::parse(R"({"l": [{"k": "v"}, [1]]})"), "l%5B%5D%5Bk%5D=v&l%5B%5D%5B%5D=1"},
      {Json::object(), ""},
      {Json(nullptr), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(formEncode(c.data), c.expected) << c.data.dump();
  // Top-level data needs keys, so an array or a string is refused, while null counts as an empty
  // form.
  EXPECT_THROW(formEncode(Json::array({1})), BadInput);
  EXPECT_THROW(formEncode(Json("text")), BadInput);
}

// The four lists run in parallel, one index per part. A null file name or type drops that
// attribute or header line, and line breaks and quotes in names are percent-encoded so that they
// cannot end the header early.
TEST(Multipart, BodyIsByteForByteTheFormLayout) {
  const auto parts = multipartPartsFromData(Json::parse(R"({
      "buffers": ["aGVsbG8=", "AAEC"],
      "fileNames": [null, "a\"b.bin"],
      "names": ["field\r\n", "file"],
      "types": [null, "application/x-thing"]})"));
  // A fixed boundary makes the whole body predictable.
  const auto body = multipartBody(parts, "Boundary+0000000A0000000B");
  EXPECT_EQ(body.contentType, "multipart/form-data; boundary=Boundary+0000000A0000000B");
  std::string all;
  for (const auto& piece : body.pieces) all += flatten(piece);
  // The first boundary has no line break before it, the later ones do. The explicit length 3 keeps
  // the leading NUL of the decoded "AAEC", which would otherwise end the literal at once.
  EXPECT_EQ(all, std::string("--Boundary+0000000A0000000B\r\n"
                             "Content-Disposition: form-data; name=\"field%0D%0A\"\r\n"
                             "\r\n"
                             "hello"
                             "\r\n--Boundary+0000000A0000000B\r\n"
                             "Content-Disposition: form-data; name=\"file\"; filename=\"a%22b.bin\"\r\n"
                             "Content-Type: application/x-thing\r\n"
                             "\r\n") +
                     std::string("\0\1\2", 3) + "\r\n--Boundary+0000000A0000000B--\r\n");
  // Without parts there is not even a closing boundary.
  EXPECT_TRUE(multipartBody({}, "B").pieces.empty());
  EXPECT_TRUE(randomBoundary().starts_with("Boundary+"));
  // Nine characters for the prefix and sixteen after it, the same length as the fixed boundary
  // above.
  EXPECT_EQ(randomBoundary().size(), 9u + 16u);
}

TEST(Multipart, RefusesDataThatDoesNotFit) {
  const char* bad[] = {
      R"({"buffers": ["YQ=="], "fileNames": [], "names": ["a"], "types": [null]})",     // unequal lists
      R"({"buffers": ["!!"], "fileNames": [null], "names": ["a"], "types": [null]})",   // not Base64
      R"({"buffers": ["YQ=="], "fileNames": [null], "names": [1], "types": [null]})",   // name not text
      R"({"buffers": ["YQ=="], "names": ["a"], "types": [null]})",                      // list missing
      R"([1, 2])",
  };
  // Each row is valid JSON, so the exception has to come from the conversion and not from the
  // parser.
  for (const char* data : bad) EXPECT_THROW(multipartPartsFromData(Json::parse(data)), BadInput) << data;
}

// With a charset given, a failure is final and yields nullopt; without one the next candidate is
// tried. The byte 81 shows both: unnamed it ends up as U+0081, named as windows-1252 it fails.
TEST(Charsets, NamedCharsetAloneOtherwiseTheFallbackList) {
  const struct {
    std::string body;
    std::optional<std::string> charset;
    std::optional<std::string> expected;
  } cases[] = {
      {"caf\xC3\xA9", "utf-8", "caf\xC3\xA9"},
      {"caf\xE9", "utf-8", std::nullopt},                 // not UTF-8: the named charset alone fails
      {"abc", "shift_jis", std::nullopt},                 // not in the list
      {"caf\xE9", std::nullopt, "caf\xC3\xA9"},           // Windows-1252
      {"\x80", std::nullopt, "\xE2\x82\xAC"},             // the euro sign of Windows-1252
      {"a\x81", std::nullopt, "a\xC2\x81"},               // undefined in Windows-1252: Latin-1
      {"a\x81", "windows-1252", std::nullopt},            // named: tried alone
      {"\xB1", "iso-8859-2", "\xC4\x85"},                 // Latin-2 ogonek a
      {"\xE9", "latin1", "\xC3\xA9"},
      {"\xE9", "us-ascii", std::nullopt},
      {std::string("\xFF\xFE" "a\0", 4), "utf-16", "a"},  // byte order from the mark
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeText(bytes(c.body), c.charset), c.expected) << c.body << " " << c.charset.value_or("-");
  }
  // The parameter name matches in any case, quotes are stripped and the result is lower-cased.
  EXPECT_EQ(charsetOf("text/html; charset=\"UTF-8\""), "utf-8");
  EXPECT_EQ(charsetOf("text/plain;format=flowed; Charset=ISO-8859-1"), "iso-8859-1");
  EXPECT_EQ(charsetOf("text/plain"), std::nullopt);
}

// Names that differ only in case share one entry, their values joined in order of arrival. The
// lone byte E9 is not valid UTF-8, so it is read as Latin-1 and stored as "é".
TEST(ResponseHeaders, LowerCasedJoinedAndLatin1WhenNotUtf8) {
  const Json record = headerRecord({{"Set-Cookie", "a=1"},
                                    {"X-Name", "caf\xE9"},
                                    {"set-cookie", "b=2"},
                                    {"Content-Type", "text/plain"}});
  EXPECT_EQ(record, Json::parse(R"({"set-cookie": "a=1, b=2", "x-name": "café", "content-type": "text/plain"})"));
}

TEST(DefaultHeaders, AcceptLanguageAndAsciiUserAgent) {
  // The user's languages as the localization answers them (LANGUAGE, then
  // LC_ALL, LC_MESSAGES, LANG; gettext's rules).
  auto languages = [](std::map<std::string, std::string> environment) {
    // The lookup reads the given map instead of the process environment, so the result does not
    // depend on the machine running the test.
    return halvane::HLVLocalization::preferredLanguages([&](const char* name) -> std::optional<std::string> {
      auto it = environment.find(name);
      return it == environment.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
  };
  // A language with a region is followed by the plain language, and the weight drops by 0.1 per
  // entry.
  EXPECT_EQ(acceptLanguage(languages({{"LANGUAGE", "pt_BR:en"}, {"LANG", "de_DE.UTF-8"}})),
            "pt-BR;q=1, pt;q=0.9, en;q=0.8, de-DE;q=0.7, de;q=0.6");
  // LC_MESSAGES hides LANG, so no German entry appears.
  EXPECT_EQ(acceptLanguage(languages({{"LC_MESSAGES", "fr_CA.UTF-8"}, {"LANG", "de_DE.UTF-8"}})), "fr-CA;q=1, fr;q=0.9");
  // The C locale switches LANGUAGE off, and English is what remains.
  EXPECT_EQ(acceptLanguage(languages({{"LANG", "C.UTF-8"}, {"LANGUAGE", "de"}})), "en;q=1");
  // The list is cut after six entries, so the weight never falls below 0.5.
  EXPECT_EQ(acceptLanguage({"a", "b", "c", "d", "e", "f", "g", "h"}),
            "a;q=1, b;q=0.9, c;q=0.8, d;q=0.7, e;q=0.6, f;q=0.5");
  // Accented letters lose their accent; the snowman has no ASCII base and is dropped, which leaves
  // the space before "!".
  EXPECT_EQ(asciiOnly("Caf\xC3\xA9 \xC3\x85ngstr\xC3\xB6m \xE2\x98\x83!"), "Cafe Angstrom !");
}
