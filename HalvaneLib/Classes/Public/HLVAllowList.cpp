#include "HLVAllowList.h"

#include "HLVURL.h"
#include "Platform/Logger.h"
#include "Platform/Text.h"

#include <re2/re2.h>

#include <array>
#include <charconv>

namespace halvane {
namespace {

bool isWebScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ftps";
}

bool isEscape(std::string_view text, std::size_t i) {
  return i + 2 < text.size() && text[i] == '%' && hexDigitValue(text[i + 1]) >= 0 && hexDigitValue(text[i + 2]) >= 0;
}

// Every pattern works on bytes: Latin-1 lets any byte sequence compile and
// match, and the wildcard covers line breaks too.
RE2::Options patternOptions(bool caseSensitive) {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  options.set_case_sensitive(caseSensitive);
  options.set_dot_nl(true);
  return options;
}

std::shared_ptr<const RE2> compile(const std::string& regex, bool caseSensitive) {
  return std::make_shared<const RE2>(regex, patternOptions(caseSensitive));
}

// A part that failed to compile matches nothing: a broken pattern must
// never widen the list.
bool fullMatch(const RE2& regex, std::string_view text) {
  return regex.ok() && RE2::FullMatch(re2::StringPiece(text.data(), text.size()), regex);
}

std::optional<std::string> regexText(const std::shared_ptr<const RE2>& regex) {
  if (!regex) return std::nullopt;
  return regex->pattern();
}

// --- URL reading -------------------------------------------------------

// Characters a browser leaves in a URL that RFC 3986 does not allow; none
// of them delimits a URL part, so encoding them changes no part's bounds.
bool needsRepair(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c <= 0x20 || c >= 0x7f) return true;
  switch (c) {
    case '"':
    case '<':
    case '>':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
      return true;
    case '%':
      return !isEscape(text, i);
    default:
      return false;
  }
}

std::optional<std::string> repaired(std::string_view text) {
  // A backslash is a path separator to a browser but not to RFC 3986: no
  // guess is safe, so such text stays unreadable.
  if (text.find('\\') != std::string_view::npos) return std::nullopt;
  std::string out;
  bool changed = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (needsRepair(text, i)) {
      appendPercentEncoded(out, static_cast<unsigned char>(text[i]));
      changed = true;
    } else {
      out += text[i];
    }
  }
  if (!changed) return std::nullopt;
  return out;
}

bool isDot(std::string_view segment) { return segment == "." || equalsIgnoringASCIICase(segment, "%2e"); }

bool isDotDot(std::string_view segment) {
  return segment == ".." || equalsIgnoringASCIICase(segment, ".%2e") || equalsIgnoringASCIICase(segment, "%2e.") ||
         equalsIgnoringASCIICase(segment, "%2e%2e");
}

// Decodes %XX escapes, except an encoded "/", which stays "%2F" so that a
// decoded path never gains separators.
std::string percentDecodeSegment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (isEscape(segment, i)) {
      const char c = static_cast<char>(hexDigitValue(segment[i + 1]) * 16 + hexDigitValue(segment[i + 2]));
      if (c == '/') {
        out += "%2F";
      } else {
        out += c;
      }
      i += 2;
    } else {
      out += segment[i];
    }
  }
  return out;
}

std::optional<std::int64_t> readPort(std::string_view digits, std::int64_t invalid) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value > 65535) return invalid;
  return static_cast<std::int64_t>(value);
}

HLVAllowListURL readUri(const HLVURIReference& uri, std::string_view original) {
  HLVAllowListURL url;
  url.absoluteString = std::string(original);
  url.scheme = uri.scheme;
  const bool hasAuthority = uri.host.has_value();
  if (hasAuthority && !uri.host->empty()) url.host = uri.host;
  if (uri.port) url.port = readPort(*uri.port, HLVAllowListURL::kInvalidPort);

  std::vector<std::string_view> segments(uri.pathSegments.begin(), uri.pathSegments.end());
  const bool hierarchical = hasAuthority || uri.absolutePath;
  if (hierarchical) {
    // Resolve "." and ".." (also in their encoded forms) the way a browser
    // does before it sends the request.
    std::vector<std::string_view> resolved;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const bool last = i + 1 == segments.size();
      if (isDot(segments[i]) || isDotDot(segments[i])) {
        if (isDotDot(segments[i]) && !resolved.empty()) resolved.pop_back();
        if (last) resolved.emplace_back();
        continue;
      }
      resolved.push_back(segments[i]);
    }
    segments = std::move(resolved);
  }
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0 || hierarchical) url.path += '/';
    url.path += percentDecodeSegment(segments[i]);
  }
  if (uri.absolutePath && url.path.empty()) url.path = "/";
  return url;
}

// The entry grammar.
const RE2& entryGrammar() {
  static const RE2 grammar(R"(((\*|[A-Za-z-]+):/?/?)?(((\*\.)?[^*/:]+)|\*)?(:(\d+|\*))?(/.*)?)", [] {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    return options;
  }());
  return grammar;
}

