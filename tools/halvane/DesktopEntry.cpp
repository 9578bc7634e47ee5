/*
 * Escapes text for desktop entries and collects the URL schemes a bundle declares. Callers test a
 * path with fitsExecLine before relying on execArgument, which passes control characters through
 * unchanged.
 */
#include "DesktopEntry.h"

#include "Platform/Text.h"

#include <cctype>
#include <set>

namespace halvane::tool {

std::string execArgument(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '%') {
      // A single "%" would start a field code such as %u, so a literal one is doubled.
      out += "%%";
    } else if (c == '\\') {
      // Eight in the source are four in the output. In the same way "a$b" comes out as "a\\$b",
      // quotes included.
      out += "\\\\\\\\";
    } else {
      if (c == '"' || c == '`' || c == '$') out += "\\\\";
      out += c;
    }
  }
  return out + "\"";
}

std::string desktopValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

bool fitsExecLine(const std::string& path) {
  // Bytes from 0x80 up pass, so UTF-8 paths are accepted.
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::vector<std::string> urlSchemes(const Bundle& bundle) {
  std::vector<std::string> schemes;
  std::set<std::string> seen;
  const Json types = bundle.objectForInfoDictionaryKey("CFBundleURLTypes");
  if (!types.is_array()) return schemes;
  for (const auto& type : types) {
    if (!type.is_object() || !type.contains("CFBundleURLSchemes") || !type["CFBundleURLSchemes"].is_array()) continue;
    for (const auto& scheme : type["CFBundleURLSchemes"]) {
      if (!scheme.is_string()) continue;
      const std::string name = asciiLowercase(scheme.get<std::string>());
      // RFC 3986 scheme characters only: the name becomes part of a MIME type.
      bool valid = !name.empty() && std::isalpha(static_cast<unsigned char>(name[0]));
      for (char c : name) valid = valid && (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
      // The set drops repeats, compared in lower case, while the vector keeps the order of
      // declaration: "Shop", "pay", "shop" gives shop, pay.
      if (valid && seen.insert(name).second) schemes.push_back(name);
    }
  }
  return schemes;
}

}  // namespace halvane::tool
