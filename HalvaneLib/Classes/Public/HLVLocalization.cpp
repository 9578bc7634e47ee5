/*
 * Looks up translated texts in .strings files, trying the user's languages in order of preference.
 * preferredLanguages derives folder names from the locale variables, and the constructor adds a
 * last fallback. localizedString asks tableFor for each language's table in turn; tableFor loads a
 * table on first use and keeps the outcome. Loading goes through HLVStringsTable, which brings the
 * bytes to UTF-8 and gives them to StringsParser, a single forward pass over the text. When no
 * table has the key, the key itself is the answer.
 */
#include "HLVLocalization.h"

#include "Platform/Bundle.h"
#include "Platform/Logger.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace halvane {
namespace {

// UTF-16 (the byte order named by `fromCode`) to UTF-8 with iconv; none
// when the bytes are not valid UTF-16.
std::optional<std::string> utf16ToUtf8(std::string_view bytes, const char* fromCode) {
  iconv_t cd = iconv_open("UTF-8", fromCode);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(bytes.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  // Every UTF-16 code unit becomes at most three UTF-8 bytes (a pair of
  // surrogates, four): twice the input size is always enough.
  const std::size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  // An odd byte at the end or a surrogate without its partner makes the conversion fail, and the
  // whole text is refused rather than cut short.
  if (result == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

// The lead byte carries the length and the top bits, each later byte six more bits. U+00E9 gives
// 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The -1 for other characters is what ends the digit loop in readQuoted.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The slash is a word character, so comment marks are recognised only where skipSpace runs,
// between tokens, and not in the middle of a word.
bool isUnquotedChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

// The old-style strings grammar: entries `key = value;` or `key;` (the
// key stands for itself), strings quoted or made of letters, digits and
// _$+/:.-, with // and /* */ comments between them.
class StringsParser {
 public:
  // Holds a view, not a copy: the text must live as long as the parser.
  explicit StringsParser(std::string_view text) : text_(text) {}

  // Each round reads one entry up to its semicolon. Any failure ends the parse and discards the
  // entries read so far; the text may end only between entries.
  std::optional<HLVStringsTable::Entries> parse(std::string* error) {
    HLVStringsTable::Entries entries;
    while (true) {
      if (!skipSpace()) return fail(error);
      if (pos_ >= text_.size()) return entries;
      auto key = readString();
      if (!key) return fail(error);
      if (!skipSpace()) return fail(error);
      std::string value;
      if (peek() == '=') {
        ++pos_;
        if (!skipSpace()) return fail(error);
        auto read = readString();
        if (!read) return fail(error);
        value = std::move(*read);
        if (!skipSpace()) return fail(error);
      } else {
        // Copied, not moved, because the key is still needed for the insertion below.
        value = *key;
      }
      if (peek() != ';') {
        if (error_.empty()) error_ = "expected ';'";
        return fail(error);
      }
      ++pos_;
      // A key that appears twice keeps its last value.
      entries.insert_or_assign(std::move(*key), std::move(value));
    }
  }

 private:
  // Past the end this answers a zero character, which matches none of the expected marks, so
  // callers need no separate length test.
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

  std::nullopt_t fail(std::string* error) {
    if (error) {
      std::size_t line = 1;
      // The line is found by counting the newlines before pos_, so pos_ must still point at the
      // trouble when fail is called.
      for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) line += text_[i] == '\n';
      *error = error_ + " on line " + std::to_string(line);
    }
    return std::nullopt;
  }

  bool skipSpace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (text_.compare(pos_, 2, "//") == 0) {
        const std::size_t end = text_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (text_.compare(pos_, 2, "/*") == 0) {
        const std::size_t end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) {
          error_ = "unterminated comment";
          return false;
        }
        pos_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  std::optional<std::string> readString() {
    if (peek() == '"') return readQuoted();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && isUnquotedChar(text_[pos_])) ++pos_;
    // No progress means the character cannot start a word. Without this test an empty key would be
    // returned and the real cause lost.
    if (pos_ == start) {
      error_ = pos_ < text_.size() ? std::string("unexpected '") + text_[pos_] + "'" : "unexpected end";
      return std::nullopt;
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  std::optional<std::string> readQuoted() {
    std::string out;
    char32_t pendingHigh = 0;  // a high surrogate waiting for its pair
    // A high surrogate without its low half stands for U+FFFD.
    auto dropHigh = [&] {
      if (pendingHigh) appendUtf8(out, 0xFFFD);
      pendingHigh = 0;
    };
    // Every branch that continues leaves pos_ on the last character it used, and the loop header
    // steps past it. The start skips the opening quote.
    for (++pos_; pos_ < text_.size(); ++pos_) {
      const char c = text_[pos_];
      if (c == '"') {
        dropHigh();
        ++pos_;
        return out;
      }
      if (c != '\\') {
        dropHigh();
        out += c;
        continue;
      }
      // A backslash as the very last character leaves nothing to escape and ends as an
      // unterminated string.
      if (++pos_ >= text_.size()) break;
      const char e = text_[pos_];
      if (e == 'U' || e == 'u') {
        // \U and up to four hex digits: one UTF-16 code unit.
        char32_t unit = 0;
        int digits = 0;
        // Looks one character ahead and takes it only if it is a hex digit, so a shorter escape
        // stops at the first other character: \U41z is "A" and then "z".
        while (digits < 4 && pos_ + 1 < text_.size() && hexValue(text_[pos_ + 1]) >= 0) {
          unit = unit * 16 + static_cast<char32_t>(hexValue(text_[++pos_]));
          ++digits;
        }
        if (digits == 0) {
          error_ = "\\U without hex digits";
          return std::nullopt;
        }
        // A second high surrogate in a row gives up the first as U+FFFD and waits in its place.
        if (unit >= 0xD800 && unit < 0xDC00) {
          dropHigh();
          pendingHigh = unit;
        } else if (unit >= 0xDC00 && unit < 0xE000) {
          // For \UD83D\UDE00 the high half gives 0x3D << 10 = 0xF400 and the low half 0x200; with
          // 0x10000 added the result is U+1F600. A low half with nothing waiting becomes U+FFFD.
          appendUtf8(out, pendingHigh ? 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00) : 0xFFFD);
          pendingHigh = 0;
        } else {
          dropHigh();
          appendUtf8(out, unit);
        }
        continue;
      }
      // The remaining escapes are not surrogates, so a waiting high half has lost its chance of a
      // pair.
      dropHigh();
      if (e >= '0' && e <= '7') {
        // Up to three octal digits: one byte.
        int value = e - '0';
        for (int i = 0; i < 2 && pos_ + 1 < text_.size() && text_[pos_ + 1] >= '0' && text_[pos_ + 1] <= '7'; ++i) {
          value = value * 8 + (text_[++pos_] - '0');
        }
        // \101 gives (1 * 8 + 0) * 8 + 1 = 65, the letter A. Three digits can reach 511, so the
        // mask keeps the low eight bits.
        out += static_cast<char>(value & 0xFF);
        continue;
      }
      switch (e) {
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        default: out += e; break;  // \" \\ \' and any other character stand for themselves
      }
    }
    error_ = "unterminated string";
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
};

std::optional<std::string> environmentValue(const HLVLocalization::Environment& environment, const char* name) {
  auto value = environment(name);
  // A variable set to nothing counts as unset, so the next one in line is consulted.
  if (value && value->empty()) return std::nullopt;
  return value;
}

// The "C." prefix matters for preferredLanguages, which passes the name with its codeset, as in
// "C.UTF-8"; addLocale has already cut that off.
bool isPlainLocale(std::string_view name) { return name == "C" || name == "POSIX" || name.substr(0, 2) == "C."; }

// Adds the forms a folder may be named by, most specific first: "pt_BR.UTF-8" gives "pt_BR",
// "pt-BR" and "pt".
void addLocale(std::vector<std::string>& languages, std::string_view name) {
  // ll_CC.codeset@modifier: keep "ll_CC".
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || isPlainLocale(name)) return;
  auto add = [&](std::string language) {
    // A repeated name keeps its first, more preferred place.
    for (const auto& known : languages) {
      if (known == language) return;
    }
    languages.push_back(std::move(language));
  };
  const std::size_t underscore = name.find('_');
  add(std::string(name));
  if (underscore != std::string_view::npos) {
    std::string dashed(name);
    dashed[underscore] = '-';
    add(std::move(dashed));
    add(std::string(name.substr(0, underscore)));
  }
}

}  // namespace

// --- HLVStringsTable -----------------------------------------------------

std::optional<HLVStringsTable::Entries> HLVStringsTable::parse(std::string_view bytes, std::string* error) {
  std::optional<std::string> converted;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    converted = utf16ToUtf8(bytes.substr(2), "UTF-16LE");
  } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
             static_cast<unsigned char>(bytes[1]) == 0xFF) {
    converted = utf16ToUtf8(bytes.substr(2), "UTF-16BE");
  } else {
    // The parser takes this mark neither as space nor as part of a word, so leaving it in would
    // make the first key fail.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return StringsParser(bytes).parse(error);
  }
  if (!converted) {
    if (error) *error = "not valid UTF-16";
    return std::nullopt;
  }
  // The parser only views the converted text, which therefore has to stay alive in this function
  // until parse returns; the entries own their strings.
  return StringsParser(*converted).parse(error);
}

std::optional<HLVStringsTable::Entries> HLVStringsTable::read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  auto entries = parse(bytes, &error);
  // Only a file that opened but did not parse is logged. One that cannot be opened gives none
  // silently, as a language may simply have no such table.
  if (!entries) logError("Strings table {} cannot be read: {}", file.string(), error);
  return entries;
}

