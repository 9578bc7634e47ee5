// Which paths the app may reach: its sandbox (writable) and its bundle
// (read-only), judged after links, "." and ".." are resolved.
#include <gtest/gtest.h>

#include "Platform/PathConfinement.h"
#include "HLVURL.h"

#include <fstream>
#include <stdlib.h>

namespace halvane {
namespace {

namespace fs = std::filesystem;
using Access = PathConfinement::Access;

// The tree is built on the real disk because links can only be resolved against files that exist.
// A new fixture, and so a new tree, is made for each test, which lets a test use the roots without
// regard to the others.
class PathConfinementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp needs the six trailing X characters and writes the chosen name back into the same
    // buffer, so the pattern must be a mutable string and top_ is taken from it only after the
    // call.
    std::string pattern = (fs::temp_directory_path() / "confine-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    top_ = pattern;
    fs::create_directories(top_ / "home" / "Documents");
    fs::create_directories(top_ / "bundle" / "www");
    fs::create_directories(top_ / "elsewhere");
    fs::create_directories(top_ / "homework");  // shares a prefix with "home"
    std::ofstream(top_ / "home" / "Documents" / "note.txt") << "n";
    std::ofstream(top_ / "bundle" / "config.xml") << "<widget/>";
    std::ofstream(top_ / "elsewhere" / "secret.txt") << "s";
    // The three links cover both directions: "out" and "secret-link" sit in the writable root but
    // lead to elsewhere, while "in" sits outside and leads back to home/Documents.
    fs::create_directory_symlink(top_ / "elsewhere", top_ / "home" / "Documents" / "out");
    fs::create_symlink(top_ / "elsewhere" / "secret.txt", top_ / "home" / "secret-link");
    fs::create_directory_symlink(top_ / "home" / "Documents", top_ / "elsewhere" / "in");
    confinement_.addWritableRoot(top_ / "home");
    confinement_.addReadOnlyRoot(top_ / "bundle");
  }
  // remove_all deletes a link itself and does not follow it, so the links between these folders
  // cannot disturb the cleanup.
  void TearDown() override { fs::remove_all(top_); }

  fs::path top_;
  PathConfinement confinement_;
};

TEST_F(PathConfinementTest, JudgesResolvedPaths) {
  struct Case {
    std::string path;
    Access access;
    // False passes the path on as written, which is how the absolute, empty and relative rows
    // reach access().
    bool belowTop = true;  // taken below the temporary folder
  };
  // In "home/Documents/missing/../../../elsewhere" the three ".." undo missing, Documents and
  // home, which leaves elsewhere, although missing does not exist. "%2E%2E%2F%2E%2E" becomes
  // "../.." and so climbs from home/Documents to the top, where bundle is read-only.
  const std::vector<Case> cases = {
      {"home", Access::Writable},
      {"home/Documents/note.txt", Access::Writable},
      {"home/Documents/not-yet.txt", Access::Writable},       // a new file in a real folder
      {"home/Documents/new/deeper/file.txt", Access::Writable},  // below folders still to be made
      {"home/./Documents/../Documents/note.txt", Access::Writable},
      {"home/../elsewhere/secret.txt", Access::Outside},
      {"home/Documents/../../elsewhere/secret.txt", Access::Outside},
      {"home/Documents/missing/../../../elsewhere", Access::Outside},
      {percentDecode("home/%2e%2e/elsewhere/secret.txt"), Access::Outside},
      {percentDecode("home/Documents/%2E%2E%2F%2E%2E/bundle/config.xml"), Access::ReadOnly},
      {"home/Documents/out/secret.txt", Access::Outside},  // a link inside pointing out
      {"home/Documents/out/new.txt", Access::Outside},
      {"home/secret-link", Access::Outside},
      {"elsewhere/in/note.txt", Access::Writable},  // a link outside pointing in
      {"homework", Access::Outside},
      {"bundle/config.xml", Access::ReadOnly},
      {"bundle/www/new.js", Access::ReadOnly},
      {"bundle/../home/Documents/note.txt", Access::Writable},
      {"/", Access::Outside, false},
      {"/etc/passwd", Access::Outside, false},
      {"", Access::Outside, false},
      {"home/Documents/note.txt", Access::Outside, false},  // relative: never judged

  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const fs::path path = c.belowTop ? fs::path(top_.string() + "/" + c.path) : fs::path(c.path);
    EXPECT_EQ(confinement_.access(path), c.access);
    // The two questions must agree with access(): Writable allows both, ReadOnly allows reading
    // alone, Outside allows neither.
    EXPECT_EQ(confinement_.mayRead(path), c.access != Access::Outside);
    EXPECT_EQ(confinement_.mayWrite(path), c.access == Access::Writable);
  }
}

TEST_F(PathConfinementTest, TheDeepestRootDecidesAndNoRootsReachNothing) {
  PathConfinement nested;
  nested.addWritableRoot(top_);
  // The bundle now lies in both roots. The deeper one must win, or the wider writable root would
  // open the bundle for writing.
  nested.addReadOnlyRoot(top_ / "bundle");
  EXPECT_EQ(nested.access(top_ / "bundle" / "config.xml"), Access::ReadOnly);
  EXPECT_EQ(nested.access(top_ / "elsewhere" / "secret.txt"), Access::Writable);

  // Without roots the answer is Outside even for a folder that exists, so a confinement nobody has
  // set up denies access.
  PathConfinement none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.access(top_ / "home"), Access::Outside);
  // A relative root is dropped without an exception, and empty() is how a caller can tell that
  // nothing was added.
  none.addWritableRoot("relative/root");  // never a root
  EXPECT_TRUE(none.empty());
}

// The one lexical check every "is this file in that folder" question uses.
TEST(PathInside, WholeComponentsOnlyAndTrailingSeparatorsCountForNothing) {
  // The two answers differ only in the rows where path and folder name the same place, with or
  // without a trailing separator.
  struct Case {
    const char* path;
    const char* folder;
    bool inside;          // the folder itself counting
    bool strictlyInside;  // the folder itself not counting
  } cases[] = {
      {"/a/b/c", "/a/b", true, true},
      {"/a/b", "/a/b", true, false},
      {"/a/b/", "/a/b", true, false},
      {"/a/b", "/a/b/", true, false},
      {"/a/b/c", "/a/b/", true, true},
      {"/a/bc", "/a/b", false, false},
      {"/a", "/a/b", false, false},
      {"/x/b/c", "/a/b", false, false},
      {"/anything", "/", true, true},
      {"a/b", "a", true, true},
      {"/a/b", "", false, false},
  };
  // "/a/bc" starts with the text "/a/b", yet its second component is "bc", not "b", so it is not
  // inside. An empty folder contains nothing, while "/" contains any absolute path below it.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + c.folder);
    EXPECT_EQ(isPathInside(c.path, c.folder), c.inside);
    EXPECT_EQ(isPathInside(c.path, c.folder, false), c.strictlyInside);
  }
}

}  // namespace
}  // namespace halvane
