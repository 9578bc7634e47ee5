// Attachment sources to files inside the app's own folders.
#include "MailAttachments.h"
#include "Platform/Logger.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <iterator>

namespace fs = std::filesystem;
using halvane::AttachmentResolver;
using halvane::testing::TempDir;
using halvane::testing::writeFile;

namespace {

// A file that cannot be opened reads as empty text, so tests first assert that an attachment
// exists.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts with the eight-byte PNG signature, unlike res/fake.png, whose name alone claims an image.
// The text after it lets a test tell which image it got.
const std::string kPNG = std::string("\x89PNG\r\n\x1a\n", 8) + "image";

// An app: its bundle (www/img/logo.png, icon.png, a text file), its data
// folder (Documents with a report, a link to a secret outside), and a secret
// beside both.
struct AppFolders {
  // Must stay the first member, because the paths below are built from it. The data folder sits
  // two levels down, so "../../secret.txt" from there names the existing secret; a refusal is then
  // due to its place, not to a missing file.
  TempDir dir{"halvane-mail"};
  fs::path bundle = dir / "bundle";
  fs::path home = dir / "data/org.test.mail";
  fs::path secret = dir / "secret.txt";
  AppFolders() {
    writeFile(bundle / "www/img/logo.png", kPNG);
    writeFile(bundle / "icon.png", kPNG);
    writeFile(bundle / "www/notes.txt", "notes");
    writeFile(bundle / "res/fake.png", "not a png");
    writeFile(home / "Documents/report.pdf", "%PDF-report");
    writeFile(home / "Documents/a b.txt", "spaced");
    writeFile(secret, "secret");
    // The link's own path lies inside the data folder and only its target is outside, so a check
    // of the path's text alone would let it through.
    fs::create_symlink(secret, home / "Documents/link.txt");
  }
  // Builds a new Bundle on every call, so files a test writes beforehand, such as Info.plist, are
  // in place when the bundle is set up.
  AttachmentResolver resolver() const {
    return AttachmentResolver(std::make_shared<halvane::Bundle>(bundle), home, home / "tmp/mail");
  }
};

}  // namespace

TEST(Attachments, EachSourceKindResolvesWithNameTypeAndBytes) {
  AppFolders app;
  const auto resolver = app.resolver();
  struct Case {
    std::string source, name, mimeType, bytes;
  };
  const std::string home = app.home.string();
  const Case cases[] = {
      {"file://" + home + "/Documents/report.pdf", "report.pdf", "application/pdf", "%PDF-report"},
      {"file://" + home + "/Documents/a%20b.txt", "a b.txt", "text/plain", "spaced"},
      {home + "/Documents/report.pdf", "report.pdf", "application/pdf", "%PDF-report"},
      {"res://icon.png", "icon.png", "image/png", kPNG},
      {"res://img/logo", "logo", "application/octet-stream", kPNG},
      {"file://notes.txt", "notes.txt", "text/plain", "notes"},
      {"app://Documents/report.pdf", "report.pdf", "application/pdf", "%PDF-report"},
      {"base64:report.pdf//JVBERi0=", "report.pdf", "application/pdf", "%PDF-"},
      {"BASE64:data.zzqq//aGk=", "data.zzqq", "application/octet-stream", "hi"},
      {"base64:../../escape.txt//aGk=", "escape.txt", "text/plain", "hi"},
  };
  for (const auto& c : cases) {
    const auto attachment = resolver.resolve(c.source);
    ASSERT_TRUE(attachment) << c.source;
    EXPECT_EQ(attachment->name, c.name) << c.source;
    EXPECT_EQ(attachment->mimeType, c.mimeType) << c.source;
    // The file on disk must carry the travelling name too, since the portal is handed only paths.
    EXPECT_EQ(attachment->file.filename(), c.name) << c.source;
    EXPECT_EQ(contents(attachment->file), c.bytes) << c.source;
  }
}

// The file plugin's URLs go to the app's FileSystems, whose answer is then
// judged like every other path; without FileSystems they name nothing.
TEST(Attachments, TheFilePluginsURLsResolveThroughTheAppsFileSystems) {
  AppFolders app;
  struct Files final : halvane::FileSystems {
    std::map<std::string, fs::path> known;
    std::optional<fs::path> localPath(std::string_view reference, Access access) const override {
      auto it = known.find(std::string(reference));
      // Answers only for Read access, so a resolver asking for any other access would get no file
      // and fail the test.
      if (access != Access::Read || it == known.end()) return std::nullopt;
      return it->second;
    }
    std::optional<std::string> listedURL(const fs::path&) const override { return std::nullopt; }
    std::optional<halvane::Json> entryFor(std::string_view) const override { return std::nullopt; }
  } files;
  const std::string report = "hlvfile://localhost/persistent/report.pdf";
  const std::string spaced = "app://localhost/_app_file_" + app.home.string() + "/Documents/a%20b.txt";
  const std::string secret = "hlvfile://localhost/root/secret.txt";
  // Keys are compared exactly, so each reference has to arrive as the page wrote it, with "%20"
  // still encoded.
  files.known = {{report, app.home / "Documents/report.pdf"},
                 {spaced, app.home / "Documents/a b.txt"},
                 {secret, app.secret}};
  const auto resolver = app.resolver();
  auto attachment = resolver.resolve(report, &files);
  ASSERT_TRUE(attachment);
  EXPECT_EQ(attachment->name, "report.pdf");
  EXPECT_EQ(attachment->mimeType, "application/pdf");
  EXPECT_EQ(contents(attachment->file), "%PDF-report");
  attachment = resolver.resolve(spaced, &files);
  ASSERT_TRUE(attachment);
  EXPECT_EQ(attachment->name, "a b.txt");
  // The listed file itself is attached, not a copy; the flag marks copies made by the resolver.
  EXPECT_FALSE(attachment->temporary);
  // Outside the app's folders whatever FileSystems says; unknown; none given.
  EXPECT_FALSE(resolver.resolve(secret, &files));
  EXPECT_FALSE(resolver.resolve("hlvfile://localhost/persistent/nothing.pdf", &files));
  EXPECT_FALSE(resolver.resolve(report));
}

