// URL allow-lists: the entry grammar, the RE2 translation of entries, URL
// reading, the probe scheme, permitted schemes and the rejection lines.
#include "HLVAllowList.h"
#include "Platform/Logger.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <memory>
#include <string>
#include <vector>

namespace halvane {
namespace {

struct Capture {
  std::shared_ptr<CaptureLogSink> sink = std::make_shared<CaptureLogSink>();
  ScopedLogSink scope{sink};
  std::vector<std::string> lines() const { return sink->lines(); }
};

// One allow-list and the URLs it must allow and refuse (checked without
// logging).
struct ListCase {
  const char* name;
  std::vector<std::string> entries;
  std::vector<std::string> allowed;
  std::vector<std::string> refused;
};

void checkCases(const std::vector<ListCase>& cases) {
  Capture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HLVAllowList list(c.entries);
    for (const auto& url : c.allowed) EXPECT_TRUE(list.URLIsAllowed(url, false)) << "should allow " << url;
    for (const auto& url : c.refused) EXPECT_FALSE(list.URLIsAllowed(url, false)) << "should refuse " << url;
  }
  // Only "*" and dropped entries write lines; no rejection is logged when
  // logging is off.
  for (const auto& line : log.lines()) {
    if (line.rfind("allowList: dropped entry '", 0) == 0) continue;
    EXPECT_EQ(line, "Unlimited access to network resources");
  }
}

TEST(HLVAllowList, BehaviourOfTypicalEntries) {
  checkCases({
      {"star allows everything",
       {"*"},
       {"https://example.com/", "weird-scheme:whatever", "tel:123", "file:///etc/passwd", "not a url at all"},
       {}},
      {"entries after star change nothing",
       {"*", "https://example.com/*"},
       {"https://other.org/", "mailto:a@b.c"},
       {}},
      {"subdomain wildcard with https",
       {"https://*.example.com/*"},
       {"https://example.com/", "https://example.com", "https://a.example.com/x/y?q#f", "https://a.b.example.com/",
        "HTTPS://WWW.EXAMPLE.COM/Path", "https://example.com:8443/x"},
       {"http://example.com/", "http://a.example.com/", "https://badexample.com/", "https://example.com.evil.org/",
        "https://evil.org/example.com", "https://example.com@evil.org/", "https://a_b.example.com/"}},
      {"host and path only cover http and https",
       {"example.com/*"},
       {"http://example.com/", "https://example.com/a", "https://Example.COM/a"},
       {"ftp://example.com/", "ws://example.com/", "https://www.example.com/", "https://other.com/"}},
      {"file with three slashes and a wildcard path",
       {"file:///*"},
       {"file:///etc/hosts", "file:///", "file://localhost/tmp/x"},
       {"https://example.com/"}},
      {"file alone",
       {"file:"},
       {"file:///a/b", "file://host/a", "FILE:///A"},
       {"content://x/y", "https://example.com/"}},
      {"content alone means any host",
       {"content:"},
       {"content://media/external/1", "content:///x"},
       {"file:///x"}},
      {"tel with a wildcard",
       {"tel:*"},
       {"tel:123", "tel:+1-555-0100", "TEL:123"},
       {"mailto:a@b.c", "sms:123"}},
      {"port must be named by the URL",
       {"http://example.com:8080/*"},
       {"http://example.com:8080/", "http://example.com:8080/a/b", "http://example.com:08080/"},
       {"http://example.com/", "http://example.com:80/", "http://example.com:8081/", "https://example.com:8080/"}},
      {"paths compare exactly, scheme and host in any case",
       {"https://example.com/Docs/*"},
       {"https://example.com/Docs/a", "HTTPS://EXAMPLE.COM/Docs/a"},
       {"https://example.com/docs/a", "https://example.com/DOCS/a", "https://example.com/Docsx"}},
      {"trailing slash-star also allows the bare path",
       {"https://example.com/docs/*"},
       {"https://example.com/docs", "https://example.com/docs/", "https://example.com/docs/a/b.html"},
       {"https://example.com/docsx", "https://example.com/doc", "https://example.com/"}},
      {"star in the middle of a path",
       {"https://example.com/a/*/end"},
       {"https://example.com/a/b/end", "https://example.com/a/b/c/end", "https://example.com/a//end"},
       {"https://example.com/a/end", "https://example.com/a/b/end/x"}},
      {"path without wildcard is exact",
       {"https://example.com/index.html"},
       {"https://example.com/index.html"},
       {"https://example.com/index.html/", "https://example.com/index.htm", "https://example.com/indexxhtml",
        "https://example.com/"}},
      {"host without path allows any path",
       {"https://example.com"},
       {"https://example.com/", "https://example.com/a/b", "https://example.com"},
       {"https://example.org/"}},
      {"scheme star allows every scheme for the host",
       {"*://example.com/*"},
       {"https://example.com/", "myapp://example.com/x", "ftp://example.com/"},
       {"https://example.org/", "tel:123"}},
      {"scheme with hyphens and double slash",
       {"itms-apps://*"},
       {"itms-apps://itunes.apple.com/app/1", "ITMS-APPS://x"},
       {"itms://itunes.apple.com/"}},
      {"empty list allows nothing",
       {},
       {},
       {"https://example.com/", "file:///x", "tel:1"}},
      {"path-only entry covers every host of http and https",
       {"/public/*"},
       {"https://a.com/public/x", "http://b.org/public"},
       {"https://a.com/private", "myapp://a.com/public/x"}},
      {"port-only entry",
       {":8080"},
       {"http://a.com:8080/x", "https://b.org:8080"},
       {"http://a.com/x", "http://a.com:8081/x"}},
  });
}

// "*" as a port: any port, or none, of the named scheme and host.
TEST(HLVAllowList, PortWildcard) {
  checkCases({
      {"scheme, host, any port, any path",
       {"http://localhost:*/*"},
       {"http://localhost:8080/", "http://localhost/", "http://LOCALHOST:1/a/b", "http://localhost:65535"},
       {"https://localhost:8080/", "http://evil.org:8080/", "http://localhost.evil.org:8080/",
        "http://evil.org/localhost:8080/"}},
      {"no scheme: http and https", {"127.0.0.1:*/*"}, {"http://127.0.0.1:3000/x", "https://127.0.0.1:8443/"},
       {"ftp://127.0.0.1:21/", "http://127.0.0.2:3000/"}},
      // Letters before a colon are a scheme: this is the scheme "localhost".
      {"name:*/* is a scheme", {"localhost:*/*"}, {"localhost://any/x"}, {"http://localhost:3000/x"}},
      {"path still applies", {"https://h.com:*/app/*"}, {"https://h.com:444/app/x", "https://h.com/app"},
       {"https://h.com:444/other", "https://h.com:444/application"}},
      {"any scheme and host on any port", {"*://*:*/x"}, {"http://a.b:9/x", "gopher://c:1/x"}, {"http://a.b:9/y"}},
  });
  // A "*" port is no port restriction: the same pattern as no port at all.
  const HLVAllowList list({"http://localhost:*/*"});
  ASSERT_EQ(list.allowList()->size(), 1u);
  EXPECT_FALSE((*list.allowList())[0].port().has_value());
  EXPECT_EQ((*list.allowList())[0].hostRegex(), "localhost$");
}

// Each dropped entry writes one warning line that names it and says why.
TEST(HLVAllowList, DroppedEntriesAreLogged) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "an empty entry names nothing"},
      {"https://*example.com/*", "a '*' in a host stands alone or right before '.'"},
      {"*.*", "a '*' in a host stands alone or right before '.'"},
      {"http://h:x", "a port is digits or '*'"},
      {"a:b:c", "a port is digits or '*'"},
      {"http://localhost:*x/*", "'x/*' is left over after the scheme, host, port and path"},
      {"x-app2:*", "a '*' port needs a scheme or a path beside it ('name:*' reads as a scheme, and a scheme is "
                   "letters and hyphens only)"},
  };
  for (const auto& [entry, why] : cases) {
    Capture log;
    const HLVAllowList list({entry, "https://ok.com/*"});
    EXPECT_EQ(list.allowList()->size(), 1u) << entry;
    EXPECT_EQ(log.lines(), std::vector<std::string>{"allowList: dropped entry '" + entry + "': " + why});
  }
  // Kept entries and entries after "*" write nothing.
  Capture log;
  const HLVAllowList list({"http://localhost:*/*", "tel:*", "*", "https://*bad"});
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Unlimited access to network resources"});
}

