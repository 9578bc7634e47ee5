// Named stopwatches and the URL helpers the host and the engine build their
// URLs with.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "BridgeTestSupport.h"
#include "HLVTimer.h"
#include "HLVURL.h"

namespace halvane {
namespace {

using testing::LogCapture;

// --- HLVTimer ---------------------------------------------------------------------------------

TEST(HLVTimer, NamesAreCaseInsensitiveAndLoggedAsFirstGiven) {
  // The stopwatches are shared by the whole process, so names left by an earlier test would change
  // the lines logged here.
  HLVTimer::clearAll();
  LogCapture log;
  HLVTimer::start("A");
  HLVTimer::start("a");
  // Gives the measured time a known lower bound, checked below as at least 2.0 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  HLVTimer::stop("a");
  HLVTimer::stop("a");
  HLVTimer::stop("Never");
  const auto lines = log.lines();
  // One line each for the second start, the first stop, the repeated stop and the stop of an
  // unknown name. The first start logs nothing.
  ASSERT_EQ(lines.size(), 4u);
  // Complaints quote the name as this call gave it, "a", while the elapsed time below is logged
  // under "A", the name of the start that counted.
  EXPECT_EQ(lines[0], "Timer called 'a' already exists.");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[1], match, std::regex(R"(\[HLVTimer\]\[A\] ([0-9]+\.[0-9]{6})ms)"))) << lines[1];
  EXPECT_GE(std::stod(match[1].str()), 2.0);
  EXPECT_EQ(lines[2], "Timer called 'a' does not exist.");
  EXPECT_EQ(lines[3], "Timer called 'Never' does not exist.");
}

TEST(HLVTimer, ANameCanBeReusedAfterStopAndClearAllIsSilent) {
  HLVTimer::clearAll();
  LogCapture log;
  HLVTimer::start("Reuse");
  HLVTimer::stop("Reuse");
  // If stop left the name behind, this start would log "already exists" and the line count below
  // would be 2.
  HLVTimer::start("REUSE");
  EXPECT_TRUE(HLVTimer::sharedInstance().contains("reuse"));
  HLVTimer::clearAll();
  EXPECT_FALSE(HLVTimer::sharedInstance().contains("reuse"));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 is a starts-with test; the elapsed time after the prefix varies from run
  // to run.
  EXPECT_EQ(lines[0].rfind("[HLVTimer][Reuse] ", 0), 0u) << lines[0];
}

// --- URL helpers ----------------------------------------------------------------------------

TEST(HLVURL, ResolvesReferencesAgainstABase) {
  struct Case {
    std::string base, reference;
    std::optional<std::string> expected;
  };
  // A "?" reference keeps the base's path and drops its query and fragment; a "#" reference keeps
  // the query too. "../c.html" against /a/b.html first loses b.html, then a, which leaves /c.html.
  // A base without a scheme gives no result.
  const std::vector<Case> cases = {
      {"file:///app/www/index.html", "?a=1", "file:///app/www/index.html?a=1"},
      {"file:///app/www/index.html?x=0#y", "?a=1", "file:///app/www/index.html?a=1"},
      {"file:///app/www/index.html?x=0", "#b", "file:///app/www/index.html?x=0#b"},
      {"file:///app/www/index.html", "?x=1#top", "file:///app/www/index.html?x=1#top"},
      {"app://localhost/index.html", "?error=a%20b:'c'", "app://localhost/index.html?error=a%20b:'c'"},
      {"app://localhost/a/b.html", "../c.html", "app://localhost/c.html"},
      {"app://localhost/a/b.html", "/d", "app://localhost/d"},
      {"https://example.com/p?q=1", "https://other.example/", "https://other.example/"},
      {"not a url", "?a=1", std::nullopt},
      {"index.html", "?a=1", std::nullopt},  // no scheme
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " + " + c.reference);
    EXPECT_EQ(resolveURL(c.base, c.reference), c.expected);
  }
}