TEST(Attachments, DecodedDataLandsInTheAppsTmpFolderUnderFreshFolders) {
  AppFolders app;
  const auto resolver = app.resolver();
  const auto first = resolver.resolve("base64:../../escape.txt//aGk=");
  const auto second = resolver.resolve("base64:escape.txt//aG8=");
  ASSERT_TRUE(first && second);
  // The layout is tmp/mail/<fresh folder>/escape.txt, hence two steps up to reach the common
  // folder.
  EXPECT_EQ(first->file.parent_path().parent_path(), app.home / "tmp/mail");
  // Both sources give the name "escape.txt"; separate folders keep the second from overwriting the
  // first.
  EXPECT_NE(first->file, second->file);
  EXPECT_EQ(contents(first->file), "hi");
  EXPECT_TRUE(first->temporary);
  EXPECT_FALSE(fs::exists(app.dir / "escape.txt"));
}

TEST(Attachments, MissingEscapingAndMalformedSourcesAreSkippedAndLogged) {
  AppFolders app;
  const auto resolver = app.resolver();
  const std::string home = app.home.string();
  // The first entry is simply missing. The next ones leave the app's folders by "..", by
  // percent-encoded dots, by the symbolic link or by an absolute path. The last ones are
  // malformed: a path that is not absolute, an image without a PNG's content, and base64 sources
  // lacking the "//", the name or valid data, where even one space inside the data counts as
  // invalid.
  const std::string sources[] = {
      "file://" + home + "/Documents/missing.pdf",
      "file://" + home + "/../../secret.txt",
      "file://" + home + "/%2e%2e/%2E%2E/secret.txt",
      home + "/../../secret.txt",
      home + "/Documents/link.txt",
      "app://../../secret.txt",
      "app://%2e%2e/%2e%2e/secret.txt",
      "app:///etc/passwd",
      "file://../../secret.txt",
      "/etc/passwd",
      "file:///etc/passwd",
      "relative/path.txt",
      "res://missing.png",
      "res://fake.png",
      "base64:report.pdf",
      "base64://JVBERi0=",
      "base64:r.pdf//JVBE Ri0=",
      "base64:r.pdf//***",
  };
  auto capture = std::make_shared<halvane::CaptureLogSink>();
  halvane::ScopedLogSink scoped(capture);
  for (const auto& source : sources) {
    // Cleared for each source, so a line logged for an earlier one cannot satisfy the check.
    capture->clear();
    EXPECT_FALSE(resolver.resolve(source)) << source;
    EXPECT_FALSE(capture->lines().empty()) << source << " logs nothing";
  }
  capture->clear();
  resolver.resolve(home + "/Documents/link.txt");
  EXPECT_TRUE(capture->contains("File not found: " + home + "/Documents/link.txt (outside"));
  capture->clear();
  resolver.resolve("file://" + home + "/Documents/missing.pdf");
  EXPECT_TRUE(capture->contains("File not found: " + home + "/Documents/missing.pdf"));
}

TEST(Attachments, TheAppIconFollowsInfoPlist) {
  AppFolders app;
  // Its bytes differ from the bundle's icon.png, so the last check proves which of the two images
  // was chosen.
  writeFile(app.bundle / "www/img/AppIcon.png", std::string("\x89PNG\r\n\x1a\n", 8) + "app icon");
  writeFile(app.bundle / "Info.plist",
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIconFile</key>"
            "<string>AppIcon.png</string></dict></plist>");
  // The attachment keeps the name the page asked for, although the image found is called
  // AppIcon.png.
  const auto attachment = app.resolver().resolve("res://icon.png");
  ASSERT_TRUE(attachment);
  EXPECT_EQ(attachment->name, "icon.png");
  EXPECT_EQ(attachment->file.filename(), "icon.png");
  EXPECT_EQ(contents(attachment->file), std::string("\x89PNG\r\n\x1a\n", 8) + "app icon");
}