std::optional<std::string_view> group(const re2::StringPiece& piece) {
  // Every group used can only match a non-empty text, so empty means absent.
  if (piece.data() == nullptr || piece.empty()) return std::nullopt;
  return std::string_view(piece.data(), piece.size());
}

// Why an entry is dropped, for its log line: `host` is the host the
// grammar read, `rest` the text its reading left over.
std::string dropReason(std::optional<std::string_view> host, std::string_view rest) {
  if (host == "*" && !rest.empty() && rest.front() != ':' && rest.front() != '/') {
    return "a '*' in a host stands alone or right before '.'";
  }
  if (!rest.empty() && rest.front() == ':') return "a port is digits or '*'";
  return "'" + std::string(rest) + "' is left over after the scheme, host, port and path";
}

constexpr std::string_view kBarePortWildcard =
    "a '*' port needs a scheme or a path beside it ('name:*' reads as a scheme, and a scheme is letters and "
    "hyphens only)";

void logDroppedEntry(std::string_view entry, std::string_view reason) {
  Logger::instance().log(LogLevel::Warning,
                         "allowList: dropped entry '" + std::string(entry) + "': " + std::string(reason));
}

}  // namespace

// --- HLVAllowListURL -----------------------------------------------------

std::optional<HLVAllowListURL> HLVAllowListURL::parse(std::string_view text) {
  if (auto reference = parseURIReference(text)) return readUri(*reference, text);
  const auto fixed = repaired(text);
  if (!fixed) return std::nullopt;
  auto reference = parseURIReference(*fixed);
  if (!reference) return std::nullopt;
  return readUri(*reference, text);
}

// --- HLVAllowListPattern -------------------------------------------------

std::string HLVAllowListPattern::regexFromPattern(std::string_view pattern, bool allowWildcards) {
  std::string regex;
  if (allowWildcards) {
    // Quote the text between stars and put ".*" for each star, so no text
    // of the pattern is ever read as syntax.
    std::size_t start = 0;
    while (true) {
      const std::size_t star = pattern.find('*', start);
      const std::string_view piece = pattern.substr(start, star == std::string_view::npos ? star : star - start);
      regex += RE2::QuoteMeta(re2::StringPiece(piece.data(), piece.size()));
      if (star == std::string_view::npos) break;
      regex += ".*";
      start = star + 1;
    }
    constexpr std::string_view kSlashWildcard = "\\/.*";
    if (regex.size() >= kSlashWildcard.size() &&
        std::string_view(regex).substr(regex.size() - kSlashWildcard.size()) == kSlashWildcard) {
      regex.replace(regex.size() - kSlashWildcard.size(), kSlashWildcard.size(), "(\\/.*)?");
    }
  } else {
    regex = RE2::QuoteMeta(re2::StringPiece(pattern.data(), pattern.size()));
  }
  regex += '$';
  return regex;
}

HLVAllowListPattern HLVAllowListPattern::initWithScheme(std::optional<std::string_view> scheme,
                                                        std::optional<std::string_view> host,
                                                        std::optional<std::string_view> port,
                                                        std::optional<std::string_view> path) {
  HLVAllowListPattern pattern;
  if (scheme && *scheme != "*") pattern._scheme = compile(regexFromPattern(*scheme, false), false);
  if (host && *host != "*") {
    if (host->size() >= 2 && host->substr(0, 2) == "*.") {
      pattern._host = compile("([a-z0-9.-]*\\.)?" + regexFromPattern(host->substr(2), false), false);
    } else {
      pattern._host = compile(regexFromPattern(*host, false), false);
    }
  }
  if (port && *port != "*") {
    // Anything but a port number 0-65535 is a port no URL has.
    pattern._port = readPort(*port, kInvalidPort).value_or(kInvalidPort);
  }
  if (path && *path != "/*") pattern._path = compile(regexFromPattern(*path, true), true);
  return pattern;
}

bool HLVAllowListPattern::matches(std::string_view url) const {
  const auto parsed = HLVAllowListURL::parse(url);
  return parsed && matches(*parsed);
}

bool HLVAllowListPattern::matches(const HLVAllowListURL& url) const {
  if (_scheme && !(url.scheme && fullMatch(*_scheme, *url.scheme))) return false;
  if (_host && !(url.host && fullMatch(*_host, *url.host))) return false;
  if (_port && !(url.port && *url.port == *_port)) return false;
  if (_path && !fullMatch(*_path, url.path)) return false;
  return true;
}

std::optional<std::string> HLVAllowListPattern::schemeRegex() const { return regexText(_scheme); }
std::optional<std::string> HLVAllowListPattern::hostRegex() const { return regexText(_host); }
std::optional<std::string> HLVAllowListPattern::pathRegex() const { return regexText(_path); }

// --- HLVAllowList --------------------------------------------------------

