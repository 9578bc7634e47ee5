#include "HLVURL.h"

#include <uriparser/Uri.h>

#include <memory>

namespace halvane {

namespace {

std::string range(const UriTextRangeA& r) {
  if (!r.first || !r.afterLast) return {};
  return std::string(r.first, r.afterLast);
}

struct ParsedUri {
  UriUriA uri{};
  bool ok = false;
  explicit ParsedUri(std::string_view text) {
    const char* error = nullptr;
    ok = uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &error) == URI_SUCCESS;
  }
  ~ParsedUri() { uriFreeUriMembersA(&uri); }
};

std::string toString(const UriUriA& uri) {
  int length = 0;
  if (uriToStringCharsRequiredA(&uri, &length) != URI_SUCCESS) return {};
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

std::optional<HLVURLParts> parseURL(std::string_view url) {
  ParsedUri parsed(url);
  if (!parsed.ok || !parsed.uri.scheme.first) return std::nullopt;
  HLVURLParts parts;
  parts.scheme = range(parsed.uri.scheme);
  parts.host = range(parsed.uri.hostText);
  parts.hasAuthority = parsed.uri.hostText.first != nullptr;
  if (parsed.uri.portText.first) {
    try {
      parts.port = std::stoi(range(parsed.uri.portText));
    } catch (...) {
      return std::nullopt;
    }
  }
  std::string path;
  for (UriPathSegmentA* segment = parsed.uri.pathHead; segment; segment = segment->next) {
    if (segment != parsed.uri.pathHead || parsed.uri.absolutePath || parts.hasAuthority) path += '/';
    path += range(segment->text);
  }
  parts.path = path;
  if (parsed.uri.query.first) parts.query = range(parsed.uri.query);
  if (parsed.uri.fragment.first) parts.fragment = range(parsed.uri.fragment);
  return parts;
}

std::optional<std::string> resolveURL(std::string_view base, std::string_view reference) {
  ParsedUri baseUri(base);
  ParsedUri ref(reference);
  if (!baseUri.ok || !ref.ok || !baseUri.uri.scheme.first) return std::nullopt;
  UriUriA result{};
  if (uriAddBaseUriA(&result, &ref.uri, &baseUri.uri) != URI_SUCCESS) {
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
  std::string path = percentDecode(parts->path);
  if (path.empty()) path = "/";
  return std::filesystem::path(path);
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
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
    if (component != HLVURLComponent::Path && c == '?') allowed = true;
    if (allowed) {
      out += static_cast<char>(c);
    } else {
      static const char* hex = "0123456789ABCDEF";
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string pathExtension(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = last.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == last.size() || dot == 0) return {};
  return std::string(last.substr(dot + 1));
}

}  // namespace halvane
