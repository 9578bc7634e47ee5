/*
 * Both public calls record the URL first and then give the same answer, based only on its scheme.
 * Nothing is opened, and a URL without a valid scheme is refused even when every scheme has a
 * handler.
 */
#include "FakeSystemURLOpener.h"

#include "Platform/Text.h"

#include <algorithm>
#include <cctype>

namespace halvane::testing {

namespace {

// The scheme of an absolute URL, lower-cased; "" when there is none.
std::string schemeOf(const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  // A scheme starts with a letter, so "/a:b" has none.
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return {};
  std::string scheme = url.substr(0, colon);
  const bool valid = std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
  if (!valid) return {};
  // "MAILTO:x" yields "mailto", matching the lower-case set.
  return asciiLowercase(scheme);
}

}  // namespace

bool FakeSystemURLOpener::handles(const std::string& url) const {
  const std::string scheme = schemeOf(url);
  return !scheme.empty() && (!handledSchemes_ || handledSchemes_->count(scheme) > 0);
}

bool FakeSystemURLOpener::openURL(const std::string& url) {
  openedURLs.push_back(url);
  return handles(url);
}

bool FakeSystemURLOpener::canOpenURL(const std::string& url) const {
  queriedURLs.push_back(url);
  return handles(url);
}

}  // namespace halvane::testing
