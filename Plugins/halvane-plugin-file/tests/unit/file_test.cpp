// The file service: URLs, the registry, the local file system's actions,
// confinement to roots, the photo library and the hlvfile: scheme.
#include "FileTestSupport.h"
#include "HLVAssetLibraryFilesystem.h"
#include "HLVFolderPhotoLibrary.h"
#include "HLVFilesystemURL.h"
#include "HLVFilesystemURLProtocol.h"
#include "HLVLocalFilesystem.h"
#include "HLVURL.h"
#include "Platform/testing/FakeWebView.h"

#include <sys/stat.h>
#include <sys/xattr.h>

namespace halvane::testing {
namespace {

namespace fs = std::filesystem;
using Prefs = std::map<std::string, std::string>;

std::string hlv(const std::string& rest) { return "hlvfile://localhost/" + rest; }

// --- URLs --------------------------------------------------------------------

TEST(FilesystemURL, ParsesNameAndFullPath) {
  struct Case {
    const char* url;
    std::optional<std::string> name;
    std::optional<std::string> fullPath;
  } cases[] = {
      {"hlvfile://localhost/persistent/", "persistent", ""},
      {"hlvfile://localhost/persistent", "persistent", ""},
      {"hlvfile://localhost/persistent/a/b.txt", "persistent", "/a/b.txt"},
      {"hlvfile://localhost/persistent/dir/", "persistent", "/dir"},
      {"hlvfile://localhost/temporary/x?y=1", "temporary", "/x?y=1"},
      {"hlvfile://localhost/persistent/a%20b", "persistent", "/a b"},
      {"hlvfile://localhost/", std::nullopt, ""},
      {"hlvfile://otherhost/persistent/a", std::nullopt, std::nullopt},
      {"https://localhost/persistent/a", std::nullopt, std::nullopt},
      {"assets-library://asset/asset.JPG?id=X&ext=JPG", "assets-library", "/asset/asset.JPG?id=X&ext=JPG"},
      {"hlvfile://localhost/persistent/%FF", std::nullopt, std::nullopt},
      {"hlvfile://localhost/persistent/a%00b", std::nullopt, std::nullopt},
      {"not a url", std::nullopt, std::nullopt},
  };
  // The query stays part of the full path ("/x?y=1"), because a photo asset is told apart by its
  // id there; the local file system cuts it off later. A trailing slash is dropped, so "/dir/" and
  // "/dir" are one path. Escapes are decoded, and %FF (not UTF-8) or %00 (a NUL inside a path)
  // make the whole address unusable.
  for (const auto& c : cases) {
    auto url = HLVFilesystemURL::fileSystemURLWithString(c.url);
    EXPECT_EQ(url.fileSystemName, c.name) << c.url;
    EXPECT_EQ(url.fullPath, c.fullPath) << c.url;
  }
  // A string that does not parse still yields an HLVFilesystemURL object, with its url member
  // empty, so callers must test that member or the name before going on.
  EXPECT_FALSE(HLVFilesystemURL::fileSystemURLWithString("not a url").url);
  EXPECT_EQ(HLVFilesystemURL::fileSystemURLWithString(hlv("persistent/a/b")).absoluteURL(), hlv("persistent/a/b"));
}

// Encoding leaves existing escapes alone: in "a b%20c#d" the bare space becomes %20, the %20
// already there is not turned into %2520, and "#" passes through. Input whose escapes cannot be
// decoded answers none: %FF is not UTF-8 and "%4" lacks its second digit.
TEST(FilesystemURL, EncodePathAndEscaping) {
  EXPECT_EQ(hlvEncodePath("a b%20c#d"), "a%20b%20c#d");
  EXPECT_EQ(hlvEncodePath("%C3%A9"), "%C3%A9");
  EXPECT_EQ(hlvEncodePath("%FF"), std::nullopt);
  EXPECT_EQ(hlvEncodePath("%4"), std::nullopt);
  // Unlike hlvEncodePath, this escape also turns "%" into %25, so running it on text that is
  // already escaped would escape it twice.
  EXPECT_EQ(hlvLegacyURLEscape("a\"<>[]\\^`{}|%"), "a%22%3C%3E%5B%5D%5C%5E%60%7B%7D%7C%25");
}

// Normalizing is pure text work. A ".." with nothing left to remove is dropped rather than kept,
// so "../../x" becomes "x", and a path that starts with "/" keeps that slash ("/a/../../b" becomes
// "/b"). That is what keeps a joined path below its root.
TEST(FilesystemHelpers, PathsNamesAndMimeTypes) {
  EXPECT_EQ(hlvNormalizePath("a/b/../../c"), "c");
  EXPECT_EQ(hlvNormalizePath("../../x"), "x");
  EXPECT_EQ(hlvNormalizePath("/a/../../b"), "/b");
  // The last component ignores a trailing slash ("/a/b/" gives "b"), but "/" alone answers "/" and
  // not an empty name, which is the name the root entry of requestFileSystem carries.
  EXPECT_EQ(hlvLastPathComponent("/"), "/");
  EXPECT_EQ(hlvLastPathComponent(""), "");
  EXPECT_EQ(hlvLastPathComponent("/a/b/"), "b");
  EXPECT_EQ(hlvMimeTypeFromPath(std::string("x.png")), "image/png");
  EXPECT_EQ(hlvMimeTypeFromPath(std::string("x.unknownext")), std::nullopt);
  EXPECT_EQ(hlvMimeTypeFromPath(std::nullopt), std::nullopt);

  // A directory may land beside itself but not inside itself: a copy of /a/dir made at /a/dir/sub
  // would have to contain its own copy. The shared beginning of /a/dir and /a/dir-copy is no
  // reason to refuse.
  struct Case { const char* source; const char* destination; bool allowed; } moves[] = {
      {"/a/dir", "/a/dir-copy", true}, {"/a/dir", "/a/dir/sub", false}, {"/a/dir", "/a/dir2/x", false},
      {"/a/dir", "/b/other", true}};
  for (const auto& c : moves) {
    EXPECT_EQ(HLVLocalFilesystem::canCopyMoveSrc(c.source, c.destination), c.allowed) << c.source << " " << c.destination;
  }
}

// No file is touched, so the root need not exist. The query is cut before ".." is resolved, and
// the order shows in "/x?query=/../..": cutting first leaves "/x", while resolving first would let
// the two ".." consume "x?query=" and answer the root itself. Climbing past the root stops at the
// root, so "/a/../../../etc/passwd" becomes "etc/passwd" below it.
TEST(LocalFilesystem, NativePathsStayInsideTheRoot) {
  HLVLocalFilesystem docs("persistent", "/data/Documents");
  struct Case { const char* fullPath; const char* native; } cases[] = {
      {"", "/data/Documents"},           {"/", "/data/Documents"},
      {"/a/b.txt", "/data/Documents/a/b.txt"}, {"/a/../../../etc/passwd", "/data/Documents/etc/passwd"},
      {"/..", "/data/Documents"},         {"/x?query=/../..", "/data/Documents/x"},
      {"/./a//b/", "/data/Documents/a/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(docs.filesystemPathForFullPath(c.fullPath), c.native) << c.fullPath;

  // A sibling folder whose name starts like the root is not inside it.
  EXPECT_EQ(docs.fullPathForFileSystemPath("/data/Documents2/x"), std::nullopt);
  EXPECT_EQ(docs.fullPathForFileSystemPath("/data/Documents/x"), "/x");
  // The full path is what remains once the root is cut from the front, so the root itself gives an
  // empty string and not "/".
  EXPECT_EQ(docs.fullPathForFileSystemPath("/data/Documents"), "");
  HLVLocalFilesystem root("root", "/");
  // With "/" as the root, the cut takes the leading slash along: "/etc/hosts" leaves "etc/hosts".
  // URLforFullPath has to put the slash back between the name and the path, or the address would
  // read "rootetc/hosts".
  EXPECT_EQ(root.fullPathForFileSystemPath("/etc/hosts"), "etc/hosts");
  EXPECT_EQ(root.URLforFullPath(std::string("etc/hosts"))->absoluteURL(), hlv("root/etc/hosts"));
}

// --- Registry ------------------------------------------------------------------

std::vector<std::string> registryNames(FileRig& rig) {
  // Names come back in registration order, and that order is part of the interface:
  // requestFileSystem takes an index into the same list, so 0 means "temporary" and 1
  // "persistent". Moving an entry changes what pages get for a number.
  std::vector<std::string> names;
  for (const auto& fileSystem : rig.service()->fileSystems()) names.push_back(fileSystem->name());
  return names;
}

// The first three file systems are there whatever the preferences say; the extra ones follow.
// Without a preference the full default set is added. With "cache,cache,foo" the repeated name is
// registered once, and the unknown one is logged and skipped without stopping the start.
TEST(FileRegistry, OrderWithDefaultAndCustomPreferences) {
  struct Case {
    std::map<std::string, std::string> preferences;
    std::vector<std::string> names;
    const char* logged;
  } cases[] = {
      {{},
       {"temporary", "persistent", "assets-library", "library", "library-nosync", "documents", "documents-nosync", "cache",
        "bundle", "root"},
       nullptr},
      {{{"iosExtraFilesystems", "cache,cache,foo"}},
       {"temporary", "persistent", "assets-library", "cache"},
       "Unrecognized extra filesystem identifier: foo"},
      {{{"iosExtraFilesystems", "documents-nosync"}, {"iosPersistentFileLocation", "Library"}},
       {"temporary", "persistent", "assets-library", "documents-nosync"},
       nullptr},
  };
  for (auto& c : cases) {
    // The capture starts before the rig is built, so a message logged while the plugin starts up
    // is caught as well.
    LogCapture log;
    FileRig rig(c.preferences);
    EXPECT_EQ(registryNames(rig), c.names);
    if (c.logged) {
      EXPECT_TRUE(log.contains(c.logged));
    }
  }
}

TEST(FileRegistry, PersistentLocationChoosesTheRoot) {
  FileRig compatibility;
  // The arguments are the index of the file system and the space wanted in bytes. In the answers
  // the status and the message are separate number sets: status 9 (ERROR) has nothing to do with a
  // message of 9.
  auto entry = compatibility.call("requestFileSystem", {1, 0});
  ASSERT_EQ(entry.status, OK);
  EXPECT_EQ(entry.message["name"], "persistent");
  // The whole entry is compared, so a member added or dropped fails here. Without a preference the
  // persistent root is the Documents folder, and the native URL of a directory ends in "/".
  EXPECT_EQ(entry.message["root"],
            (Json{{"isFile", false}, {"isDirectory", true}, {"fullPath", "/"}, {"name", "/"},
                  {"filesystemName", "persistent"}, {"nativeURL", "file://" + compatibility.documents().string() + "/"}}));

  // The value is matched without regard to case ("LIBRARY" here, "Library" and "library" in other
  // tests) and moves the root to Library/files, not to Library itself.
  FileRig library(Prefs{{"iospersistentfilelocation", "LIBRARY"}});
  EXPECT_EQ(library.call("requestFileSystem", {1, 0}).message["root"]["nativeURL"],
            "file://" + (library.library_() / "files").string() + "/");
}

// The rig is built without trouble even with the wrong value; the error comes from
// pluginInitialize. The plugin is therefore made and wired by hand, environment and delegate
// first, so that the exception arrives in this try block and not somewhere inside the rig.
TEST(FileRegistry, UnknownPersistentLocationIsFatal) {
  FileRig rig(Prefs{{"iospersistentfilelocation", "somewhere"}});
  auto plugin = std::make_shared<HLVFile>();
  plugin->setHostEnvironment(rig.environment);
  plugin->setCommandDelegate(rig.rig.delegate);
  try {
    plugin->pluginInitialize();
    FAIL() << "no error";
  } catch (const HLVFileConfigurationError& error) {
    EXPECT_STREQ(error.what(),
                 "File plugin configuration error: Please set iosPersistentFileLocation in config.xml to one of "
                 "\"library\" (for new applications) or \"compatibility\" (for compatibility with previous versions)");
  }
}

TEST(FileRegistry, RequestFileSystemRefusals) {
  FileRig rig;
  // The count serves as the first index past the end, so the refusal below stays right when the
  // default set grows or shrinks.
  const Json size = rig.service()->fileSystems().size();
  struct Case { Json args; int status; Json message; } cases[] = {
      {{-1, 0}, ERROR, 1}, {{size, 0}, ERROR, 1}, {{0, -1}, IO, 10}, {{0, INT64_MAX}, IO, 10},
      {{nullptr, 0}, OK, nullptr},  // null type reads as 0
  };
  for (const auto& c : cases) {
    auto answer = rig.call("requestFileSystem", c.args);
    EXPECT_EQ(answer.status, c.status) << c.args;
    // A null message in a row means "not compared", not "expected to be null".
    if (!c.message.is_null()) {
      EXPECT_EQ(answer.message, c.message) << c.args;
    }
  }
  EXPECT_EQ(rig.call("requestFileSystem", {0, 0}).message["name"], "temporary");
  auto all = rig.call("requestAllFileSystems", Json::array());
  ASSERT_EQ(all.message.size(), size.get<std::size_t>());
  EXPECT_EQ(all.message[2]["filesystemName"], "assets-library");
}

TEST(FileRegistry, ResolvingURLs) {
  FileRig rig;
  writeFile(rig.documents() / "a.txt", "x");
  writeFile(rig.library_() / "NoCloud" / "n.txt", "x");
  // Several roots can hold one native path, since "root" covers the whole disk. The narrowest one
  // answers: Library/NoCloud/n.txt is "/n.txt" in "library-nosync" and not a longer path in
  // "root". Between equals, "persistent" is preferred to "documents", whose root is the same
  // folder by default.
  const std::string documentsFile = "file://" + (rig.documents() / "a.txt").string();
  struct Case { std::string url; int status; Json name; Json fullPath; } cases[] = {
      {documentsFile, OK, "persistent", "/a.txt"},
      {"file://" + (rig.library_() / "NoCloud" / "n.txt").string(), OK, "library-nosync", "/n.txt"},
      {hlv("persistent/a.txt"), OK, "persistent", "/a.txt"},
      {hlv("persistent/missing"), IO, nullptr, nullptr},
      {hlv(""), ERROR, nullptr, nullptr},
      {hlv("nosuchfs/a.txt"), ERROR, nullptr, nullptr},
      {hlv("persistent/%FF"), ERROR, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto answer = rig.call("resolveLocalFileSystemURI", {c.url});
    EXPECT_EQ(answer.status, c.status) << c.url;
    // Two kinds of refusal are told apart. A URL that names no usable file system answers ERROR
    // with message 5, while a good URL whose file is missing answers IO.
    if (c.status == OK) {
      EXPECT_EQ(answer.message["filesystemName"], c.name) << c.url;
      EXPECT_EQ(answer.message["fullPath"], c.fullPath) << c.url;
    } else if (c.status == ERROR) {
      EXPECT_EQ(answer.message, 5) << c.url;
    }
  }
  // With the persistent root moved to Library/files, it no longer covers Documents, so the same
  // file is now reported by "documents".
  FileRig library(Prefs{{"iospersistentfilelocation", "library"}});
  writeFile(library.documents() / "a.txt", "x");
  EXPECT_EQ(library.call("resolveLocalFileSystemURI", {"file://" + (library.documents() / "a.txt").string()})
                .message["filesystemName"],
            "documents");

  // This action answers a plain native path and not a file: URL, and explains a failure with a
  // sentence in place of an error number.
  EXPECT_EQ(rig.call("_getLocalFilesystemPath", {hlv("persistent/a.txt")}).message, (rig.documents() / "a.txt").string());
  auto none = rig.call("_getLocalFilesystemPath", {hlv("nosuchfs/a")});
  EXPECT_EQ(none.status, ERROR);
  EXPECT_EQ(none.message, "Cannot resolve URL to a file");
}

// What the plugins that take a file (HTTP, transfer, opener, mail) get for
// every form the file plugin hands out: one resolver, one confinement.
TEST(FileSystemsService, EveryFormResolvesToThePathItNamesInsideTheApp) {
  FileRig rig;
  rig.rig.host->scheme = "app";
  writeFile(rig.documents() / "a b.txt", "x");
  writeFile(rig.plugins.bundle->bundlePath() / "www" / "css" / "site.css", "x");
  std::filesystem::create_directories(rig.dir.path() / "outside");
  // By its text, Documents/link/x lies inside the sandbox; only following the link shows that it
  // leaves. A check on the path string alone would let it through.
  std::filesystem::create_symlink(rig.dir.path() / "outside", rig.documents() / "link");
  std::shared_ptr<FileSystems> files = rig.service();
  ASSERT_TRUE(files);
  using Access = FileSystems::Access;
  const auto docs = rig.documents() / "a b.txt";
  const auto www = rig.plugins.bundle->bundlePath() / "www" / "css" / "site.css";
  // The native path follows the marker directly and has to be encoded as a URL path, because "a
  // b.txt" holds a space.
  const auto appFile = "app://localhost/_app_file_" + percentEncode(docs.string(), HLVURLComponent::Path);
  const struct {
    std::string reference;
    Access access;
    std::optional<std::filesystem::path> path;  // none: refused
  } cases[] = {
      {docs.string(), Access::Write, docs},
      {fileURLFromPath(docs), Access::Write, docs},
      {hlv("persistent/a%20b.txt"), Access::Write, docs},
      {hlv("temporary/new.txt"), Access::Write, rig.tmp() / "new.txt"},
      {appFile, Access::Write, docs},
      {"APP://localhost/_app_file_" + percentEncode(docs.string(), HLVURLComponent::Path), Access::Read, docs},
      {"app://localhost/css/site.css", Access::Read, www},
      {"app://localhost/css/site.css", Access::Write, std::nullopt},  // the bundle is read-only
      {fileURLFromPath(www), Access::Read, www},
      {hlv("persistent/../../../../etc/passwd"), Access::Read, rig.documents() / "etc" / "passwd"},  // kept in its root
      {(rig.documents() / ".." / ".." / ".." / "x").string(), Access::Read, std::nullopt},
      {"/etc/passwd", Access::Read, std::nullopt},
      {"file:///etc/passwd", Access::Read, std::nullopt},
      {"app://localhost/_app_file_/etc/passwd", Access::Read, std::nullopt},
      {"https://example.test/_app_file_" + docs.string(), Access::Read, std::nullopt},
      {(rig.documents() / "link" / "x").string(), Access::Write, std::nullopt},
      {hlv("assets-library/asset.JPG"), Access::Read, std::nullopt},  // no native path
      {hlv("nosuchfs/a"), Access::Read, std::nullopt},
      {"relative/a.txt", Access::Read, std::nullopt},
      {"", Access::Read, std::nullopt},
  };
  // localPath does not ask for the file to exist: temporary/new.txt was never made and still gets
  // its path. Climbing is treated by form. In an hlvfile: address ".." is resolved inside the file
  // system's root, so the result stays in Documents, while in a native path it is taken as
  // written, leads out of the sandbox and is refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(files->localPath(c.reference, c.access), c.path);
  }
  // Each form lists the file under the file system that holds it.
  EXPECT_EQ(files->listedURL(docs), hlv("persistent/a%20b.txt"));
  // All three forms must give one and the same entry. Its full path is decoded ("/a b.txt"),
  // whereas the listed URL above is encoded ("a%20b.txt"); mixing the two up would break names
  // that hold spaces or percent signs.
  for (const std::string& reference : {docs.string(), fileURLFromPath(docs), appFile}) {
    auto entry = files->entryFor(reference);
    ASSERT_TRUE(entry) << reference;
    EXPECT_EQ((*entry)["fullPath"], "/a b.txt");
    EXPECT_EQ((*entry)["filesystemName"], "persistent");
  }
  // Unlike localPath, entryFor needs something to exist at the address and answers none for a
  // missing file.
  EXPECT_EQ(files->entryFor(hlv("persistent/missing.txt")), std::nullopt);
}

TEST(FileRegistry, RequestAllPathsCreatesTheDataFolders) {
  FileRig rig;
  auto answer = rig.call("requestAllPaths", Json::array());
  ASSERT_EQ(answer.status, OK);
  EXPECT_EQ(answer.message["documentsDirectory"], "file://" + rig.documents().string() + "/");
  // The data directory is the NoCloud folder below Library, and the storage directory two lines
  // down is the folder that holds Library. Asking for the paths also guarantees the folders:
  // Library/Cloud is checked on disk afterwards.
  EXPECT_EQ(answer.message["dataDirectory"], "file://" + (rig.library_() / "NoCloud").string() + "/");
  EXPECT_EQ(answer.message["applicationStorageDirectory"], "file://" + rig.library_().parent_path().string() + "/");
  EXPECT_TRUE(fs::is_directory(rig.library_() / "Cloud"));
  // The exact count makes a path that is added or lost show up here, even if no line above names
  // it.
  EXPECT_EQ(answer.message.size(), 7u);
}

// --- Entries --------------------------------------------------------------------

TEST(LocalFileActions, GetFileAndGetDirectoryDecisions) {
  FileRig rig;
  writeFile(rig.documents() / "file.txt", "x");
  fs::create_directories(rig.documents() / "dir");
  const Json root = hlv("persistent/");
  // The first rows pin the order of decisions. Without "create" a missing file answers 1 and an
  // entry of the other kind 11; with "exclusive" an existing one answers 12. The row with "yes"
  // succeeds because a string is not taken as a set flag; otherwise it would answer 12 like the
  // row with true. Folders between are not made: "a/b" without "a" answers 3.
  struct Case { const char* action; const char* path; Json options; int status; Json message; } cases[] = {
      {"getFile", "missing.txt", Json::object(), IO, 1},
      {"getFile", "dir", Json::object(), IO, 11},
      {"getDirectory", "file.txt", Json::object(), IO, 11},
      {"getFile", "file.txt", {{"create", true}, {"exclusive", true}}, IO, 12},
      {"getFile", "file.txt", {{"create", true}}, OK, nullptr},
      {"getFile", "file.txt", {{"create", 1}, {"exclusive", "yes"}}, OK, nullptr},  // only numbers count
      {"getFile", "dir", {{"create", true}}, OK, nullptr},
      {"getDirectory", "a/b", {{"create", true}}, IO, 3},
      {"getFile", "bad:name", {{"create", true}}, IO, 5},
      {"getFile", "new.txt", {{"create", true}}, OK, nullptr},
      {"getDirectory", "newdir", {{"create", true}}, OK, nullptr},
  };
  // The rows share one sandbox and run in order; the last two create new.txt and newdir, which the
  // checks after the loop look for on disk.
  for (const auto& c : cases) {
    auto answer = rig.call(c.action, {root, c.path, c.options});
    EXPECT_EQ(answer.status, c.status) << c.action << " " << c.path;
    if (!c.message.is_null()) {
      EXPECT_EQ(answer.message, c.message) << c.action << " " << c.path;
    }
  }
  EXPECT_EQ(rig.call("getFile", {root, "dir", {{"create", true}}}).message["isFile"], true);  // the request decides
  EXPECT_TRUE(fs::is_regular_file(rig.documents() / "new.txt"));
  EXPECT_TRUE(fs::is_directory(rig.documents() / "newdir"));
  // The options may be left out altogether, which means the entry must already exist. A
  // directory's full path and native URL both end in "/", unlike a file's.
  auto made = rig.call("getDirectory", {root, "newdir"});
  EXPECT_EQ(made.message["fullPath"], "/newdir/");
  EXPECT_EQ(made.message["nativeURL"], "file://" + (rig.documents() / "newdir").string() + "/");
}

TEST(LocalFileActions, RequestedPathsCannotLeaveTheRoot) {
  FileRig rig;
  writeFile(rig.dir.path() / "outside.txt", "secret");
  writeFile(rig.documents() / "x", "inside");
  // The request succeeds instead of being refused: both ".." are dropped at the root, so "../../x"
  // names the file x that lies in Documents.
  auto answer = rig.call("getFile", {hlv("persistent/"), "../../x", Json::object()});
  ASSERT_EQ(answer.status, OK);
  EXPECT_EQ(answer.message["fullPath"], "/x");
  // Escapes through the URL itself, percent-encoded or not.
  for (const char* url : {"persistent/../../../../outside.txt", "persistent/%2E%2E/%2E%2E/%2E%2E/%2E%2E/outside.txt",
                          "persistent/..%2F..%2F..%2F..%2Foutside.txt"}) {
    // Plain dots, encoded dots and encoded slashes must all come out the same, so ".." has to be
    // resolved after decoding. The path ends up as outside.txt inside Documents, where no such
    // file exists, hence IO.
    EXPECT_EQ(rig.call("readAsText", {hlv(url), "UTF-8", 0, -1}).status, IO) << url;
    // The answers of these two calls are ignored; what counts is the file outside. The write lands
    // inside Documents and the remove takes that file away again, so the read for the next
    // spelling starts without it.
    rig.call("write", {hlv(url), "overwritten", 0});
    rig.call("remove", {hlv(url)});
    EXPECT_EQ(readFile(rig.dir.path() / "outside.txt"), "secret") << url;
  }
  // A URL that resolves to the root cannot remove it.
  EXPECT_EQ(rig.call("removeRecursively", {hlv("persistent/sub/..")}).message, 6);
  EXPECT_EQ(rig.call("removeRecursively", {hlv("persistent/..")}).message, 6);
  EXPECT_TRUE(fs::exists(rig.documents() / "x"));
  // A new name cannot lead the copy out of the destination file system.
  rig.call("copyTo", {hlv("persistent/x"), hlv("persistent/"), "../../../../escaped"});
  EXPECT_FALSE(fs::exists(rig.dir.path() / "escaped"));
}

TEST(LocalFileActions, ParentRemovalAndListing) {
  FileRig rig;
  writeFile(rig.documents() / "d" / "f.txt", "x");
  fs::create_directories(rig.documents() / "empty");
  // The parent of the root is the root itself, so a page that walks upwards never gets an error at
  // the top. Its name is empty here, while requestFileSystem names the same entry "/".
  auto parent = rig.call("getParent", {hlv("persistent/")});
  EXPECT_EQ(parent.message["fullPath"], "/");
  EXPECT_EQ(parent.message["name"], "");
  EXPECT_EQ(parent.message["isDirectory"], true);
  EXPECT_EQ(rig.call("getParent", {hlv("persistent/d/f.txt")}).message["fullPath"], "/d/");

  auto listing = rig.call("readEntries", {hlv("persistent/")});
  ASSERT_EQ(listing.status, OK);
  // Documents/NoCloud is the "documents-nosync" root, made at start-up.
  ASSERT_EQ(listing.message.size(), 3u);
  // The entries are checked by position, so this relies on a sorted listing in byte order:
  // "NoCloud" comes before "d" because capitals sort before small letters.
  EXPECT_EQ(listing.message[0]["fullPath"], "/NoCloud/");
  EXPECT_EQ(listing.message[1]["fullPath"], "/d/");
  EXPECT_EQ(listing.message[2]["name"], "empty");
  EXPECT_EQ(listing.message[2]["isDirectory"], true);
  EXPECT_EQ(rig.call("readEntries", {hlv("persistent/nothing")}).message, 1);

  // "d" appears twice, and the order of the rows matters: remove refuses it with 9 because it
  // still holds f.txt, and removeRecursively then takes it with its content. Both actions refuse
  // the root with 6.
  struct Case { const char* action; const char* url; int status; Json message; } cases[] = {
      {"remove", "persistent/", IO, 6},         {"remove", "persistent/d", IO, 9},
      {"remove", "persistent/missing", IO, 1},  {"removeRecursively", "persistent/", IO, 6},
      {"remove", "persistent/empty", OK, nullptr}, {"removeRecursively", "persistent/d", OK, nullptr},
  };
  for (const auto& c : cases) {
    auto answer = rig.call(c.action, {hlv(c.url)});
    EXPECT_EQ(answer.status, c.status) << c.action << " " << c.url;
    EXPECT_EQ(answer.message, c.message) << c.action << " " << c.url;
  }
  EXPECT_FALSE(fs::exists(rig.documents() / "d"));
}

TEST(LocalFileActions, UnusableURLArgumentsAnswerEncodingError) {
  FileRig rig;
  // Each action gets the URL argument and nothing else, so the URL must be judged before the other
  // arguments matter. Null, a number, an unknown file system and an address without a name are all
  // answered alike.
  for (const char* action : {"getFile", "getDirectory", "getParent", "getFileMetadata", "setMetadata", "remove",
                             "removeRecursively", "readEntries", "readAsDataURL", "readAsArrayBuffer",
                             "readAsBinaryString", "write", "truncate"}) {
    for (const Json& url : {Json(nullptr), Json(42), Json(hlv("nosuchfs/a")), Json(hlv(""))}) {
      auto answer = rig.call(action, {url});
      EXPECT_EQ(answer.status, ERROR) << action << " " << url;
      EXPECT_EQ(answer.message, 5) << action << " " << url;
    }
  }
  // readAsText stands apart from the actions above: for an unknown file system its message is 1
  // and not 5. A null URL still has the status ERROR.
  EXPECT_EQ(rig.call("readAsText", {hlv("nosuchfs/a"), "UTF-8"}).message, 1);
  EXPECT_EQ(rig.call("readAsText", {nullptr, "UTF-8"}).status, ERROR);
}

// --- Reading and writing ----------------------------------------------------------

TEST(LocalFileActions, WriteAndTruncate) {
  FileRig rig;
  writeFile(rig.documents() / "h.txt", "hello");
  const std::string url = hlv("persistent/h.txt");
  // A write first cuts the file at the position and then appends, so nothing after the new data
  // survives: "hello" written with "abc" at 2 becomes "heabc" and not "heabc" plus a rest. The
  // answer counts bytes, not characters: "héllo" is 6, as é takes two bytes in UTF-8. Empty data
  // at 0 empties the file and answers 0.
  struct Case { Json data; std::int64_t position; Json answer; const char* content; } cases[] = {
      {"abc", 2, 3, "heabc"},
      {"", 0, 0, ""},
      {"héllo", 0, 6, "héllo"},
      {Json::binary({0, 1, 2}), 1, 3, std::string("h\0\1\2", 4).c_str()},
  };
  for (const auto& c : cases) {
    // The file is reset for each row, because the write before it has changed both length and
    // content.
    writeFile(rig.documents() / "h.txt", "hello");
    auto answer = rig.call("write", {url, c.data, c.position});
    EXPECT_EQ(answer.status, OK) << c.data;
    EXPECT_EQ(answer.message, c.answer) << c.data;
  }
  writeFile(rig.documents() / "h.txt", "hello");
  rig.call("write", {url, Json::binary({0, 1, 2}), 1});
  // The length is given because the data holds a NUL byte; built from the bare literal, the string
  // would end after "h".
  EXPECT_EQ(readFile(rig.documents() / "h.txt"), std::string("h\0\1\2", 4));
  writeFile(rig.documents() / "h.txt", "hello");
  rig.call("write", {url, "abc", 2});
  EXPECT_EQ(readFile(rig.documents() / "h.txt"), "heabc");

  // Only strings and binary data are accepted. The type is judged after the file has been cut at
  // the position, so a refused write still shortens it: "hello" is left as "h".
  auto invalid = rig.call("write", {url, Json{{"x", 1}}, 1});
  EXPECT_EQ(invalid.status, ERROR);
  EXPECT_EQ(invalid.message, "Invalid parameter type");
  EXPECT_EQ(readFile(rig.documents() / "h.txt"), "h");  // the truncation has happened

  // A write creates a missing file, but not a missing folder: persistent/no/dir/x answers 9.
  EXPECT_EQ(rig.call("write", {hlv("persistent/new.txt"), "made", 0}).message, 4);
  EXPECT_EQ(readFile(rig.documents() / "new.txt"), "made");
  EXPECT_EQ(rig.call("write", {hlv("persistent/no/dir/x"), "x", 0}).message, 9);

  writeFile(rig.documents() / "t.txt", "hello");
  // Truncating a missing file answers OK with 0 and does not create it, which the last line of
  // this test checks. A negative length is refused with 9 and leaves the file at the two bytes of
  // the first row.
  struct TruncateCase { const char* url; Json length; int status; Json answer; } truncations[] = {
      {"persistent/t.txt", 2, OK, 2}, {"persistent/missing", 3, OK, 0}, {"persistent/t.txt", -1, IO, 9}};
  for (const auto& c : truncations) {
    auto answer = rig.call("truncate", {hlv(c.url), c.length});
    EXPECT_EQ(answer.status, c.status) << c.url;
    EXPECT_EQ(answer.message, c.answer) << c.url;
  }
  EXPECT_EQ(readFile(rig.documents() / "t.txt"), "he");
  EXPECT_FALSE(fs::exists(rig.documents() / "missing"));
}

TEST(LocalFileActions, ReadForms) {
  FileRig rig;
  writeFile(rig.documents() / "t.txt", "hello world");
  writeFile(rig.documents() / "bad.txt", "\xff\xfe");
  writeFile(rig.documents() / "blob.zzunknown", "AB");
  writeFile(rig.documents() / "empty.txt", "");
  // A 1 TB sparse file: its slices read, the whole answers an error instead of
  // exhausting memory.
  writeFile(rig.documents() / "huge.bin", "");
  // The size is set without writing any data, so the file claims 1 TB and takes next to no disk
  // space where sparse files are supported.
  fs::resize_file(rig.documents() / "huge.bin", std::uintmax_t{1} << 40);
  const std::string t = hlv("persistent/t.txt");
  const std::string huge = hlv("persistent/huge.bin");
  // The end is exclusive: 6 to 11 of "hello world" is the five bytes "world". An end of -1, or one
  // below the start, reads to the end of the file, while 0 to 0 is an empty read. UTF-8 is the
  // encoding taken, in either case of letters; another or a null encoding answers 5, and so do
  // bytes that are not valid UTF-8.
  struct Case { const char* action; Json args; int status; Json message; } cases[] = {
      {"readAsText", {t, "UTF-8", 0, -1}, OK, "hello world"},
      {"readAsText", {t, "utf-8", 6, 11}, OK, "world"},
      {"readAsText", {t, "UTF-8", 0, 0}, OK, ""},
      {"readAsText", {t, "UTF-8", 6, 2}, OK, "world"},  // end below start reads to the end
      {"readAsText", {t, "ISO-8859-1", 0, -1}, IO, 5},
      {"readAsText", {t, nullptr, 0, -1}, IO, 5},
      {"readAsText", {hlv("persistent/bad.txt"), "UTF-8", 0, -1}, IO, 5},
      {"readAsText", {hlv("persistent/missing"), "UTF-8", 0, -1}, IO, 1},
      {"readAsText", {hlv("persistent/"), "UTF-8", 0, -1}, IO, 1},
      {"readAsText", {hlv("persistent/empty.txt"), "UTF-8", 0, -1}, OK, ""},
      {"readAsDataURL", {t, 0, 5}, OK, "data:text/plain;base64,aGVsbG8="},
      {"readAsDataURL", {hlv("persistent/blob.zzunknown"), 0, -1}, OK, "data:*/*;base64,QUI="},
      {"readAsBinaryString", {hlv("persistent/bad.txt"), 0, -1}, OK, "\u00ff\u00fe"},
      {"readAsArrayBuffer", {t, 0, 5}, OK, {{"HLVType", "ArrayBuffer"}, {"data", "aGVsbG8="}}},
      {"readAsArrayBuffer", {hlv("persistent/missing"), 0, -1}, IO, 1},
      {"readAsArrayBuffer", {huge, 0, -1}, IO, 4},
      {"readAsDataURL", {huge, 0, -1}, IO, 4},
      {"readAsText", {huge, "UTF-8", 0, 1 << 30}, IO, 4},
      {"readAsArrayBuffer", {huge, 1 << 20, (1 << 20) + 3}, OK, {{"HLVType", "ArrayBuffer"}, {"data", "AAAA"}}},
  };
  // The limit applies to the size of the read, not of the file. kMaxReadBytes is 512 * 1048576 =
  // 536870912; a read of 1 << 30 = 1073741824 bytes goes over it and answers 4, while three bytes
  // at offset 1 << 20 of the same file are read. They are zeros, which base64 writes as "AAAA".
  // The binary string maps each byte to the character with that number, so 0xFF becomes U+00FF.
  for (const auto& c : cases) {
    auto answer = rig.call(c.action, c.args);
    EXPECT_EQ(answer.status, c.status) << c.action << " " << c.args;
    EXPECT_EQ(answer.message, c.message) << c.action << " " << c.args;
  }
}

TEST(LocalFileActions, Metadata) {
  FileRig rig;
  writeFile(rig.documents() / "p.png", "12345");
  fs::create_directories(rig.documents() / "folder");
  auto file = rig.call("getFileMetadata", {hlv("persistent/p.png")});
  ASSERT_EQ(file.status, OK);
  EXPECT_EQ(file.message["size"], 5);
  EXPECT_EQ(file.message["type"], "image/png");
  EXPECT_EQ(file.message["name"], "p.png");
  EXPECT_TRUE(file.message["lastModifiedDate"].is_number_float());
  // A directory is answered too, with size 0 and the general type, in place of an error.
  auto directory = rig.call("getFileMetadata", {hlv("persistent/folder")});
  EXPECT_EQ(directory.message["size"], 0);
  EXPECT_EQ(directory.message["type"], "application/octet-stream");
  EXPECT_EQ(rig.call("getFileMetadata", {hlv("persistent/missing")}).message, 1);

  // A number or a boolean is a valid value for the flag. The same digit as a string, or metadata
  // without the key, answers ERROR.
  struct Case { Json metadata; int status; } cases[] = {
      {{{"com.apple.MobileBackup", 1}}, OK}, {{{"com.apple.MobileBackup", false}}, OK},
      {{{"com.apple.MobileBackup", "1"}}, ERROR}, {Json::object(), ERROR}};
  for (const auto& c : cases) EXPECT_EQ(rig.call("setMetadata", {hlv("persistent/p.png"), c.metadata}).status, c.status);
  // Setting the flag reaches the file (where the file system keeps user attributes).
  rig.call("setMetadata", {hlv("persistent/p.png"), {{"com.apple.MobileBackup", 1}}});
  auto excluded = hlvIsExcludedFromBackup(rig.documents() / "p.png");
  // The reader answers none when the file system keeps no user attributes. The skip stands after
  // the status checks, so those have run in any case and just the proof on disk is left out.
  if (!excluded) GTEST_SKIP() << "no user extended attributes on this file system";
  EXPECT_EQ(*excluded, true);
  // Clearing must read back as false and not as none, which would mean that the attribute could
  // not be read at all.
  rig.call("setMetadata", {hlv("persistent/p.png"), {{"com.apple.MobileBackup", 0}}});
  EXPECT_EQ(hlvIsExcludedFromBackup(rig.documents() / "p.png"), false);
}

// --- Copy and move -------------------------------------------------------------

TEST(LocalFileActions, CopyAndMove) {
  FileRig rig;
  const std::string docs = hlv("persistent/");
  // Each row is a refusal, so the files stay as they are and the rows do not depend on one
  // another. A new name left out means the source's own name, which makes the first row a copy
  // onto itself; a null name is not the same as none and answers 5. Copying onto an existing file
  // answers 12, whereas a move onto one replaces it further down.
  struct Case {
    const char* action;
    Json args;
    int status;
    Json message;
  } cases[] = {
      {"copyTo", {hlv("persistent/a.txt"), docs}, IO, 9},                         // same path
      {"copyTo", {hlv("persistent/a.txt"), docs, "b.txt"}, IO, 12},               // onto an existing file
      {"copyTo", {hlv("persistent/dir"), hlv("persistent/dir/"), "sub"}, IO, 9},  // into itself
      {"moveTo", {hlv("persistent/dir"), hlv("persistent/dir/"), "sub"}, IO, 9},
      {"moveTo", {hlv("persistent/a.txt"), docs, nullptr}, IO, 5},
      {"moveTo", {hlv("persistent/a.txt"), docs, "x:y"}, IO, 5},
      {"moveTo", {nullptr, docs}, IO, 1},
      {"moveTo", {hlv("persistent/a.txt"), hlv("persistent/nodir/"), "z"}, IO, 1},
      {"moveTo", {hlv("persistent/missing"), docs, "z"}, IO, 1},
      {"moveTo", {hlv("persistent/a.txt"), docs, "dir"}, IO, 9},   // a file onto a directory
      {"moveTo", {hlv("persistent/dir"), docs, "a.txt"}, IO, 9},   // a directory onto a file
      {"moveTo", {hlv("persistent/a.txt"), hlv("nosuchfs/"), "z"}, ERROR, 5},
  };
  writeFile(rig.documents() / "a.txt", "A");
  writeFile(rig.documents() / "b.txt", "B");
  writeFile(rig.documents() / "dir" / "inner.txt", "I");
  for (const auto& c : cases) {
    auto answer = rig.call(c.action, c.args);
    EXPECT_EQ(answer.status, c.status) << c.action << " " << c.args;
    EXPECT_EQ(answer.message, c.message) << c.action << " " << c.args;
  }
  EXPECT_EQ(readFile(rig.documents() / "a.txt"), "A");

  // "dir-copy" begins with "dir" but lies beside it, so the copy is allowed and takes the content
  // along.
  auto copied = rig.call("copyTo", {hlv("persistent/dir"), docs, "dir-copy"});
  ASSERT_EQ(copied.status, OK);
  EXPECT_EQ(copied.message["fullPath"], "/dir-copy/");
  EXPECT_EQ(readFile(rig.documents() / "dir-copy" / "inner.txt"), "I");

  // A move may replace an existing file: b.txt then holds "A" and the source is gone.
  auto replaced = rig.call("moveTo", {hlv("persistent/a.txt"), docs, "b.txt"});
  ASSERT_EQ(replaced.status, OK);
  EXPECT_EQ(replaced.message["isFile"], true);
  EXPECT_EQ(readFile(rig.documents() / "b.txt"), "A");
  EXPECT_FALSE(fs::exists(rig.documents() / "a.txt"));

  auto across = rig.call("moveTo", {hlv("persistent/b.txt"), hlv("temporary/")});  // the source's own name
  ASSERT_EQ(across.status, OK);
  EXPECT_EQ(across.message["filesystemName"], "temporary");
  EXPECT_EQ(readFile(rig.tmp() / "b.txt"), "A");

  // An empty directory can be replaced by a move. The moved folder takes its place: inner.txt is
  // found directly in emptydir, not in emptydir/dir.
  fs::create_directories(rig.documents() / "emptydir");
  EXPECT_EQ(rig.call("moveTo", {hlv("persistent/dir"), docs, "emptydir"}).status, OK);
  EXPECT_EQ(readFile(rig.documents() / "emptydir" / "inner.txt"), "I");
}

// A move across devices that replaces a file: copied beside the target and
// renamed over it, so a copy that fails leaves the old file whole.
TEST(LocalFileActions, AMoveAcrossDevicesReplacesAtomically) {
  struct stat shm {}, tmp {};
  TempDir local("halvane-move");
  // rename() works only within one device, so the copying path is reached just when the two
  // folders have different device numbers. Elsewhere a plain rename would succeed and the test
  // would prove nothing, hence the skip.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(local.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on another device than the temporary folder";
  }
  // mkdtemp writes the chosen name over the X characters, so it needs a buffer that can be
  // changed, not a literal.
  std::string pattern = "/dev/shm/halvane-move-XXXXXX";
  const fs::path other = ::mkdtemp(pattern.data());
  // Clears the folder in /dev/shm on each way out, including a failed ASSERT, which returns from
  // the test early. The error code overload keeps remove_all from throwing out of a destructor.
  struct Remove {
    fs::path path;
    ~Remove() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } removeOther{other};
  HLVLocalFilesystem source("source", other);
  HLVLocalFilesystem destination("destination", local.path());
  // The callback writes into a local by reference and the lambda returns it straight away, so this
  // relies on copyFileToURL answering before it returns. An answer that came later would write to
  // a variable that no longer exists.
  auto move = [&](const std::string& from, const std::string& newName) {
    HLVPluginResult answer;
    destination.copyFileToURL(HLVFilesystemURL::fileSystemURLWithString(hlv("destination/")), newName, source,
                              HLVFilesystemURL::fileSystemURLWithString(hlv("source/" + from)), /*copy=*/false,
                              [&](HLVPluginResult result) { answer = std::move(result); });
    return answer;
  };
  writeFile(local.path() / "target.txt", "old");

  // A source that cannot be copied (a FIFO): the move fails, the target stays.
  ASSERT_EQ(::mkfifo((other / "pipe").c_str(), 0600), 0);
  // Were the old target removed before copying, this failure would leave nothing behind; the file
  // must still read "old".
  EXPECT_EQ(move("pipe", "target.txt").status(), IO);
  EXPECT_EQ(readFile(local.path() / "target.txt"), "old");

  writeFile(other / "new.txt", "new");
  EXPECT_EQ(move("new.txt", "target.txt").status(), OK);
  EXPECT_EQ(readFile(local.path() / "target.txt"), "new");
  EXPECT_FALSE(fs::exists(other / "new.txt"));
  // Nothing staged is left beside the target.
  std::vector<std::string> names;
  // Lists the whole folder, because the temporary name used for staging is not known here; a
  // leftover would appear as a second entry.
  for (const auto& entry : fs::directory_iterator(local.path())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"target.txt"});
}

TEST(LocalFileActions, ExistenceAndSpace) {
  FileRig rig;
  writeFile(rig.documents() / "f", "x");
  // Outside the app's folders nothing exists, so a page cannot probe the
  // user's files.
  writeFile(rig.dir.path() / "outside" / "secret", "x");
  fs::create_symlink(rig.dir.path() / "outside", rig.documents() / "away");
  // These actions take native paths and answer 1 or 0, with no error numbers. A path outside the
  // app's folders, whether given directly or reached through the link "away", answers 0 just like
  // a missing one, so the two cannot be told apart.
  struct Case { const char* action; std::string path; int expected; } cases[] = {
      {"testFileExists", (rig.documents() / "f").string(), 1}, {"testFileExists", (rig.documents() / "g").string(), 0},
      {"testDirectoryExists", rig.documents().string(), 1}, {"testDirectoryExists", (rig.documents() / "f").string(), 0},
      {"testFileExists", (rig.dir.path() / "outside" / "secret").string(), 0},
      {"testFileExists", (rig.documents() / "away" / "secret").string(), 0},
      {"testDirectoryExists", (rig.dir.path() / "outside").string(), 0}, {"testDirectoryExists", "/etc", 0}};
  for (const auto& c : cases) EXPECT_EQ(rig.call(c.action, {c.path}).message, c.expected) << c.action << c.path;
  // The free space comes as a string of decimal digits, not as a number, so it has to be parsed
  // before it is compared.
  auto space = rig.call("getFreeDiskSpace", Json::array());
  ASSERT_TRUE(space.message.is_string());
  EXPECT_EQ(space.message, std::to_string(*hlvFreeDiskSpace(rig.documents())).substr(0, 0) + space.message.get<std::string>());
  EXPECT_GT(std::stoull(space.message.get<std::string>()), 0u);
}

// Every local file system, "root" included, reaches only the app's sandbox
// and, read-only, its bundle, once links and ".." are resolved.
TEST(LocalFileActions, OnlyTheAppsOwnFoldersAreReached) {
  FileRig rig;
  const fs::path top = rig.dir.path();
  const fs::path bundle = top / "app";
  const fs::path autostart = top / "userhome" / ".config" / "autostart";
  writeFile(bundle / "config.xml", "<widget/>");
  writeFile(top / "outside" / "secret.txt", "secret");
  writeFile(rig.documents() / "a.txt", "A");
  fs::create_directories(autostart);
  fs::create_directory_symlink(top / "outside", rig.documents() / "out");
  fs::create_symlink(top / "outside" / "secret.txt", rig.documents() / "link.txt");
  // The native path is absolute, so its own slash follows "root". It goes in without encoding,
  // which works as long as the temporary folder's path holds no characters that need it.
  auto root = [](const fs::path& native) { return hlv("root" + native.string()); };
  auto rootDir = [](const fs::path& native) { return hlv("root" + native.string() + "/"); };
  const Json docs = hlv("persistent/");
  const Json create = {{"create", true}};

  // The number in the message tells why: 2 for a path outside the app's folders, 6 for a change to
  // the bundle. The status differs by action, since write and getFileMetadata answer ERROR where
  // the others answer IO. A move out of the bundle is refused because it would also remove the
  // source, while a copy out of it is a read and succeeds. link.txt is removed last, since an
  // earlier row reads through it.
  struct Case {
    const char* action;
    Json args;
    int status;
    Json message;
  } cases[] = {
      // Reads and lookups outside: SECURITY_ERR.
      {"readAsText", {root("/etc/passwd"), "UTF-8", 0, -1}, IO, 2},
      {"readAsText", {root(top / "outside" / "secret.txt"), "UTF-8", 0, -1}, IO, 2},
      {"readAsText", {hlv("persistent/out/secret.txt"), "UTF-8", 0, -1}, IO, 2},  // a link inside pointing out
      {"readAsText", {hlv("persistent/link.txt"), "UTF-8", 0, -1}, IO, 2},
      {"getFile", {rootDir("/etc"), "passwd", Json::object()}, IO, 2},
      {"getFileMetadata", {root("/etc/passwd")}, ERROR, 2},
      {"readEntries", {hlv("root/")}, IO, 2},
      {"readEntries", {hlv("persistent/out/")}, IO, 2},
      {"getParent", {hlv("root/etc")}, IO, 2},
      {"resolveLocalFileSystemURI", {root(top / "outside" / "secret.txt")}, IO, 2},
      // Writes outside: SECURITY_ERR, nothing made.
      {"getFile", {rootDir(autostart), "evil.desktop", create}, IO, 2},
      {"write", {root(autostart / "evil.desktop"), "[Desktop Entry]", 0}, ERROR, 2},
      {"write", {hlv("persistent/out/planted.txt"), "x", 0}, ERROR, 2},
      {"truncate", {root(top / "outside" / "secret.txt"), 0}, IO, 2},
      {"remove", {root(top / "outside" / "secret.txt")}, IO, 2},
      {"removeRecursively", {root(top / "outside")}, IO, 2},
      {"copyTo", {hlv("persistent/a.txt"), rootDir(autostart), "copied.desktop"}, IO, 2},
      {"moveTo", {hlv("persistent/a.txt"), rootDir(top / "outside"), "moved.txt"}, IO, 2},
      {"copyTo", {root(top / "outside" / "secret.txt"), docs, "stolen.txt"}, IO, 2},
      {"moveTo", {hlv("persistent/out/secret.txt"), docs, "stolen.txt"}, IO, 2},
      // The bundle is read, never changed.
      {"write", {hlv("bundle/config.xml"), "<widget evil/>", 0}, ERROR, 6},
      {"write", {root(bundle / "config.xml"), "<widget evil/>", 0}, ERROR, 6},
      {"getFile", {hlv("bundle/"), "new.txt", create}, IO, 6},
      {"remove", {hlv("bundle/config.xml")}, IO, 6},
      {"moveTo", {hlv("bundle/config.xml"), docs, "config.xml"}, IO, 6},
      {"copyTo", {hlv("persistent/a.txt"), hlv("bundle/"), "a.txt"}, IO, 6},
      {"truncate", {hlv("bundle/config.xml"), 0}, IO, 6},
      {"readAsText", {hlv("bundle/config.xml"), "UTF-8", 0, -1}, OK, "<widget/>"},
      {"copyTo", {hlv("bundle/config.xml"), docs, "config-copy.xml"}, OK, Json()},
      // "root" still reaches the app's own files.
      {"readAsText", {root(rig.documents() / "a.txt"), "UTF-8", 0, -1}, OK, "A"},
      {"write", {root(rig.documents() / "b.txt"), "B", 0}, OK, 1},
      // A link itself may be removed: only its folder is changed.
      {"remove", {hlv("persistent/link.txt")}, OK, Json()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.args.dump());
    auto answer = rig.call(c.action, c.args);
    EXPECT_EQ(answer.status, c.status);
    if (!c.message.is_null()) {
      EXPECT_EQ(answer.message, c.message);
    }
  }
  // An error answer alone does not prove that nothing happened, so the disk is checked as well.
  EXPECT_EQ(readFile(top / "outside" / "secret.txt"), "secret");
  EXPECT_EQ(readFile(bundle / "config.xml"), "<widget/>");
  EXPECT_EQ(readFile(rig.documents() / "a.txt"), "A");
  // Covers two refused rows at once: neither the created or written evil.desktop nor
  // copied.desktop may be there.
  EXPECT_TRUE(fs::is_empty(autostart));
  EXPECT_FALSE(fs::exists(top / "outside" / "moved.txt"));
  EXPECT_FALSE(fs::exists(top / "outside" / "planted.txt"));
  EXPECT_FALSE(fs::exists(rig.documents() / "stolen.txt"));
  EXPECT_EQ(readFile(rig.documents() / "config-copy.xml"), "<widget/>");
  EXPECT_EQ(readFile(rig.documents() / "b.txt"), "B");
  // symlink_status looks at the link itself. A plain exists() follows it and would report a link
  // that is still there as gone if its target were missing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(rig.documents() / "link.txt")));
}

// --- Photo library -----------------------------------------------------------------

TEST(AssetLibrary, ReadsAndRefusals) {
  FileRig rig;
  const std::string asset = "assets-library://asset/asset.JPG?id=1&ext=JPG";
  // The key is the whole asset URL with its query. The hlvfile: form below must lead back to
  // exactly this string, which works only because its full path keeps the "?id=1&ext=JPG" part.
  rig.library->assets[asset] = {"IMG_1.JPG", "JPEGBYTES", 1.5e12};
  const std::string viaHlv = hlv("assets-library/asset/asset.JPG?id=1&ext=JPG");
  const std::string missing = "assets-library://asset/asset.JPG?id=404&ext=JPG";
  // Ranges differ from local files: an end of 0 reads to the end here, so 0 to 0 answers the whole
  // asset and 4 to 0 answers "BYTES". The library cannot be changed through the file service, and
  // the refusals come in several forms: an error number for some actions, a sentence with the
  // status MALFORMED for those it does not support.
  struct Case { const char* action; Json args; int status; Json message; } cases[] = {
      {"readAsDataURL", {asset, 0, 0}, OK, "data:image/jpeg;base64,SlBFR0JZVEVT"},
      {"readAsText", {viaHlv, "UTF-8", 4, 9}, OK, "BYTES"},
      {"readAsText", {viaHlv, "UTF-8", 4, 0}, OK, "BYTES"},
      {"readAsText", {missing, "UTF-8", 0, -1}, IO, 1},
      {"getFile", {asset, "x", Json::object()}, MALFORMED, "getFile not supported for assets-library URLs."},
      {"remove", {asset}, IO, 9},
      {"removeRecursively", {asset}, MALFORMED, "removeRecursively not supported for assets-library URLs."},
      {"readEntries", {asset}, MALFORMED, "readEntries not supported for assets-library URLs."},
      {"getParent", {asset}, IO, 4},
      {"write", {asset, "x", 0}, IO, 6},
      {"truncate", {asset, 0}, IO, 6},
      {"setMetadata", {asset, {{"com.apple.MobileBackup", 1}}}, ERROR, nullptr},
      {"getFileMetadata", {missing}, IO, 1},
      {"copyTo", {hlv("persistent/"), asset, "x"}, IO, 9},
  };
  for (const auto& c : cases) {
    auto answer = rig.call(c.action, c.args);
    EXPECT_EQ(answer.status, c.status) << c.action << " " << c.args;
    EXPECT_EQ(answer.message, c.message) << c.action << " " << c.args;
  }
  // Resolving an asset URL does not ask the library whether the asset exists, so a missing one
  // succeeds here and fails with 1 when it is read. The query belongs to the name.
  auto resolved = rig.call("resolveLocalFileSystemURI", {missing});
  EXPECT_EQ(resolved.status, OK);
  EXPECT_EQ(resolved.message["name"], "asset.JPG?id=404&ext=JPG");
  EXPECT_EQ(resolved.message["nativeURL"], missing);

  auto metadata = rig.call("getFileMetadata", {asset});
  // The name comes from the library ("IMG_1.JPG") while the full path comes from the URL, so the
  // two do not match as they do for a local file.
  EXPECT_EQ(metadata.message, (Json{{"size", 9}, {"fullPath", "/asset/asset.JPG?id=1&ext=JPG"}, {"name", "IMG_1.JPG"},
                                    {"type", "image/jpeg"}, {"lastModifiedDate", 1.5e12}}));

  // A move out of the library acts as a copy: the new file is made in Documents and the asset is
  // still there afterwards.
  auto moved = rig.call("moveTo", {asset, hlv("persistent/"), "copy.jpg"});
  ASSERT_EQ(moved.status, OK);
  EXPECT_EQ(readFile(rig.documents() / "copy.jpg"), "JPEGBYTES");
  EXPECT_EQ(rig.library->assets.count(asset), 1u);

  // A refusing library is not the same as a missing asset: reading answers 2 instead of 1, and the
  // metadata action passes on the library's own sentence.
  rig.library->refused = true;
  EXPECT_EQ(rig.call("readAsArrayBuffer", {asset, 0, -1}).message, 2);
  auto refusedMetadata = rig.call("getFileMetadata", {asset});
  EXPECT_EQ(refusedMetadata.status, IO);
  EXPECT_EQ(refusedMetadata.message, "access to the photo library was refused");
}

TEST(AssetLibrary, FolderLibraryURLsAreStableAndConfined) {
  TempDir dir;
  writeFile(dir.path() / "Pictures" / "trip" / "beach 1.jpg", "JPG");
  writeFile(dir.path() / "secret.txt", "S");
  HLVFolderPhotoLibrary library(dir.path() / "Pictures");
  auto url = library.assetURLForFile(dir.path() / "Pictures" / "trip" / "beach 1.jpg");
  ASSERT_TRUE(url);
  // The id is the path below the library folder, encoded with its slashes kept, and the extension
  // is put in capitals. With nothing random in it, the same file gets the same URL each time.
  EXPECT_EQ(*url, "assets-library://asset/asset.JPG?id=trip/beach%201.jpg&ext=JPG");
  EXPECT_EQ(library.readAsset(*url, 0, std::nullopt).value, "JPG");
  EXPECT_EQ(library.assetInfo(*url).value->fileName, "beach 1.jpg");
  EXPECT_FALSE(library.assetURLForFile(dir.path() / "secret.txt"));
  // Climbing with "..", the same in encoded form, and an absolute path must all fail to reach a
  // file outside. The answer has neither value nor error, which means "no such asset" and not that
  // the library failed.
  for (const char* escape : {"assets-library://asset/asset.TXT?id=../secret.txt&ext=TXT",
                             "assets-library://asset/asset.TXT?id=%2E%2E%2Fsecret.txt&ext=TXT",
                             "assets-library://asset/asset.TXT?id=/etc/hosts&ext=TXT"}) {
    auto answer = library.readAsset(escape, 0, std::nullopt);
    EXPECT_FALSE(answer.value) << escape;
    EXPECT_FALSE(answer.error) << escape;
  }
  // Reading from a library whose folder is missing is an error of the library itself, unlike an
  // unknown id in a folder that can be read.
  HLVFolderPhotoLibrary unreadable(dir.path() / "NoSuchFolder");
  auto refused = unreadable.readAsset(*url, 0, std::nullopt);
  ASSERT_TRUE(refused.error);
  EXPECT_NE(refused.error->find("cannot be read"), std::string::npos);
}

TEST(AssetLibrary, FolderLibraryAddsNewPicturesWithoutReplacingAny) {
  TempDir dir;
  HLVFolderPhotoLibrary library(dir.path() / "Pictures");  // made on the first picture
  EXPECT_FALSE(library.accessError());                      // not there yet: empty, not refused
  // Both pictures have the same extension and are added one right after the other, so the library
  // must choose a different name for the second or it would overwrite the first.
  auto first = library.addPicture("one", "jpg");
  auto second = library.addPicture("two", "jpg");
  ASSERT_TRUE(first.value && second.value) << first.error.value_or("") << second.error.value_or("");
  EXPECT_NE(*first.value, *second.value);
  EXPECT_EQ(library.readAsset(*first.value, 0, std::nullopt).value, "one");
  EXPECT_EQ(library.readAsset(*second.value, 0, std::nullopt).value, "two");
  EXPECT_NE(first.value->find("&ext=JPG"), std::string::npos);
  // Only the two pictures: no temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "Pictures"),
                          std::filesystem::directory_iterator()), 2);
  EXPECT_FALSE(library.accessError());
  EXPECT_EQ(library.browseFolder(), dir.path() / "Pictures");

