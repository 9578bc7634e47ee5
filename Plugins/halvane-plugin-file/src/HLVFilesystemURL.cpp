#include "HLVFilesystemURL.h"

#include "HLVURL.h"

#include <fmt/format.h>

namespace halvane {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict decoding: none when a "%" is not followed by two hex digits.
std::optional<std::string> strictPercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace

bool hlvIsValidUTF8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra;
    unsigned min;
    unsigned cp;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= n) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(bytes[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::string hlvLegacyURLEscape(std::string_view text) {
  static constexpr std::string_view kEscaped = " \"%<>[]\\^`{}|";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F || kEscaped.find(ch) != std::string_view::npos) {
      out += fmt::format("%{:02X}", c);
    } else {
      out += ch;
    }
  }
  return out;
}

std::optional<std::string> hlvEncodePath(std::string_view text) {
  auto decoded = strictPercentDecode(text);
  if (!decoded || !hlvIsValidUTF8(*decoded)) return std::nullopt;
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
  const bool pathUsable = decodedPath && hlvIsValidUTF8(*decodedPath) &&
                          decodedPath->find('\0') == std::string::npos;
  if (pathUsable) {
    result.path = *decodedPath;
    if (result.path.size() > 1 && result.path.back() == '/') result.path.pop_back();
  }

  if (result.scheme == kHLVFilesystemURLPrefix && parts->host == "localhost") {
    if (!pathUsable) return result;
    // Components: "/" then the names; the file system is the second one.
    std::size_t start = 1;
    std::size_t end = result.path.find('/', start);
    if (result.path.size() > 1) {
      result.fileSystemName = result.path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    std::string withQuery = result.path;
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
  return fmt::format("hlvfile://localhost/{}{}", fileSystemName.value_or(""), fullPath.value_or(""));
}

}  // namespace halvane
