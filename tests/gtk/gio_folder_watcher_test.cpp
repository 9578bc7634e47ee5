// The folder watcher behind `halvane run --watch`, on real files: writes,
// new folders and what is saved in them, renames and removals are reported
// relative to the root; a removed folder stops being watched.
#include "GtkTestSupport.h"
#include "Platform/gtk/GioFolderWatcher.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

namespace fs = std::filesystem;
using halvane::gtk::GioFolderWatcher;
using halvane::gtk::testing::spinUntil;

TEST(GioFolderWatcher, ReportsSavesAnywhereInTheTreeRelativeToTheRoot) {
  halvane::testing::TempDir dir("halvane-watch");
  const fs::path root = dir.path();
  fs::create_directories(root / "www" / "js");
  std::ofstream(root / "www" / "js" / "app.js") << "1";
  std::set<std::string> seen;
  GioFolderWatcher watcher(root, [&](const fs::path& relative) { seen.insert(relative.string()); });
  EXPECT_EQ(watcher.folderCount(), 3u);
  auto saw = [&](const std::string& path) { return spinUntil([&] { return seen.count(path) > 0; }, 5000); };

  std::ofstream(root / "www" / "js" / "app.js") << "2";
  EXPECT_TRUE(saw("www/js/app.js"));
  std::ofstream(root / "config.xml") << "<widget/>";
  EXPECT_TRUE(saw("config.xml"));

  // A folder made after the start is watched too.
  fs::create_directories(root / "www" / "css");
  EXPECT_TRUE(saw("www/css"));
  EXPECT_TRUE(spinUntil([&] { return watcher.folderCount() == 4u; }, 5000));
  std::ofstream(root / "www" / "css" / "site.css") << "a{}";
  EXPECT_TRUE(saw("www/css/site.css"));

  // An editor's save by rename: the new name is reported.
  std::ofstream(root / "www" / "index.html.tmp") << "<p>";
  fs::rename(root / "www" / "index.html.tmp", root / "www" / "index.html");
  EXPECT_TRUE(saw("www/index.html"));

  fs::remove_all(root / "www" / "css");
  EXPECT_TRUE(saw("www/css"));
  EXPECT_TRUE(spinUntil([&] { return watcher.folderCount() == 3u; }, 5000)) << watcher.folderCount();
  EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](const std::string& p) { return p.starts_with("/"); }));
}
