/*
 * Splits a configured start page and builds the scheme URL for a file URL from text alone,
 * starting with the general file prefix and replacing it when the web folder or the start page
 * matches.
 */
#include "HLVAppURLMapping.h"

#include "HLVURL.h"
#include "Platform/PathConfinement.h"

#include <fmt/format.h>

namespace halvane {

namespace fs = std::filesystem;

HLVStartPage HLVStartPage::parse(const std::string& startPage) {
  const auto cut = startPage.find_first_of("?#");
  // Cutting before decoding keeps an escaped mark in the name: "a%3Fb.html?x=1" gives "a?b.html"
  // and "?x=1".
  return HLVStartPage{percentDecode(startPage.substr(0, cut)),
                      cut == std::string::npos ? std::string() : startPage.substr(cut)};
}

std::optional<std::string> HLVAppURLMapping::schemeURLForFileURL(const std::string& fileURL) const {
  const auto filePath = pathFromFileURL(fileURL);
  if (!filePath) return std::nullopt;
  const auto parts = parseURL(fileURL);
  const fs::path file = filePath->lexically_normal();
  const fs::path www = wwwFolder.lexically_normal();

  std::string url = origin + kHLVAppFilePrefix + (parts ? parts->path : filePath->string());
  if (!www.empty()) {
    if (isPathInside(file, www)) {
      url = origin + "/" + percentEncode(file.lexically_relative(www).generic_string(), HLVURLComponent::Path);
    }
    const HLVStartPage start = HLVStartPage::parse(startPage);
    if (!start.path.empty() && (www / start.path).lexically_normal() == file) url = fmt::format("{}/{}", origin, startPage);
  }
  // The query goes first, because resolving a "?" reference drops the base's fragment: a start
  // page's "#top" goes when the file URL brings only a query.
  if (parts && parts->query) url = resolveURL(url, "?" + *parts->query).value_or(url);
  if (parts && parts->fragment) url = resolveURL(url, "#" + *parts->fragment).value_or(url);
  return url;
}

}  // namespace halvane
