// Seeded randomised test of Info.plist reading (Platform/PropertyList).
//
// - Mutated files either parse or raise PropertyListError naming a line;
//   nothing else escapes and nothing crashes, however deep the nesting.
// - Values generated at random (dicts, arrays, strings with markup and
//   UTF-8, 64-bit integers at their limits, reals, booleans, data, dates)
//   and written as a property list read back equal to what was written.
//
// Usage: halvane_property_list_fuzz_test [iterations] [seed] (FuzzSupport.h)
#include "FuzzSupport.h"
#include "Platform/Base64.h"
#include "Platform/PropertyList.h"

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <limits>

namespace halvane {
namespace {

// Parses one generated property list per iteration and checks the value or the error that comes
// back. anyValue builds a Json value and its XML text in step, adding to the same string as it
// recurses, so the two describe the same data. Mutated seeds and deepNesting produce text without
// an expected value, and for these a PropertyListError is as good as a result. main tells the
// cases apart by whether expected is set.
constexpr const char* kTarget = "property_list_fuzz";

// In the last seed, entity b is eight times the 10 characters of a, so the string that uses b
// twice stands for 160 characters.
const fuzz::Mutator kMutator(
    {R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>CFBundleIdentifier</key>)"
     R"(<string>org.example.app</string><key>N</key><integer>-9223372036854775808</integer>)"
     R"(<key>U</key><integer>18446744073709551615</integer><key>R</key><real>1.5e-300</real>)"
     R"(<key>B</key><true/><key>D</key><data>AAEC/w==</data><key>T</key><date>2026-12-15T13:00:00Z</date>)"
     R"(<key>A</key><array><string>&lt;&amp;</string><dict/><array/></array></dict></plist>)",
     R"(<plist><array><array><array><false/></array></array></array></plist>)",
     R"(<plist><string><![CDATA[a<b]]> é</string></plist>)",
     R"(<!DOCTYPE plist [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">]><plist><string>&b;&b;</string></plist>)"},
    {"<dict>", "</dict>", "<array>", "</array>", "<key>k</key>", "<key>", "</key>", "<string>", "</string>",
     "<integer>", "</integer>", "<real>", "</real>", "<true/>", "<false/>", "<data>", "</data>", "<date>", "</date>",
     "<plist>", "</plist>", "<dict/>", "<array/>", "99999999999999999999", "-", "+", "nan", "inf", "1e999", "=", "====",
     "&amp;", "&#0;", "<", ">", "\xff", std::string(1, '\0')});

// The text goes into element content, so quotes can stay raw. Escaping '>' matters for the piece
// "]]>", which XML forbids there in raw form.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '\r') out += "&#13;";  // a raw one would be read as a line end
    else out += c;
  }
  return out;
}

std::string anyText(std::mt19937_64& random) {
  static const std::vector<std::string> kPieces = {"a", "Z", " ", "<", ">", "&", "\"", "'", "\n", "\t", "\r", "é",
                                                   "😀", "]]>", "key", "  "};
  std::string out;
  // Can give an empty text or one of white space alone; both must read back unchanged.
  const int pieces = static_cast<int>(random() % 5);
  for (int i = 0; i < pieces; ++i) out += kPieces[random() % kPieces.size()];
  return out;
}

