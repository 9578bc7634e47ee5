/*
 * Turns URL text into a file system name and a path inside that file system, and back into text.
 * Parsing decodes the path strictly and leaves fields unset instead of throwing, so callers must
 * test the optionals. For hlvfile URLs the name is the first path component. For photo-library
 * URLs the scheme itself is the name and the rest of the text is kept undecoded.
 */
#include "HLVFilesystemURL.h"

#include "HLVURL.h"

#include "Platform/Text.h"

#include <fmt/format.h>

namespace halvane {

namespace {

// Strict decoding: none when a "%" is not followed by two hex digits.
std::optional<std::string> strictPercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must exist: "%4" ends too early and gives none, while "%41" passes and becomes 4
    // * 16 + 1 = 65, "A".
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexDigitValue(text[i + 1]);
    const int low = hexDigitValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace

std::string hlvLegacyURLEscape(std::string_view text) {
  static constexpr std::string_view kEscaped = " \"%<>[]\\^`{}|";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // "%" is escaped too, so text that is already escaped gets escaped twice: "%20" becomes
    // "%2520".
    if (c < 0x20 || c >= 0x7F || kEscaped.find(ch) != std::string_view::npos) {
      appendPercentEncoded(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

std::optional<std::string> hlvEncodePath(std::string_view text) {
  // Decoding first makes "a b" and "a%20b" both come out as "a%20b".
  auto decoded = strictPercentDecode(text);
  if (!decoded || !isValidUTF8(*decoded)) return std::nullopt;
  return hlvLegacyURLEscape(*decoded);
}

HLVFilesystemURL HLVFilesystemURL::fileSystemURLWithString(std::string_view text) {
  HLVFilesystemURL result;
  auto parts = parseURL(text);
  if (!parts) return result;
  result.url = std::string(text);
  result.scheme = parts->scheme;

  auto decodedPath = strictPercentDecode(parts->path);
  // A path that does not decode to text has no usable path (like a URL
  // parser that answers no path at all); a NUL byte could never name a file.
  const bool pathUsable = decodedPath && isValidUTF8(*decodedPath) &&
                          decodedPath->find('\0') == std::string::npos;
  if (pathUsable) {
    result.path = *decodedPath;
    if (result.path.size() > 1 && result.path.back() == '/') result.path.pop_back();
  }

  if (result.scheme == kHLVFilesystemURLPrefix && parts->host == "localhost") {
    // Without a name or full path the URL selects no entry, though url and scheme stay set.
    if (!pathUsable) return result;
    // Components: "/" then the names; the file system is the second one.
    std::size_t start = 1;
    std::size_t end = result.path.find('/', start);
    if (result.path.size() > 1) {
      // For "/temporary/a/b.txt" end is 10, so the name is the 9 characters from index 1,
      // "temporary", and the full path below is "/a/b.txt".
      result.fileSystemName = result.path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    std::string withQuery = result.path;
    // The query goes back on as written, not decoded, so fullPath may contain "?".
    if (parts->query) withQuery += "?" + *parts->query;
    const std::size_t slash = withQuery.size() > 1 ? withQuery.find('/', 1) : std::string::npos;
    result.fullPath = slash == std::string::npos ? std::string() : withQuery.substr(slash);
  } else if (result.scheme == kHLVAssetsLibraryScheme) {
    result.fileSystemName = kHLVAssetsLibraryScheme;
    const std::size_t skip = std::string_view(kHLVAssetsLibraryScheme).size() + 2;
    result.fullPath = text.size() > skip ? std::string(text.substr(skip)) : std::string();
  }
  return result;
}

std::string HLVFilesystemURL::absoluteURL() const {
  // The parts are joined as stored, without escaping, and an absent part adds nothing.
  return fmt::format("hlvfile://localhost/{}{}", fileSystemName.value_or(""), fullPath.value_or(""));
}

}  // namespace halvane
