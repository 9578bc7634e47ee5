/*
 * Treats a header list as a multimap searched linearly with case-insensitive names.
 */
#include "HttpHeaders.h"

#include "Text.h"

namespace halvane {

std::optional<std::string> httpHeaderValue(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringASCIICase(key, name)) return value;
  }
  return std::nullopt;
}

bool hasHttpHeader(const HttpHeaders& headers, std::string_view name) {
  return httpHeaderValue(headers, name).has_value();
}

// Erasing first drops duplicates in any letter case; the new entry goes last, so A:1, B:2, a:3
// with A set to 4 becomes B:2, A:4.
void setHttpHeader(HttpHeaders& headers, const std::string& name, const std::string& value) {
  std::erase_if(headers, [&](const auto& header) { return equalsIgnoringASCIICase(header.first, name); });
  headers.emplace_back(name, value);
}

void addHttpHeaderIfMissing(HttpHeaders& headers, const std::string& name, const std::string& value) {
  if (!hasHttpHeader(headers, name)) headers.emplace_back(name, value);
}

}  // namespace halvane