// Entries are translated literally: nothing in config.xml becomes regular
// expression syntax, and entries that do not fit the grammar as a whole
// add nothing (they must never widen the list).
TEST(HLVAllowList, EntriesCannotInjectSyntaxOrWidenTheList) {
  checkCases({
      {"dot in a host is a dot", {"https://a.b/*"}, {"https://a.b/"}, {"https://axb/", "https://aab/"}},
      {"alternation in a host is text",
       {"https://(a|b).com/*"},
       {},
       {"https://a.com/", "https://b.com/", "https://(a|b).com/"}},
      {"regex syntax in a path is text",
       {"https://h.com/a+b?c[0-9]{2}(x|y)^$\\"},
       {},
       {"https://h.com/aab", "https://h.com/abc12x", "https://h.com/"}},
      {"dot in a path is a dot",
       {"https://h.com/index.html"},
       {},
       {"https://h.com/indexAhtml"}},
      {"star without a dot in a host is not a wildcard",
       {"https://*example.com/*"},
       {},
       {"https://evil.org/", "https://example.com/", "https://xexample.com/", "https://evil.org//xexample.com/"}},
      {"a star alone after the host dot is not a host",
       {"https://*.*"},
       {},
       {"https://evil.org/", "https://a.b/"}},
      {"port that is not a number", {"https://example.com:abc/x"}, {}, {"https://example.com/", "https://example.com/x"}},
      {"port star followed by text", {"http://localhost:*x/*", "http://localhost:8*/*", "http://h:**/"}, {},
       {"http://localhost:8080/", "http://localhost/", "http://localhost:80/", "http://h:1/"}},
      {"bare name and port star", {"localhost:*"}, {}, {"http://localhost:8080/", "https://localhost/"}},
      {"empty entry", {""}, {}, {"http://example.com/", "https://example.com/"}},
      {"lone colon", {":"}, {}, {"http://example.com/"}},
      {"scheme with a digit", {"x-app2:*"}, {}, {"x-app2:go", "http://x-app2/"}},
      {"newline in a path entry", {"https://h.com/a\n*"}, {}, {"https://h.com/a", "https://evil.org/"}},
      {"a bad entry leaves the good ones", {"https://*evil", "https://good.com/*"}, {"https://good.com/x"},
       {"https://evil.org/"}},
      {"huge port", {"http://h.com:99999999999999999999/*"}, {},
       {"http://h.com/", "http://h.com:99999999999999999999/", "http://h.com:65535/"}},
  });
}

