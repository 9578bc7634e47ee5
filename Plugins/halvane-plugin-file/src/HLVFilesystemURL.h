#pragma once
// A file-system URL: hlvfile://localhost/<file system>/<path>, or a
// photo-library URL (assets-library://...). Parsing gives the name of the
// file system and the path of the entry inside it.
#include <optional>
#include <string>
#include <string_view>

namespace halvane {

inline constexpr const char* kHLVFilesystemURLPrefix = "hlvfile";
inline constexpr const char* kHLVAssetsLibraryScheme = "assets-library";

struct HLVFilesystemURL {
  // The URL text; absent when the text did not parse as a URL.
  std::optional<std::string> url;
  // The URL's scheme in lower case ("" when absent).
  std::string scheme;
  // The URL's path, percent-decoded, without a trailing "/" (except "/").
  std::string path;
  std::optional<std::string> fileSystemName;
  // Starts with "/", or is "" for the root of the file system.
  std::optional<std::string> fullPath;

  static HLVFilesystemURL fileSystemURLWithString(std::string_view text);

  // "hlvfile://localhost/<name><fullPath>".
  std::string absoluteURL() const;
};

// Escapes what may not appear anywhere in a URL text: space, '"', '%', '<',
// '>', '[', ']', '\', '^', '`', '{', '}', '|', control characters and every
// non-ASCII byte, as %XX per UTF-8 byte. Everything else stays.
std::string hlvLegacyURLEscape(std::string_view text);

// Decodes every percent escape, then escapes again with hlvLegacyURLEscape.
// None when an escape is malformed or the decoded bytes are not UTF-8.
std::optional<std::string> hlvEncodePath(std::string_view text);

}  // namespace halvane
