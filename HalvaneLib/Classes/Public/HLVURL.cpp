/*
 * Splits, joins, resolves and escapes URLs on top of uriparser. parseURIReference copies the
 * library's ranges into owned strings; parseURL builds on it, demanding a scheme and turning the
 * port into a number and the segments into one path. The file URL functions combine this with
 * percentEncode and percentDecode, which work on single bytes.
 */
#include "HLVURL.h"

#include "Platform/Text.h"

#include <uriparser/Uri.h>

#include <memory>

namespace halvane {

namespace {

std::string range(const UriTextRangeA& r) {
  if (!r.first || !r.afterLast) return {};
  return std::string(r.first, r.afterLast);
}

std::optional<std::string> optionalRange(const UriTextRangeA& r) {
  if (!r.first) return std::nullopt;
  return range(r);
}

// Owns the structure uriparser fills in. Its ranges point into the parsed text, which must outlive
// this object. Copying is disabled because two copies would free the same members.
class ParsedUri {
 public:
  explicit ParsedUri(std::string_view text) {
    const char* error = nullptr;
    ok_ = uriParseSingleUriExA(&uri_, text.data(), text.data() + text.size(), &error) == URI_SUCCESS;
  }
  ~ParsedUri() {
    if (ok_) uriFreeUriMembersA(&uri_);
  }
  ParsedUri(const ParsedUri&) = delete;
  ParsedUri& operator=(const ParsedUri&) = delete;

  bool ok() const { return ok_; }
  UriUriA& uri() { return uri_; }

 private:
  UriUriA uri_{};
  bool ok_ = false;
};

std::string toString(const UriUriA& uri) {
  int length = 0;
  if (uriToStringCharsRequiredA(&uri, &length) != URI_SUCCESS) return {};
  // The required length leaves out the terminating null, so the buffer gets one extra character,
  // which the later resize drops.
  std::string out(static_cast<size_t>(length) + 1, '\0');
  if (uriToStringA(out.data(), &uri, length + 1, nullptr) != URI_SUCCESS) return {};
  out.resize(static_cast<size_t>(length));
  return out;
}

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::optional<HLVURIReference> parseURIReference(std::string_view text) {
  ParsedUri parsed(text);
  if (!parsed.ok()) return std::nullopt;
  const UriUriA& uri = parsed.uri();
  HLVURIReference reference;
  reference.scheme = optionalRange(uri.scheme);
  reference.host = optionalRange(uri.hostText);
  reference.port = optionalRange(uri.portText);
  for (const UriPathSegmentA* segment = uri.pathHead; segment; segment = segment->next) {
    reference.pathSegments.push_back(range(segment->text));
  }
  reference.absolutePath = uri.absolutePath == URI_TRUE;
  reference.query = optionalRange(uri.query);
  reference.fragment = optionalRange(uri.fragment);
  return reference;
}

std::optional<HLVURLParts> parseURL(std::string_view url) {
  auto reference = parseURIReference(url);
  if (!reference || !reference->scheme) return std::nullopt;
  HLVURLParts parts;
  parts.scheme = std::move(*reference->scheme);
  parts.hasAuthority = reference->host.has_value();
  parts.host = reference->host.value_or("");
  if (reference->port) {
    try {
      // A port too large for int, such as 99999999999, makes stoi throw, and the whole URL is then
      // refused.
      parts.port = std::stoi(*reference->port);
    } catch (...) {
      return std::nullopt;
    }
  }
  for (std::size_t i = 0; i < reference->pathSegments.size(); ++i) {
    if (i > 0 || reference->absolutePath || parts.hasAuthority) parts.path += '/';
    parts.path += reference->pathSegments[i];
  }
  parts.query = std::move(reference->query);
  parts.fragment = std::move(reference->fragment);
  return parts;
}

std::optional<std::string> resolveURL(std::string_view base, std::string_view reference) {
  ParsedUri baseUri(base);
  ParsedUri ref(reference);
  if (!baseUri.ok() || !ref.ok() || !baseUri.uri().scheme.first) return std::nullopt;
  UriUriA result{};
  if (uriAddBaseUriA(&result, &ref.uri(), &baseUri.uri()) != URI_SUCCESS) {
    uriFreeUriMembersA(&result);
    return std::nullopt;
  }
  uriNormalizeSyntaxExA(&result, URI_NORMALIZE_PATH);
  std::string text = toString(result);
  uriFreeUriMembersA(&result);
  return text;
}

std::string fileURLFromPath(const std::filesystem::path& path) {
  return "file://" + percentEncode(path.string(), HLVURLComponent::Path);
}

std::optional<std::filesystem::path> pathFromFileURL(std::string_view url) {
  auto parts = parseURL(url);
  if (!parts || parts->scheme != "file") return std::nullopt;
  if (!parts->host.empty() && parts->host != "localhost") return std::nullopt;
  // Decoding comes after parsing, so an escaped "%3F" or "%23" ends up in the file name instead of
  // starting a query or fragment.
  std::string path = percentDecode(parts->path);
  if (path.empty()) path = "/";
  return std::filesystem::path(path);
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after the percent sign. A cut-off or non-hex escape such as "%4" or
    // "%zz" is copied through unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hexDigitValue(text[i + 1]), lo = hexDigitValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string percentEncode(std::string_view text, HLVURLComponent component) {
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    bool allowed = isUnreserved(c) || c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' ||
                   c == '*' || c == '+' || c == ',' || c == ';' || c == '=' || c == ':' || c == '@' || c == '/';
    // A question mark would end a path, so it stays literal only in the other components. The
    // percent sign is never allowed, so text that is already encoded gets encoded again: "%20"
    // becomes "%2520".
    if (component != HLVURLComponent::Path && c == '?') allowed = true;
    if (allowed) {
      out += static_cast<char>(c);
    } else {
      appendPercentEncoded(out, c);
    }
  }
  return out;
}

std::string pathExtension(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = last.rfind('.');
  // Only the last path part counts: "a.b/c" has no extension, nor do ".profile" and "name.", while
  // "x.tar.gz" gives "gz".
  if (dot == std::string_view::npos || dot + 1 == last.size() || dot == 0) return {};
  return std::string(last.substr(dot + 1));
}

}  // namespace halvane