// A URL is judged by the parts a browser acts on.
TEST(HLVAllowList, UrlsAreReadTheWayABrowserSendsThem) {
  checkCases({
      {"dot segments are resolved before matching",
       {"https://h.com/public/*"},
       {"https://h.com/public/a/../b", "https://h.com/public/./a", "https://h.com/x/../public/a"},
       {"https://h.com/public/../admin", "https://h.com/public/%2e%2e/admin", "https://h.com/public/.%2E/admin",
        "https://h.com/public/a/../../admin"}},
      {"percent escapes are decoded, an encoded slash is not",
       {"https://h.com/my docs/*", "https://h.com/a/b"},
       {"https://h.com/my%20docs/x", "https://h.com/%61/b", "https://h.com/my%20docs/x%0Ay%00z"},
       {"https://h.com/a%2Fb", "https://h.com/my%2520docs/x"}},
      {"user info is not the host",
       {"https://good.com/*"},
       {"https://user:pw@good.com/x"},
       {"https://good.com@evil.org/", "https://good.com:443@evil.org/", "https://evil.org/#good.com",
        "https://evil.org/?good.com"}},
      {"a backslash is never guessed at",
       {"https://good.com/*"},
       {},
       {"https://evil.org\\@good.com/", "https://good.com\\x/"}},
      {"text a browser keeps but RFC 3986 forbids",
       {"data:*", "https://h.com/a b/*"},
       {"data:text/html,<b>hi</b>", "https://h.com/a b/c", "https://h.com/a%20b/50%"},
       {}},
      {"relative and unreadable URLs are refused",
       {"/x/*", "*://*/*"},
       {"https://any.org/x"},
       {"/x/y", "//evil.org/x", "", "http://exa mple\\.com", "::::"}},
      {"IPv6 and IPv4 hosts",
       {"http://*/*", "https://127.0.0.1/*"},
       {"http://[::1]:8080/a", "https://127.0.0.1/x"},
       {"https://[::1]/", "https://127.0.0.2/"}},
  });
}