HLVAllowList::HLVAllowList(const std::vector<std::string>& entries)
    : allowList_(std::vector<HLVAllowListPattern>{}),
      permittedSchemes_(std::set<std::string>{}),
      allowListRejectionFormatString_(kHLVDefaultAllowListRejectionString) {
  for (const auto& entry : entries) addAllowListEntry(entry);
}

void HLVAllowList::addAllowListEntry(std::string_view entry) {
  if (!allowList_) return;
  if (entry == "*") {
    logLine("Unlimited access to network resources");
    allowList_.reset();
    permittedSchemes_.reset();
    return;
  }
  // An empty entry fits the grammar with every part absent, which would
  // read as "all of http and https": it names nothing, so it is dropped.
  if (entry.empty()) {
    logDroppedEntry(entry, "an empty entry names nothing");
    return;
  }

  // The grammar is matched from the start of the entry, taking each part
  // as the grammar prefers it; an entry must be used up by that reading.
  // Text left over (a misplaced "*", a port that is not a number) would
  // otherwise be cut off and the entry read wider than it was written.
  const re2::StringPiece text(entry.data(), entry.size());
  std::array<re2::StringPiece, 9> groups;
  if (!entryGrammar().Match(text, 0, text.size(), RE2::ANCHOR_START, groups.data(), static_cast<int>(groups.size())) ||
      groups[0].size() != text.size()) {
    const std::size_t used = groups[0].data() ? groups[0].size() : 0;
    logDroppedEntry(entry, dropReason(group(groups[3]), entry.substr(used)));
    return;
  }
  const auto scheme = group(groups[2]);
  auto host = group(groups[3]);
  const auto port = group(groups[7]);
  const auto path = group(groups[8]);
  // "name:*" alone is a host with any port to the grammar, but is almost
  // always meant as the scheme "name" (one with a digit, which schemes
  // here cannot have): refuse rather than guess.
  if (port == "*" && !scheme && !path) {
    logDroppedEntry(entry, kBarePortWildcard);
    return;
  }

  if (scheme && !host && (equalsIgnoringASCIICase(*scheme, "file") || equalsIgnoringASCIICase(*scheme, "content"))) {
    host = "*";
  }
  if (scheme) {
    allowList_->push_back(HLVAllowListPattern::initWithScheme(scheme, host, port, path));
  } else {
    allowList_->push_back(HLVAllowListPattern::initWithScheme("http", host, port, path));
    allowList_->push_back(HLVAllowListPattern::initWithScheme("https", host, port, path));
  }
  if (permittedSchemes_ && scheme) {
    if (*scheme == "*") {
      permittedSchemes_.reset();
    } else {
      permittedSchemes_->insert(asciiLowercase(*scheme));
    }
  }
}

bool HLVAllowList::schemeIsAllowed(std::string_view scheme) const {
  const std::string lowered = asciiLowercase(scheme);
  if (isWebScheme(lowered)) return true;
  return !permittedSchemes_ || permittedSchemes_->count(lowered) > 0;
}

bool HLVAllowList::URLIsAllowed(std::string_view url, bool logFailure) const {
  if (!allowList_) return true;
  const auto parsed = HLVAllowListURL::parse(url);
  if (!parsed || !parsed->scheme) {
    if (logFailure) logRejection(url);
    return false;
  }
  return isAllowed(*parsed, logFailure);
}

bool HLVAllowList::isAllowed(const HLVAllowListURL& url, bool logFailure) const {
  if (!allowList_) return true;
  const std::string scheme = asciiLowercase(url.scheme.value_or(""));
  if (!schemeIsAllowed(scheme)) {
    if (logFailure) logRejection(url.absoluteString);
    return false;
  }
  if (isWebScheme(scheme)) {
    // The probe: the same host and path under the default scheme, without
    // a port, so that entries for any scheme cover the web schemes.
    HLVAllowListURL probe;
    probe.scheme = std::string(kHLVDefaultSchemeName);
    probe.host = url.host;
    probe.path = url.path;
    probe.absoluteString = std::string(kHLVDefaultSchemeName) + "://" + url.host.value_or("") + url.path;
    if (isAllowed(probe, false)) return true;
  }
  for (const auto& pattern : *allowList_) {
    if (pattern.matches(url)) return true;
  }
  if (logFailure) logRejection(url.absoluteString);
  return false;
}

std::string HLVAllowList::errorStringForURL(std::string_view url) const {
  std::string out;
  const std::string_view format = allowListRejectionFormatString_;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '@') {
      out += url;
      ++i;
    } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

void HLVAllowList::logRejection(std::string_view url) const {
  Logger::instance().log(LogLevel::Error, errorStringForURL(url));
}

bool HLVAllowList::isIPv4Address(std::string_view text) {
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    ++parts;
    if (parts > 4) return false;
    if (part != "*") {
      if (part.empty()) return false;
      unsigned value = 0;
      for (const char c : part) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 255) return false;
      }
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

}  // namespace halvane