TEST(HLVURL, FileURLsAndBack) {
  struct Case {
    std::string path, url;
  };
  // The path is encoded byte by byte: "ü" is C3 BC in UTF-8 and becomes %C3%BC. "?", "#" and "%"
  // must be escaped, or the URL would end its path early or be decoded wrongly on the way back.
  const std::vector<Case> cases = {
      {"/app/www/index.html", "file:///app/www/index.html"},
      {"/tmp/my app/start page.html", "file:///tmp/my%20app/start%20page.html"},
      {"/tmp/ü?#%.html", "file:///tmp/%C3%BC%3F%23%25.html"},
      {"/", "file:///"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fileURLFromPath(c.path), c.url);
    EXPECT_EQ(pathFromFileURL(c.url), std::filesystem::path(c.path));
  }
  // An empty host and localhost both mean this machine; another host has no local path, and
  // neither has another scheme or a bare path.
  EXPECT_EQ(pathFromFileURL("file://localhost/a/b"), std::filesystem::path("/a/b"));
  EXPECT_EQ(pathFromFileURL("file://server/a/b"), std::nullopt);
  EXPECT_EQ(pathFromFileURL("https://example.com/a"), std::nullopt);
  EXPECT_EQ(pathFromFileURL("/no/scheme"), std::nullopt);
}

TEST(HLVURL, PercentEncodingPerComponent) {
  struct Case {
    std::string text;
    HLVURLComponent component;
    std::string expected;
  };
  // The same text under three components: "?" is escaped in a path, where it would start the
  // query, but kept in a query or fragment. "#" and "%" are escaped in these cases whatever the
  // component.
  const std::vector<Case> cases = {
      {"a b?c#d/e'f:g@h", HLVURLComponent::Path, "a%20b%3Fc%23d/e'f:g@h"},
      {"a b?c#d/e'f:g@h", HLVURLComponent::Query, "a%20b?c%23d/e'f:g@h"},
      {"a b?c#d/e'f:g@h", HLVURLComponent::Fragment, "a%20b?c%23d/e'f:g@h"},
      {"100% \"x\" <y> [z] {w} |\\^`", HLVURLComponent::Query,
       "100%25%20%22x%22%20%3Cy%3E%20%5Bz%5D%20%7Bw%7D%20%7C%5C%5E%60"},
      {"ü\n", HLVURLComponent::Path, "%C3%BC%0A"},
      {"-._~!$&()*+,;=", HLVURLComponent::Path, "-._~!$&()*+,;="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(percentEncode(c.text, c.component), c.expected);
    // Decoding needs no component, since it turns back the escapes it finds wherever they stand.
    EXPECT_EQ(percentDecode(c.expected), c.text);
  }
  EXPECT_EQ(percentDecode("%zz%4"), "%zz%4");  // not escapes: kept
}

TEST(HLVURL, ParsesParts) {
  auto parts = parseURL("app://localhost:8080/a%20b/c.html?x=1#top");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->scheme, "app");
  EXPECT_EQ(parts->host, "localhost");
  EXPECT_EQ(parts->port, 8080);
  EXPECT_EQ(parts->path, "/a%20b/c.html");
  EXPECT_EQ(parts->query, "x=1");
  EXPECT_EQ(parts->fragment, "top");
  auto bare = parseURL("app://localhost");
  ASSERT_TRUE(bare);
  // The missing path is reported as empty and not filled in as "/".
  EXPECT_EQ(bare->path, "");
  // A missing query and an empty one are kept apart: no "?" gives nullopt, a bare "?" gives an
  // empty string.
  EXPECT_EQ(bare->query, std::nullopt);
  auto emptyQuery = parseURL("app://localhost/?");
  ASSERT_TRUE(emptyQuery);
  EXPECT_EQ(emptyQuery->path, "/");
  EXPECT_EQ(emptyQuery->query, "");
  EXPECT_FALSE(parseURL("relative/path"));
}

TEST(HLVURL, PathExtension) {
  struct Case {
    std::string path, extension;
  };
  // The extension keeps its case and is taken from the last path segment, after its last dot. A
  // dot that begins the name or belongs to a folder does not count, so "/.hidden" and
  // "/dir.d/file" have none.
  const std::vector<Case> cases = {
      {"/css/site.css", "css"}, {"/video/clip.MP4", "MP4"}, {"/archive.tar.gz", "gz"}, {"/route", ""},
      {"/", ""},                {"", ""},                   {"/.hidden", ""},         {"/dir.d/file", ""},
      {"/trailing.", ""},       {"name.js", "js"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pathExtension(c.path), c.extension);
  }
}

}  // namespace
}  // namespace halvane