// Entries of scheme "*" or of the probe scheme also cover http, https, ftp
// and ftps, whatever the port.
TEST(HLVAllowList, ProbeSchemeCoversWebSchemes) {
  checkCases({
      {"probe scheme entry",
       {"hlv-default-scheme://example.com/*"},
       {"http://example.com/", "https://example.com:8443/a", "ftp://example.com/f", "FTPS://example.com/"},
       {"ws://example.com/", "tel:1", "https://other.com/"}},
      {"probe entry keeps its path",
       {"hlv-default-scheme://example.com/docs/*"},
       {"https://example.com/docs/a", "https://example.com/x/../docs"},
       {"https://example.com/other", "https://example.com/Docs/a"}},
      {"a port in a scheme-star entry still needs the port",
       {"*://example.com:8080/*"},
       {"http://example.com:8080/", "myapp://example.com:8080/"},
       {"http://example.com/", "https://example.com:8081/"}},
  });
}

TEST(HLVAllowList, PermittedSchemes) {
  struct Case {
    std::vector<std::string> entries;
    std::optional<std::set<std::string>> permitted;  // none: every scheme
  };
  const std::vector<Case> cases = {
      {{}, std::set<std::string>{}},
      {{"example.com/*"}, std::set<std::string>{}},
      {{"tel:*", "https://x.com"}, std::set<std::string>{"tel", "https"}},
      {{"TEL:*", "Mailto:*"}, std::set<std::string>{"tel", "mailto"}},
      {{"tel:*", "*://x.com/*", "sms:*"}, std::nullopt},
      {{"*"}, std::nullopt},
      {{"tel:*", "not:valid:entry"}, std::set<std::string>{"tel"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.entries));
    const HLVAllowList list(c.entries);
    EXPECT_EQ(list.permittedSchemes(), c.permitted);
  }

  const HLVAllowList telOnly({"tel:*"});
  for (const char* scheme : {"http", "https", "ftp", "ftps", "HTTP", "tel", "TEL"}) {
    EXPECT_TRUE(telOnly.schemeIsAllowed(scheme)) << scheme;
  }
  for (const char* scheme : {"mailto", "ws", "file", "", "hlv-default-scheme", "tel2"}) {
    EXPECT_FALSE(telOnly.schemeIsAllowed(scheme)) << scheme;
  }
  const HLVAllowList any({"*://x.com/*"});
  EXPECT_TRUE(any.schemeIsAllowed("anything"));
  // A permitted scheme alone does not allow a URL: a pattern must match it.
  const HLVAllowList telHost({"tel://example"});
  EXPECT_TRUE(telHost.schemeIsAllowed("tel"));
  EXPECT_FALSE(telHost.URLIsAllowed("tel:123", false));
}