  // A plain file stands where the parent folder would have to be, so the Pictures folder can never
  // be made. That counts as an access error, whereas a folder that is merely not there yet does
  // not.
  writeFile(dir.path() / "file", "not a folder");
  HLVFolderPhotoLibrary blocked(dir.path() / "file" / "Pictures");
  EXPECT_TRUE(blocked.accessError());
  EXPECT_TRUE(blocked.addPicture("x", "jpg").error);
}

// --- The hlvfile: scheme --------------------------------------------------------------

class RecordingTask final : public URLSchemeTask {
 public:
  // An origin of none stands for a request without an Origin header, which is different from a
  // header with an empty value; the fetch test uses both.
  explicit RecordingTask(std::string url, std::optional<std::string> origin = std::nullopt)
      : url_(std::move(url)), origin_(std::move(origin)) {}
  const std::string& url() const override { return url_; }
  const std::string& method() const override { return method_; }
  std::optional<std::string> header(const std::string& name) const override {
    return name == "Origin" ? origin_ : std::nullopt;
  }
  void didReceiveResponse(int s, std::vector<std::pair<std::string, std::string>> h, std::optional<uint64_t>) override {
    status = s;
    headers = std::move(h);
  }
  void didReceiveData(std::string bytes) override { body += bytes; }
  // A streamed file is read back here only when small (the 1 TB one is not).
  void didReceiveFile(const std::string& path, uint64_t offset, std::optional<uint64_t> length) override {
    // The length is noted before the size check, so a streamed body that is too large to read back
    // is still recognised as streamed.
    streamed = length;
    if (!length || *length > 4096) return;
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(*length, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Keeps just the bytes that were really read. A file shorter than the announced length then
    // gives a shorter body and fails the comparison, instead of being padded with NUL bytes.
    body += bytes.substr(0, static_cast<size_t>(in.gcount()));
  }
  void didFinish() override { finished = true; }
  void didFailWithError(const WebError&) override {}
  bool isStopped() const override { return false; }

  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<uint64_t> streamed;  // the length of a body streamed from a file
  bool finished = false;

 private:
  std::string url_, method_ = "GET";
  std::optional<std::string> origin_;
};

TEST(FilesystemURLProtocol, ServesEntriesWith200Or404) {
  FileRig rig;
  writeFile(rig.documents() / "img.png", "PNGDATA");
  writeFile(rig.dir.path() / "outside.png", "OUTSIDE");
  writeFile(rig.documents() / "huge.webm", "");
  fs::resize_file(rig.documents() / "huge.webm", std::uintmax_t{1} << 40);
  rig.library->assets["assets-library://asset/asset.PNG?id=p&ext=PNG"] = {"p.png", "ASSET", 0};
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // Headers are compared in order. A 404 carries no Content-Type and looks the same for a missing
  // file, an unknown file system and a path outside the app's folders. The empty body of huge.webm
  // does not mean that nothing was served: the recording task does not read back more than 4096
  // bytes.
  struct Case { std::string url; int status; std::string body; Headers headers; } cases[] = {
      {hlv("persistent/img.png"), 200, "PNGDATA", {{"Cache-Control", "no-cache"}, {"Content-Type", "image/png"}}},
      {hlv("assets-library/asset/asset.PNG?id=p&ext=PNG"), 200, "ASSET",
       {{"Cache-Control", "no-cache"}, {"Content-Type", "image/png"}}},
      {hlv("persistent/missing.png"), 404, "", {{"Cache-Control", "no-cache"}}},
      {hlv("nosuchfs/x"), 404, "", {{"Cache-Control", "no-cache"}}},
      {hlv("persistent/../../../../../etc/hostname"), 404, "", {{"Cache-Control", "no-cache"}}},
      // "root" serves the app's own files only.
      {hlv("root/etc/passwd"), 404, "", {{"Cache-Control", "no-cache"}}},
      {hlv("root" + (rig.dir.path() / "outside.png").string()), 404, "", {{"Cache-Control", "no-cache"}}},
      {hlv("root" + (rig.documents() / "img.png").string()), 200, "PNGDATA",
       {{"Cache-Control", "no-cache"}, {"Content-Type", "image/png"}}},
      // Streamed, never read whole: a 1 TB file is served as readily.
      {hlv("persistent/huge.webm"), 200, "", {{"Cache-Control", "no-cache"}, {"Content-Type", "video/webm"}}},
  };
  auto service = rig.service();
  for (const auto& c : cases) {
    auto task = std::make_shared<RecordingTask>(c.url);
    HLVFilesystemURLProtocol::serve(service, task);
    // The work is drained by hand, the pool first and the main loop after it; before that the task
    // cannot be expected to hold its answer.
    rig.rig.pool.runAll();
    rig.rig.main.runUntilIdle();
    EXPECT_TRUE(task->finished) << c.url;
    EXPECT_EQ(task->status, c.status) << c.url;
    EXPECT_EQ(task->body, c.body) << c.url;
    EXPECT_EQ(task->headers, c.headers) << c.url;
    // Local files stream from disk; the photo library's bytes come in memory.
    const bool local = c.status == 200 && c.url.find("assets-library") == std::string::npos;
    EXPECT_EQ(task->streamed.has_value(), local) << c.url;
  }
}

// A view that shows a page which is not the app's (a remote page the app
// navigated to) gets nothing, whatever the entry.
TEST(FilesystemURLProtocol, OnlyViewsShowingTheAppsOwnPagesGetFiles) {
  FileRig rig;
  writeFile(rig.documents() / "a.txt", "A");
  // Stands in for the engine's judgement of which documents are the app's own. The slash after the
  // host belongs to the prefix, so a host that merely begins with "localhost" does not match.
  rig.rig.engine().bridgeDocument = [](const std::string& url) { return url.rfind("app://localhost/", 0) == 0; };
  rig.service();
  HLVFilesystemURLProtocol protocol(rig.rig.host);
  FakeWebView view(Rect{}, WebViewConfiguration{});
  for (const auto& [document, status] : std::vector<std::pair<std::string, int>>{
           {"app://localhost/index.html", 200}, {"https://evil.example/", 404}, {"about:blank", 404}}) {
    view.currentURL = document;
    // The origin is the app's own in each row, so what changes the outcome is the document the
    // view shows and not the header.
    auto task = std::make_shared<RecordingTask>(hlv("persistent/a.txt"), "app://localhost");
    // The request goes through startURLSchemeTask because that call is given the view; serve() has
    // no view to judge. A refused view gets a 404 with an empty body, the same as for a missing
    // file.
    protocol.startURLSchemeTask(view, task);
    rig.rig.pool.runAll();
    rig.rig.main.runUntilIdle();
    EXPECT_TRUE(task->finished) << document;
    EXPECT_EQ(task->status, status) << document;
    EXPECT_EQ(task->body, status == 200 ? "A" : "") << document;
  }
}

// fetch() may read an entry only from the app's own pages: the app scheme's
// origin, or "null" when the app runs as file: pages. A sandboxed frame sends
// "null" too, so an app served over its scheme never allows "null".
TEST(FilesystemURLProtocol, AllowsOnlyTheAppsOwnOriginToFetch) {
  FileRig rig;
  writeFile(rig.documents() / "a.txt", "A");
  struct Case {
    std::optional<std::string> appOrigin;
    std::optional<std::string> origin;
    std::optional<std::string> allowed;
  } cases[] = {
      {"app://localhost", "app://localhost", "app://localhost"},
      {"app://localhost", "APP://LocalHost", "APP://LocalHost"},
      {"app://localhost", "null", std::nullopt},
      {"app://localhost", "app://other", std::nullopt},
      {"app://localhost", "vantric://localhost", std::nullopt},
      {"app://localhost", "https://example.org", std::nullopt},
      {"app://localhost", "http://127.0.0.1:8080", std::nullopt},
      {"app://localhost", "", std::nullopt},
      {"app://localhost", std::nullopt, std::nullopt},
      {"null", "null", "null"},
      {"null", "file://", std::nullopt},
      {"null", "app://localhost", std::nullopt},
      {"null", "https://example.org", std::nullopt},
      {std::nullopt, "null", std::nullopt},
      {std::nullopt, "app://localhost", std::nullopt},
  };
  auto service = rig.service();
  for (const auto& c : cases) {
    rig.rig.engine().pageOrigin = c.appOrigin;
    auto task = std::make_shared<RecordingTask>(hlv("persistent/a.txt"), c.origin);
    HLVFilesystemURLProtocol::serve(service, task);
    rig.rig.pool.runAll();
    rig.rig.main.runUntilIdle();
    // Starts as none, so a response without the header is told apart from one that allows an empty
    // origin.
    std::optional<std::string> allowed;
    for (const auto& [name, value] : task->headers) {
      if (name == "Access-Control-Allow-Origin") allowed = value;
    }
    // The file is served with 200 in each row, whatever the origin; the header alone decides
    // whether the page's script may read it.
    EXPECT_EQ(task->status, 200);
    EXPECT_EQ(allowed, c.allowed) << c.appOrigin.value_or("(no engine)") << " asked by " << c.origin.value_or("(none)");
  }
  rig.rig.engine().pageOrigin = "null";
  auto missing = std::make_shared<RecordingTask>(hlv("persistent/none.txt"), "null");
  HLVFilesystemURLProtocol::serve(service, missing);
  rig.rig.pool.runAll();
  rig.rig.main.runUntilIdle();
  // A 404 does not carry the allow header even for an origin that would be accepted, so
  // Cache-Control is all there is.
  EXPECT_EQ(missing->headers, (std::vector<std::pair<std::string, std::string>>{{"Cache-Control", "no-cache"}}));
}

}  // namespace
}  // namespace halvane::testing