// --- HLVLocalization -----------------------------------------------------

std::vector<std::string> HLVLocalization::preferredLanguages(const Environment& environment) {
  std::vector<std::string> languages;
  // The first of these variables that is not empty decides alone; the later ones are not merged
  // in.
  std::optional<std::string> locale = environmentValue(environment, "LC_ALL");
  if (!locale) locale = environmentValue(environment, "LC_MESSAGES");
  if (!locale) locale = environmentValue(environment, "LANG");
  // As gettext does: LANGUAGE is a list of preferences that applies only
  // when a locale other than "C" is in use.
  if (locale && !isPlainLocale(*locale)) {
    if (auto list = environmentValue(environment, "LANGUAGE")) {
      // With LANGUAGE "de:en_US" and LANG "de_DE.UTF-8" the result is de, en_US, en-US, en, de_DE,
      // de-DE: the list comes first, and the locale adds only names not yet known.
      std::string_view rest = *list;
      while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        addLocale(languages, rest.substr(0, colon));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
      }
    }
  }
  if (locale) addLocale(languages, *locale);
  return languages;
}

std::vector<std::string> HLVLocalization::preferredLanguages() {
  return preferredLanguages([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

HLVLocalization::HLVLocalization(std::filesystem::path resourceFolder, std::vector<std::string> languages)
    : resourceFolder_(std::move(resourceFolder)), languages_(std::move(languages)) {
  // Added last, so Base.lproj is consulted only after the caller's languages.
  languages_.push_back("Base");
}

std::shared_ptr<const HLVLocalization> HLVLocalization::forBundle(const Bundle& bundle) {
  static std::map<std::filesystem::path, std::shared_ptr<const HLVLocalization>> shared;
  auto& slot = shared[bundle.resourcePath()];
  // One object serves all bundles with the same resource path. The locale variables are read when
  // it is made, so later changes to them have no effect on it.
  if (!slot) slot = std::make_shared<const HLVLocalization>(bundle.resourcePath(), preferredLanguages());
  return slot;
}

const HLVStringsTable::Entries* HLVLocalization::tableFor(const std::string& language, std::string_view table) const {
  std::string name = language;
  name += '/';
  name += table;
  auto found = tables_.find(name);
  if (found == tables_.end()) {
    const auto file = resourceFolder_ / (language + ".lproj") / (std::string(table) + ".strings");
    // A failed read is stored as well, so a missing or broken table is tried, and logged, once per
    // language and not at each lookup.
    found = tables_.emplace(std::move(name), HLVStringsTable::read(file)).first;
  }
  return found->second ? &*found->second : nullptr;
}

std::string HLVLocalization::localizedString(std::string_view key, std::string_view table) const {
  for (const auto& language : languages_) {
    if (const auto* entries = tableFor(language, table)) {
      // The fallback works per key: a table that exists but lacks this key passes the search on to
      // the next language. An entry with an empty value counts as found.
      if (auto entry = entries->find(key); entry != entries->end()) return entry->second;
    }
  }
  return std::string(key);
}

}  // namespace halvane