TEST(HLVAllowList, PatternsBuiltFromEntries) {
  struct Expected {
    std::optional<std::string> scheme, host;
    std::optional<std::int64_t> port;
    std::optional<std::string> path;
  };
  struct Case {
    std::string entry;
    std::vector<Expected> patterns;
  };
  const std::vector<Case> cases = {
      {"https://*.example.com/*", {{"https$", "([a-z0-9.-]*\\.)?example\\.com$", std::nullopt, std::nullopt}}},
      {"example.com/*",
       {{"http$", "example\\.com$", std::nullopt, std::nullopt}, {"https$", "example\\.com$", std::nullopt, std::nullopt}}},
      {"file:", {{"file$", std::nullopt, std::nullopt, std::nullopt}}},
      {"file:///*", {{"file$", std::nullopt, std::nullopt, std::nullopt}}},
      {"tel:*", {{"tel$", std::nullopt, std::nullopt, std::nullopt}}},
      {"http://h:8080/a/*", {{"http$", "h$", 8080, "\\/a(\\/.*)?$"}}},
      {"*://*/x", {{std::nullopt, std::nullopt, std::nullopt, "\\/x$"}}},
      {"my-app://", {{"my\\-app$", std::nullopt, std::nullopt, std::nullopt}}},
      {":0", {{"http$", std::nullopt, 0, std::nullopt}, {"https$", std::nullopt, 0, std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    const HLVAllowList list({c.entry});
    ASSERT_TRUE(list.allowList().has_value());
    ASSERT_EQ(list.allowList()->size(), c.patterns.size());
    for (std::size_t i = 0; i < c.patterns.size(); ++i) {
      const auto& pattern = (*list.allowList())[i];
      EXPECT_EQ(pattern.schemeRegex(), c.patterns[i].scheme);
      EXPECT_EQ(pattern.hostRegex(), c.patterns[i].host);
      EXPECT_EQ(pattern.port(), c.patterns[i].port);
      EXPECT_EQ(pattern.pathRegex(), c.patterns[i].path);
    }
  }
  for (const char* dropped : {"", "https://*example.com", "a:b:c", "http://h:x", "*.*", "x-app2:*", "h:*x"}) {
    EXPECT_TRUE(HLVAllowList({dropped}).allowList()->empty()) << dropped;
  }
}

TEST(HLVAllowListPattern, RegexFromPatternTable) {
  struct Case {
    std::string text;
    bool wildcards;
    std::string regex;
  };
  const std::vector<Case> cases = {
      {"example.com", false, "example\\.com$"},
      {"/docs/*", true, "\\/docs(\\/.*)?$"},
      {"/docs/*", false, "\\/docs\\/\\*$"},
      {"/a/*/b", true, "\\/a\\/.*\\/b$"},
      {"/*/*", true, "\\/.*(\\/.*)?$"},
      {"*", true, ".*$"},
      {"a*b", false, "a\\*b$"},
      {"", true, "$"},
      {"/x*", true, "\\/x.*$"},
      {"a\\*", true, "a\\\\.*$"},
      {"(a|b)", false, "\\(a\\|b\\)$"},
      {std::string("a\0b", 3), false, "a\\x00b$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HLVAllowListPattern::regexFromPattern(c.text, c.wildcards), c.regex);
  }
}

// Whatever the text, the translation compiles and, without wildcards,
// matches exactly that text.
TEST(HLVAllowListPattern, RegexFromPatternMatchesTextLiterally) {
  struct Case {
    std::string text;
    std::string lookalike;  // must not match
  };
  const std::vector<Case> cases = {
      {"a.b", "axb"},          {"a+", "aa"},        {"a?", "a"},          {"[ab]", "a"},
      {"(a|b)", "a"},          {"^a$", "a"},        {"\\Q.*\\E", "\\Qxx\\E"}, {"a{2}", "aa"},
      {"(?i)X", "x"},          {"\\d", "1"},        {"\\", ""},           {"a\nb", "a"},
      {std::string("a\0", 2), "a"}, {"\xc3\xa9", "\xc3\x89"}, {"\xff\xfe", "\xff"}, {"$", ""},
      {"a-z", "b"},            {"%2e", "."},        {"/./", "/x/"},       {"*", "x"},
  };
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const RE2 regex(HLVAllowListPattern::regexFromPattern(c.text, false), options);
    ASSERT_TRUE(regex.ok()) << regex.error();
    EXPECT_TRUE(RE2::FullMatch(c.text, regex));
    EXPECT_FALSE(RE2::FullMatch(c.lookalike, regex));
    EXPECT_FALSE(RE2::FullMatch(c.text + "x", regex));
  }
}

TEST(HLVAllowListPattern, InitWithSchemeAndMatches) {
  struct Case {
    std::optional<std::string_view> scheme, host, port, path;
    std::vector<std::string> matching, notMatching;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, {"x:y", "https://a/b", "file:///"}, {"a\\b"}},
      {"*", "*", "*", "/*", {"x:y", "https://a:1/b"}, {}},
      {"HTTPS", "Example.com", std::nullopt, std::nullopt, {"https://EXAMPLE.com/"}, {"http://example.com/"}},
      {"https", "*.a.com", "443", "/p/*", {"https://x.a.com:443/p", "https://a.com:443/p/q"},
       {"https://a.com/p", "https://x.a.com:444/p", "https://xa.com:443/p"}},
      // Hosts are required by a host pattern.
      {"tel", "a", std::nullopt, std::nullopt, {"tel://a"}, {"tel:a"}},
      // Public callers get the same literal treatment as entries.
      {std::nullopt, "a*b", std::nullopt, "/x(1)", {"http://a*b/x(1)"}, {"http://axxb/x(1)", "http://a*b/x1"}},
      {std::nullopt, std::nullopt, "http", std::nullopt, {}, {"http://h/", "http://h:80/"}},
  };
  for (const auto& c : cases) {
    const auto pattern = HLVAllowListPattern::initWithScheme(c.scheme, c.host, c.port, c.path);
    for (const auto& url : c.matching) EXPECT_TRUE(pattern.matches(url)) << url;
    for (const auto& url : c.notMatching) EXPECT_FALSE(pattern.matches(url)) << url;
  }
}

// A part too large for RE2 must make the pattern match nothing, never
// everything.
TEST(HLVAllowListPattern, PartThatCannotCompileMatchesNothing) {
  const std::string hugePath = "/" + std::string(1'000'000, 'a');
  const auto pattern = HLVAllowListPattern::initWithScheme("https", "h.com", std::nullopt, hugePath);
  ASSERT_TRUE(pattern.pathRegex().has_value());
  EXPECT_FALSE(pattern.matches("https://h.com" + hugePath));
  EXPECT_FALSE(pattern.matches("https://h.com/"));

  const HLVAllowList list({"https://h.com" + hugePath, "https://ok.com/*"});
  EXPECT_FALSE(list.URLIsAllowed("https://h.com" + hugePath, false));
  EXPECT_FALSE(list.URLIsAllowed("https://h.com/b", false));
  EXPECT_TRUE(list.URLIsAllowed("https://ok.com/b", false));

  const auto hugeHost = HLVAllowListPattern::initWithScheme(std::nullopt, "*." + std::string(1'000'000, 'h'),
                                                            std::nullopt, std::nullopt);
  EXPECT_FALSE(hugeHost.matches("https://x.org/"));
}

TEST(HLVAllowListURL, ReadsTheParts) {
  struct Case {
    std::string text;
    std::optional<std::string> scheme, host;
    std::optional<std::int64_t> port;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"https://Example.COM:8443/a/b?q=1#f", "https", "Example.COM", 8443, "/a/b"},
      {"http://h", "http", "h", std::nullopt, ""},
      {"http://h/", "http", "h", std::nullopt, "/"},
      {"http://h:/a/", "http", "h", std::nullopt, "/a/"},
      {"http://h:70000/", "http", "h", HLVAllowListURL::kInvalidPort, "/"},
      {"file:///etc/hosts", "file", std::nullopt, std::nullopt, "/etc/hosts"},
      {"file:/x", "file", std::nullopt, std::nullopt, "/x"},
      {"tel:+1%20555", "tel", std::nullopt, std::nullopt, "+1 555"},
      {"data:text/html,x", "data", std::nullopt, std::nullopt, "text/html,x"},
      {"http://[::1]:8/a", "http", "::1", 8, "/a"},
      {"http://h/a/./b/../c/..", "http", "h", std::nullopt, "/a/"},
      {"http://h/..", "http", "h", std::nullopt, "/"},
      {"http://h/%2E%2e/%41%2f%2F", "http", "h", std::nullopt, "/A%2F%2F"},
      {"mailto:a@b.c", "mailto", std::nullopt, std::nullopt, "a@b.c"},
      {"http://h/a b", "http", "h", std::nullopt, "/a b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = HLVAllowListURL::parse(c.text);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->absoluteString, c.text);
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->path, c.path);
  }
  for (const char* bad : {"http://a\\b/", "http://[::1/", "a:b:c:%zz[", "http://h/\\..\\x"}) {
    EXPECT_FALSE(HLVAllowListURL::parse(bad).has_value()) << bad;
  }
}

TEST(HLVAllowList, LogLines) {
  {
    Capture log;
    const HLVAllowList list({"*", "https://a.com", "*"});
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Unlimited access to network resources"});
    EXPECT_FALSE(list.allowList().has_value());
    EXPECT_FALSE(list.permittedSchemes().has_value());
    EXPECT_TRUE(list.URLIsAllowed("gopher://x"));
    EXPECT_EQ(log.lines().size(), 1u);
  }
  {
    Capture log;
    const HLVAllowList list({"https://a.com/*", "tel:*"});
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(list.allowListRejectionFormatString(), "ERROR allowList rejection: url='%@'");
    EXPECT_EQ(list.allowListRejectionFormatString(), kHLVDefaultAllowListRejectionString);

    EXPECT_TRUE(list.URLIsAllowed("https://a.com/x"));
    EXPECT_FALSE(list.URLIsAllowed("https://b.com/x", false));
    EXPECT_FALSE(list.URLIsAllowed("mailto:x@y.z", false));
    EXPECT_TRUE(log.lines().empty());

    EXPECT_FALSE(list.URLIsAllowed("https://b.com/x"));   // no pattern
    EXPECT_FALSE(list.URLIsAllowed("mailto:x@y.z"));      // scheme not permitted
    EXPECT_FALSE(list.URLIsAllowed("no scheme here"));    // not a URL
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"ERROR allowList rejection: url='https://b.com/x'",
                                                     "ERROR allowList rejection: url='mailto:x@y.z'",
                                                     "ERROR allowList rejection: url='no scheme here'"}));
  }
  {
    Capture log;
    HLVAllowList list({"https://a.com/*"});
    list.setAllowListRejectionFormatString("refused %@ (100%%) again %@ %d");
    EXPECT_EQ(list.errorStringForURL("u:1"), "refused u:1 (100%) again u:1 %d");
    EXPECT_FALSE(list.URLIsAllowed("https://b.com/"));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"refused https://b.com/ (100%) again https://b.com/ %d"});
  }
}

