#pragma once
// URL allow-lists built from the "href" entries of config.xml.
//
// Entry grammar, read from the start of the entry (see docs/allow-list.md):
//   ((\*|[A-Za-z-]+):/?/?)?(((\*\.)?[^*/:]+)|\*)?(:(\d+|\*))?(/.*)?
//   scheme ("*" or letters and hyphens), host ("*", an optional "*." and a
//   name), port (digits, or "*" for any port), path (from the first "/" to
//   the end).
// An entry that this reading does not use up, the empty entry, and a
// "name:*" with neither scheme nor path are dropped, each with a warning
// line that names the entry and why. The single entry "*" allows every URL. An entry without a scheme stands
// for http and https; "file:" and "content:" without a host mean any host.
//
// Every literal part of an entry is escaped for RE2 before it is compiled,
// so config.xml can add no regular-expression syntax of its own: the only
// wildcard is "*" in a path (any text) and the leading "*." of a host (the
// host and its subdomains). A part that RE2 cannot compile (too large)
// matches nothing.
//
// Thread rule: built once (main thread); const queries are then safe from
// any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace halvane {

// Log format for rejected URLs; "%@" stands for the URL's text.
inline constexpr std::string_view kHLVDefaultAllowListRejectionString = "ERROR allowList rejection: url='%@'";
// Scheme of the probe URL that lets "*" schemes cover the web schemes.
inline constexpr std::string_view kHLVDefaultSchemeName = "hlv-default-scheme";

// The parts of a URL that an allow-list looks at, read with parseURIReference.
struct HLVAllowListURL {
  std::string absoluteString;         // the text as given
  std::optional<std::string> scheme;  // as written
  std::optional<std::string> host;    // as written, IPv6 without brackets; none when empty
  // Decimal port; kInvalidPort when the digits are out of range 0-65535.
  std::optional<std::int64_t> port;
  // Percent-decoded path (an encoded "/" stays "%2F"); dot segments are
  // resolved for URLs with an authority or an absolute path.
  std::string path;

  static constexpr std::int64_t kInvalidPort = -2;

  // None when the text is not a URI reference. Text that a browser keeps
  // but RFC 3986 forbids (spaces, "<", ">", "{", "}", "|", "^", "`", '"',
  // control and non-ASCII bytes, a "%" without two hex digits) is
  // percent-encoded before a second try; a backslash is never repaired.
  static std::optional<HLVAllowListURL> parse(std::string_view text);
};

// One compiled pattern of scheme, host, port and path; an absent part
// matches anything.
class HLVAllowListPattern {
 public:
  // A pattern that matches every URL.
  HLVAllowListPattern() = default;

  // The text escaped for RE2 so that it matches itself, followed by "$".
  // With wildcards every "*" becomes ".*", and a trailing "/*" becomes
  // "(\/.*)?" so that the path without that last part matches too.
  static std::string regexFromPattern(std::string_view pattern, bool allowWildcards);

  // Absent or "*" parts match anything; a host "*.name" matches the name
  // and its subdomains. Scheme and host compare in any letter case, the
  // path exactly. A path "/*" matches any path.
  static HLVAllowListPattern initWithScheme(std::optional<std::string_view> scheme,
                                            std::optional<std::string_view> host,
                                            std::optional<std::string_view> port,
                                            std::optional<std::string_view> path);

  // False for text that cannot be read as a URL.
  bool matches(std::string_view url) const;
  bool matches(const HLVAllowListURL& url) const;

  // The regular expressions (none = any) and the port, for inspection.
  std::optional<std::string> schemeRegex() const;
  std::optional<std::string> hostRegex() const;
  std::optional<std::int64_t> port() const { return _port; }
  std::optional<std::string> pathRegex() const;

  static constexpr std::int64_t kInvalidPort = -1;

 private:
  std::shared_ptr<const re2::RE2> _scheme;
  std::shared_ptr<const re2::RE2> _host;
  std::optional<std::int64_t> _port;
  std::shared_ptr<const re2::RE2> _path;
};

class HLVAllowList {
 public:
  // initWithArray: no patterns, no permitted schemes, the default rejection
  // format, then every entry in order.
  explicit HLVAllowList(const std::vector<std::string>& entries);
  static HLVAllowList initWithArray(const std::vector<std::string>& entries) { return HLVAllowList(entries); }

  // Ignored after "*"; entries that do not fit the grammar are dropped
  // with a warning line "allowList: dropped entry '<entry>': <why>".
  void addAllowListEntry(std::string_view entry);

  // http, https, ftp and ftps always; otherwise any scheme when the list
  // is unlimited, else the schemes named by entries (any letter case).
  bool schemeIsAllowed(std::string_view scheme) const;

  // Logs the rejection line when the URL is refused.
  bool URLIsAllowed(std::string_view url) const { return URLIsAllowed(url, true); }
  bool URLIsAllowed(std::string_view url, bool logFailure) const;

  // The rejection format with every "%@" replaced by the URL text ("%%"
  // stands for "%").
  std::string errorStringForURL(std::string_view url) const;

  // Four "."-separated parts, each "*" or a decimal number 0-255.
  static bool isIPv4Address(std::string_view text);

  // None: unlimited access.
  const std::optional<std::vector<HLVAllowListPattern>>& allowList() const { return allowList_; }
  // None: every scheme is permitted. Stored lower-cased.
  const std::optional<std::set<std::string>>& permittedSchemes() const { return permittedSchemes_; }
  const std::string& allowListRejectionFormatString() const { return allowListRejectionFormatString_; }
  void setAllowListRejectionFormatString(std::string format) { allowListRejectionFormatString_ = std::move(format); }

 private:
  bool isAllowed(const HLVAllowListURL& url, bool logFailure) const;
  void logRejection(std::string_view url) const;

  std::optional<std::vector<HLVAllowListPattern>> allowList_;
  std::optional<std::set<std::string>> permittedSchemes_;
  std::string allowListRejectionFormatString_;
};

}  // namespace halvane