// A random value and its property-list text.
Json anyValue(std::mt19937_64& random, int depth, std::string& xml) {
  // Arrays and dicts are the last two of nine cases, so from depth 4 on only the seven scalar
  // cases remain and the recursion ends.
  switch (random() % (depth < 4 ? 9 : 7)) {
    case 0: {
      const std::string text = anyText(random);
      xml += "<string>" + escaped(text) + "</string>";
      return text;
    }
    case 1: {
      static const int64_t kEdges[] = {0, -1, 1, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
      if (random() % 3 == 0) {
        // At most 999 below the unsigned maximum, so the number never fits a signed 64-bit
        // integer.
        const uint64_t big = std::numeric_limits<uint64_t>::max() - random() % 1000;
        xml += "<integer>" + std::to_string(big) + "</integer>";
        return big;
      }
      // Half the numbers come from the edge list, whose length the modulus 5 must match; the
      // others are arbitrary 64-bit patterns taken as signed.
      const int64_t n = random() % 2 ? kEdges[random() % 5] : static_cast<int64_t>(random());
      // A leading space is added half the time, which the parser has to accept.
      xml += "<integer>" + std::string(random() % 2 ? " " : "") + std::to_string(n) + "</integer>";
      return n;
    }
    case 2: {
      double d;
      // Arbitrary bits reach tiny and huge magnitudes alike. Infinities and NaN are drawn again;
      // NaN would not even compare equal to itself.
      do {
        uint64_t bits = random();
        std::memcpy(&d, &bits, sizeof d);
      } while (!std::isfinite(d));
      char text[40];
      // Seventeen significant digits are enough for a double to read back as exactly the same
      // value.
      std::snprintf(text, sizeof text, "%.17g", d);
      xml += std::string("<real>") + text + "</real>";
      return d;
    }
    case 3:
    case 4: {
      const bool b = random() % 2;
      xml += b ? "<true/>" : "<false/>";
      return b;
    }
    case 5: {
      std::vector<std::uint8_t> bytes(random() % 12);
      for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
      std::string encoded = base64::encode(bytes);
      // Needs more than one group of four characters: 5 bytes encode to 8, and the break goes
      // after the fourth. The parser must skip it.
      if (random() % 2 && encoded.size() > 4) encoded.insert(4, "\n\t");  // folded as tools write it
      xml += "<data>" + encoded + "</data>";
      return Json::binary(std::move(bytes));
    }
    case 6: {
      char text[32];
      // Days stop at 28, so the date exists in every month. The expected value is the date's text,
      // not a point in time.
      std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(1970 + random() % 100),
                    static_cast<int>(1 + random() % 12), static_cast<int>(1 + random() % 28),
                    static_cast<int>(random() % 24), static_cast<int>(random() % 60), static_cast<int>(random() % 60));
      xml += std::string("<date>") + text + "</date>";
      return std::string(text);
    }
    case 7: {
      Json array = Json::array();
      xml += "<array>";
      const int n = static_cast<int>(random() % 4);
      for (int i = 0; i < n; ++i) array.push_back(anyValue(random, depth + 1, xml));
      xml += "</array>";
      return array;
    }
    default: {
      Json dict = Json::object();
      xml += "<dict>";
      const int n = static_cast<int>(random() % 4);
      for (int i = 0; i < n; ++i) {
        // No piece contains a digit, so the final index alone keeps keys apart. A repeated key
        // would put two entries in the file but one in the dict.
        const std::string key = anyText(random) + std::to_string(i);  // distinct keys
        xml += "<key>" + escaped(key) + "</key>";
        dict[key] = anyValue(random, depth + 1, xml);
      }
      xml += "</dict>";
      return dict;
    }
  }
}

std::string deepNesting(std::mt19937_64& random) {
  // Between 1,000 and 100,999 levels, enough to strain a parser that recurses once per level.
  const std::size_t depth = 1000 + random() % 100000;
  const char* open = random() % 2 ? "<array>" : "<dict><key>k</key>";
  // The second character of the opening text tells "<array>" from "<dict>".
  const char* close = open[1] == 'a' ? "</array>" : "</dict>";
  std::string xml = "<plist>";
  for (std::size_t i = 0; i < depth; ++i) xml += open;
  xml += "<true/>";
  // Half the texts stop at the innermost value, with every element still open.
  if (random() % 2) {
    for (std::size_t i = 0; i < depth; ++i) xml += close;
    xml += "</plist>";
  }
  return xml;
}

}  // namespace
}  // namespace halvane

int main(int argc, char** argv) {
  using namespace halvane;
  const auto [iterations, seed] = fuzz::options(argc, argv, 1'000'000, 20261215);
  std::mt19937_64 random(seed);
  const auto started = std::chrono::steady_clock::now();
  uint64_t parsed = 0, refused = 0, modelled = 0;
  for (uint64_t i = 0; i < iterations; ++i) {
    std::string xml;
    // Stays empty for mutated and deeply nested texts, which may therefore be refused.
    std::optional<Json> expected;
    const uint64_t kind = random() % 2;
    if (i % 9973 == 0) {
      xml = deepNesting(random);
    } else if (kind == 0) {
      xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
      // Appends the value's XML after the header, so the closing tag must be added afterwards.
      expected = anyValue(random, 0, xml);
      xml += "</plist>\n";
    } else {
      xml = kMutator.next(random);
    }
    Json value;
    try {
      value = PropertyList::parse(xml, "Info.plist");
    } catch (const PropertyListError& e) {
      if (expected) return fuzz::report(kTarget, i, xml, "a well-formed file was refused: %s", e.what()), 1;
      // A refusal has to carry the file name given to parse and a line that is not negative.
      if (e.file() != "Info.plist" || e.line() < 0) return fuzz::report(kTarget, i, xml, "error names %s", e.what()), 1;
      ++refused;
      continue;
    } catch (const std::exception& e) {
      return fuzz::report(kTarget, i, xml, "threw %s", e.what()), 1;
    }
    ++parsed;
    if (expected) {
      ++modelled;
      // Compares whole trees, so a difference at any depth fails the test.
      if (value != *expected) {
        // The replace handler keeps dump from throwing on invalid UTF-8, which would lose the
        // report.
        return fuzz::report(kTarget, i, xml, "read back %s", value.dump(-1, ' ', false, Json::error_handler_t::replace).c_str()), 1;
      }
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%s: %llu inputs, seed %llu, %llu parsed (%llu checked against what was written), %llu refused, %.1f s\n",
              kTarget, static_cast<unsigned long long>(iterations), static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(parsed), static_cast<unsigned long long>(modelled),
              static_cast<unsigned long long>(refused), seconds);
  return 0;
}