TEST(HLVAllowList, IsIPv4Address) {
  struct Case {
    const char* text;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", true},  {"0.0.0.0", true},     {"255.255.255.255", true}, {"10.*.*.*", true},
      {"*.*.*.*", true},    {"010.1.1.1", true},   {"256.1.1.1", false},      {"1.1.1", false},
      {"1.1.1.1.1", false}, {"1..1.1", false},     {"1.1.1.", false},         {".1.1.1", false},
      {"a.b.c.d", false},   {"1.1.1.-1", false},   {"", false},               {"1.1.1.1 ", false},
      {"**.1.1.1", false},  {"99999999999999999999.1.1.1", false},           {"+1.1.1.1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HLVAllowList::isIPv4Address(c.text), c.expected) << c.text;
}

TEST(HLVAllowList, InitWithArrayEqualsAddingEntriesInOrder) {
  const std::vector<std::string> entries = {"tel:*", "https://*.a.com/*", "bad:entry:", "b.org"};
  const auto built = HLVAllowList::initWithArray(entries);
  HLVAllowList added(std::vector<std::string>{});
  for (const auto& entry : entries) added.addAllowListEntry(entry);
  ASSERT_TRUE(built.allowList().has_value());
  ASSERT_EQ(built.allowList()->size(), added.allowList()->size());
  EXPECT_EQ(built.allowList()->size(), 4u);  // tel, https, http + https
  for (std::size_t i = 0; i < built.allowList()->size(); ++i) {
    EXPECT_EQ((*built.allowList())[i].schemeRegex(), (*added.allowList())[i].schemeRegex());
    EXPECT_EQ((*built.allowList())[i].hostRegex(), (*added.allowList())[i].hostRegex());
  }
  EXPECT_EQ(built.permittedSchemes(), added.permittedSchemes());
}

}  // namespace
}  // namespace halvane
