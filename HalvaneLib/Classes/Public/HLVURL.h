#pragma once
// URL helpers on uriparser: parsing into parts, resolving a reference
// against a base, file URLs, and percent-encoding with the character sets
// URLs allow in each part. The only place of the core that calls uriparser.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvane {

// A URI reference (RFC 3986) exactly as written: nothing decoded, lowered or
// resolved.
struct HLVURIReference {
  std::optional<std::string> scheme;  // without ":"
  // Present when the reference has an authority ("//"), possibly empty
  // ("file:///x"); without brackets.
  std::optional<std::string> host;
  std::optional<std::string> port;    // the digits after ":", possibly empty
  std::vector<std::string> pathSegments;  // "/a/b/" → "a", "b", ""
  bool absolutePath = false;  // a path starting with "/" and no authority
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
};

// None when the text is not a URI reference.
std::optional<HLVURIReference> parseURIReference(std::string_view text);

struct HLVURLParts {
  std::string scheme;    // lower-case as written, without ":"
  std::string host;      // without brackets; empty when absent
  std::optional<int> port;
  std::string path;      // percent-encoded as written, "" when empty
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
  bool hasAuthority = false;
};

// None when the text is not a URI reference with a scheme.
std::optional<HLVURLParts> parseURL(std::string_view url);

// Resolves a reference ("?a=1", "#top", "../x", "/y") against an absolute
// URL. None when either cannot be parsed.
std::optional<std::string> resolveURL(std::string_view base, std::string_view reference);

// "file:///a/b%20c" for "/a/b c".
std::string fileURLFromPath(const std::filesystem::path& path);
// The local path of a file URL, percent-decoded; none for other URLs.
std::optional<std::filesystem::path> pathFromFileURL(std::string_view url);

std::string percentDecode(std::string_view text);

enum class HLVURLComponent { Path, Query, Fragment };
// Encodes every byte not allowed unescaped in that part of a URL.
std::string percentEncode(std::string_view text, HLVURLComponent component);

// The extension of the URL's last path component (without the dot), or "".
std::string pathExtension(std::string_view path);

}  // namespace halvane
