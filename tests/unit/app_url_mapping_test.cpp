// The app's files over its custom scheme: the start page split and the
// file URL → scheme URL mapping, without a host.
#include "HLVAppURLMapping.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

TEST(HLVStartPage, SplitsThePathItNamesFromItsQueryAndFragment) {
  struct Case {
    std::string page, path, suffix;
  } cases[] = {
      {"index.html", "index.html", ""},
      {"index.html?x=1#top", "index.html", "?x=1#top"},
      {"sub/a%20b.html#f", "sub/a b.html", "#f"},
      {"#only", "", "#only"},
      {"q.html?a=%2F", "q.html", "?a=%2F"},  // the query stays as written
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const auto start = HLVStartPage::parse(c.page);
    EXPECT_EQ(start.path, c.path);
    EXPECT_EQ(start.suffix, c.suffix);
  }
}

TEST(HLVAppURLMapping, FileURLsMapToTheSchemeURLsThatServeThem) {
  struct Case {
    std::string startPage, fileURL;
    std::optional<std::string> expected;
  } cases[] = {
      {"index.html", "file:///app/www/index.html", "app://localhost/index.html"},
      {"index.html", "file:///app/www/index.html?x=1#top", "app://localhost/index.html?x=1#top"},
      // The start page keeps its own query and fragment unless the URL has others.
      {"index.html?x=1#top", "file:///app/www/index.html", "app://localhost/index.html?x=1#top"},
      {"index.html?x=1#top", "file:///app/www/index.html?y=2", "app://localhost/index.html?y=2"},
      {"start%20page.html", "file:///app/www/start%20page.html", "app://localhost/start%20page.html"},
      // Other files of the web folder at their place, names encoded once.
      {"index.html", "file:///app/www/sub/a%20b.html#f", "app://localhost/sub/a%20b.html#f"},
      {"index.html", "file:///app/www/sub/../css/site.css", "app://localhost/css/site.css"},
      // Anything else of the device through the device-file prefix.
      {"index.html", "file:///app/outside.html?q=1", "app://localhost/_app_file_/app/outside.html?q=1"},
      {"index.html", "file:///app/www/../Documents/x.png", "app://localhost/_app_file_/app/www/../Documents/x.png"},
      {"index.html", "file:///app/www2/x.html", "app://localhost/_app_file_/app/www2/x.html"},
      // Not a file URL.
      {"index.html", "https://example.com/a", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.startPage + " " + c.fileURL);
    HLVAppURLMapping mapping{"app://localhost", "/app/www", c.startPage};
    EXPECT_EQ(mapping.schemeURLForFileURL(c.fileURL), c.expected);
  }
}

}  // namespace
}  // namespace halvane
