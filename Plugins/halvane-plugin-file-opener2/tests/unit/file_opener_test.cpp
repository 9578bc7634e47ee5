// FileOpener2: the path decoding, the type, and what is refused before any
// application is asked.
#include "FakeDocumentOpener.h"
#include "FileOpener2.h"
#include "HLVURL.h"
#include "OpenerPath.h"
#include "Platform/Logger.h"
#include "Platform/MimeTypes.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using halvane::HLVCommandStatus_ERROR;
using halvane::HLVCommandStatus_OK;
using halvane::Json;
using halvane::testing::FakeDocumentOpener;
using halvane::testing::PluginRig;

TEST(OpenerPath, PlainTextIsAPathEncodedTextAURL) {
  struct Case {
    std::string text;
    bool encoded;
    std::string localFile;
    std::string url;
  };
  const Case cases[] = {
      {"/tmp/a b.pdf", false, "/tmp/a b.pdf", "file:///tmp/a%20b.pdf"},
      {"file:///tmp/x.pdf", false, "/tmp/x.pdf", "file:///tmp/x.pdf"},
      {"file://file:///tmp/x.pdf", false, "/tmp/x.pdf", "file:///tmp/x.pdf"},
      {"file:///tmp/a%20b.pdf", true, "/tmp/a b.pdf", "file:///tmp/a%20b.pdf"},
      {"/tmp/a%20b.pdf", true, "/tmp/a b.pdf", "/tmp/a%20b.pdf"},
      {"file:///tmp/%2e%2e/etc/passwd", true, "/tmp/../etc/passwd", "file:///tmp/%2e%2e/etc/passwd"},
      {"https://example.org/a%20b.pdf", true, "", "https://example.org/a%20b.pdf"},
      {"report.pdf", false, "report.pdf", "report.pdf"},
  };
  auto capture = std::make_shared<halvane::CaptureLogSink>();
  halvane::ScopedLogSink scoped(capture);
  for (const auto& c : cases) {
    capture->clear();
    const auto target = halvane::openerTarget(c.text);
    EXPECT_EQ(target.wasEncoded, c.encoded) << c.text;
    EXPECT_EQ(target.localFile, fs::path(c.localFile)) << c.text;
    EXPECT_EQ(target.fileURL, c.url) << c.text;
    EXPECT_TRUE(capture->contains(c.encoded ? "Path parameter already encoded. Building file URL without encoding it..."
                                            : "Path parameter not encoded. Building file URL encoding it..."))
        << c.text;
    EXPECT_TRUE(capture->contains("looking for file at " + c.url)) << c.text;
  }
}

TEST(OpenerPath, TheTypeIsGivenOrFromTheExtension) {
  EXPECT_EQ(halvane::openerMimeType("/x/report.docx", "application/PDF"), "application/pdf");
  EXPECT_EQ(halvane::openerMimeType("/x/report.pdf", ""), "application/pdf");
  EXPECT_EQ(halvane::openerMimeType("/x.d/README", ""), "application/octet-stream");
  EXPECT_EQ(halvane::openerMimeType("/x/report.", ""), "application/octet-stream");
  for (const char* type : {"application/x-shellscript", "application/x-executable", "application/x-desktop",
                           "text/x-python3", "application/javascript", "application/x-sharedlib"}) {
    EXPECT_TRUE(halvane::isProgramType(type)) << type;
  }
  for (const char* name : {"run.sh", "SETUP.EXE", "app.desktop", "tool.py", "x.AppImage"}) {
    EXPECT_TRUE(halvane::isProgramName(name)) << name;
  }
  for (const char* name : {"report.pdf", "sh", "notes.txt", "archive.", "a.shx"}) {
    EXPECT_FALSE(halvane::isProgramName(name)) << name;
  }
  for (const char* type : {"application/pdf", "image/png", "text/plain", "text/html"}) {
    EXPECT_FALSE(halvane::isProgramType(type)) << type;
  }
}

namespace {

struct OpenerRig {
  OpenerRig() {
    opener->typesWithApplication = {"application/pdf", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"};
    plugin.services->provide<halvane::DocumentOpener>(opener);
    halvane::testing::writeFile(docs / "a b.pdf", "%PDF");
    halvane::testing::writeFile(docs / "report.docx", "PK");
    halvane::testing::writeFile(docs / "run.sh", "#!/bin/sh\n");
    halvane::testing::writeFile(docs / "notes.txt", "#!/bin/sh\necho hi\n");
    halvane::testing::writeFile(docs / "tool.pdf", "\x7f" "ELF");
    fs::permissions(docs / "tool.pdf", fs::perms::owner_exec, fs::perm_options::add);
    halvane::testing::writeFile(plugin.dir / "outside.pdf", "%PDF");
    fs::create_symlink(plugin.dir / "outside.pdf", docs / "link.pdf");
    opener->contentTypes["notes.txt"] = "application/x-shellscript";
  }
  halvane::testing::Answer open(Json args) { return plugin.call("FileOpener2", "open", std::move(args)); }
  PluginRig plugin{{{"FileOpener2", "FileOpener2"}, {"File", "HLVFile"}}};
  fs::path docs = plugin.sandboxHome() / "Documents";
  std::shared_ptr<FakeDocumentOpener> opener = std::make_shared<FakeDocumentOpener>();
};

const Json kMissing = {{"status", "9"}, {"message", "File does not exist"}};
const Json kUnhandled = {{"status", "9"}, {"message", "Could not handle UTI"}};

}  // namespace

TEST(FileOpener2, OpensWithTheDefaultApplicationOrTheChooser) {
  // The desktop's type registry, as the GTK backend installs it.
  halvane::setPlatformMimeTypeLookup([](const std::string& extension) -> std::optional<std::string> {
    if (extension == "docx") return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    return std::nullopt;
  });
  struct Restore {
    ~Restore() { halvane::setPlatformMimeTypeLookup(nullptr); }
  } restore;
  OpenerRig rig;
  const std::string encoded = "file://" + (rig.docs / "a%20b.pdf").string();
  auto answer = rig.open(Json::array({encoded, "application/pdf"}));
  EXPECT_EQ(answer.status, HLVCommandStatus_OK);
  EXPECT_EQ(answer.message, "");
  answer = rig.open(Json::array({(rig.docs / "a b.pdf").string(), "", true}));
  EXPECT_EQ(answer.status, HLVCommandStatus_OK);
  answer = rig.open(Json::array({(rig.docs / "report.docx").string(), "", false}));
  EXPECT_EQ(answer.status, HLVCommandStatus_OK);
  ASSERT_EQ(rig.opener->requests.size(), 3u);
  EXPECT_EQ(rig.opener->requests[0].how, "default");
  EXPECT_EQ(rig.opener->requests[0].file, rig.docs / "a b.pdf");
  EXPECT_EQ(rig.opener->requests[1].how, "default");
  EXPECT_EQ(rig.opener->requests[2].how, "chooser");
  EXPECT_EQ(rig.opener->requests[2].mimeType,
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document");

  // No application for the type, or no chooser shown.
  halvane::testing::writeFile(rig.docs / "data.zzqq", "x");
  answer = rig.open(Json::array({(rig.docs / "data.zzqq").string(), ""}));
  EXPECT_EQ(answer.status, HLVCommandStatus_ERROR);
  EXPECT_EQ(answer.message, kUnhandled);
  rig.opener->chooserShows = false;
  EXPECT_EQ(rig.open(Json::array({(rig.docs / "a b.pdf").string(), "", false})).message, kUnhandled);
}

// A file the file plugin handed out, in any of its forms.
TEST(FileOpener2, OpensTheFilePluginsURLs) {
  OpenerRig rig;
  rig.plugin.rig.host->scheme = "app";
  const std::string appFile = "app://localhost/_app_file_" +
                              halvane::percentEncode((rig.docs / "a b.pdf").string(), halvane::HLVURLComponent::Path);
  for (const std::string& form : {std::string("hlvfile://localhost/persistent/a%20b.pdf"), appFile}) {
    SCOPED_TRACE(form);
    const auto before = rig.opener->requests.size();
    EXPECT_EQ(rig.open(Json::array({form, "application/pdf"})).status, HLVCommandStatus_OK);
    ASSERT_EQ(rig.opener->requests.size(), before + 1);
    EXPECT_EQ(rig.opener->requests.back().file, rig.docs / "a b.pdf");
  }
  // Confined like every other path: the link out of the app is not opened.
  EXPECT_EQ(rig.open(Json::array({"hlvfile://localhost/persistent/link.pdf", ""})).message, kMissing);
}

TEST(FileOpener2, RefusesMissingOutsideAndRunnableFilesBeforeAskingAnyApplication) {
  OpenerRig rig;
  auto capture = std::make_shared<halvane::CaptureLogSink>();
  halvane::ScopedLogSink scoped(capture);
  struct Case {
    Json args;
    Json answer;
    const char* logged;
  };
  const std::string docs = rig.docs.string();
  std::string up;  // "%2e%2e/" from Documents up to the temporary folder
  for (const auto& part : fs::relative(rig.plugin.dir.path(), rig.docs)) up += part == ".." ? "%2e%2e/" : "";
  const Case cases[] = {
      {Json::array({docs + "/missing.pdf", ""}), kMissing, "looking for file at"},
      {Json::array({"/etc/passwd", "text/plain"}), kMissing, "outside the app's own folders"},
      {Json::array({"file://" + docs + "/" + up + "outside.pdf", ""}), kMissing, "outside the app's own folders"},
      {Json::array({docs + "/link.pdf", ""}), kMissing, "outside the app's own folders"},
      {Json::array({"https://example.org/a%20b.pdf", ""}), kMissing, "already encoded"},
      {Json::array({"report.pdf", ""}), kMissing, "not encoded"},
      {Json::array({docs + "/run.sh", ""}), kUnhandled, "never launched"},
      {Json::array({docs + "/run.sh", "application/pdf"}), kUnhandled, "never launched"},
      {Json::array({docs + "/notes.txt", "text/plain", false}), kUnhandled, "never launched"},
      {Json::array({docs + "/tool.pdf", "application/pdf"}), kUnhandled, "executable"},
      {Json::array({nullptr, ""}), kMissing, "no file path"},
      {Json::array(), kMissing, "no file path"},
      {Json::array({42}), kMissing, "no file path"},
  };
  for (const auto& c : cases) {
    capture->clear();
    const auto answer = rig.open(c.args);
    EXPECT_EQ(answer.status, HLVCommandStatus_ERROR) << c.args.dump();
    EXPECT_EQ(answer.message, c.answer) << c.args.dump();
    EXPECT_TRUE(capture->contains(c.logged)) << c.args.dump() << " did not log " << c.logged;
  }
  EXPECT_TRUE(rig.opener->requests.empty());
}

TEST(FileOpener2, BundleFilesOpenAndAMissingTypeArgumentIsTheExtensions) {
  OpenerRig rig;
  halvane::testing::writeFile(rig.plugin.bundle->bundlePath() / "www/manual.pdf", "%PDF");
  const auto answer = rig.open(Json::array({(rig.plugin.bundle->bundlePath() / "www/manual.pdf").string()}));
  EXPECT_EQ(answer.status, HLVCommandStatus_OK);
  ASSERT_EQ(rig.opener->requests.size(), 1u);
  EXPECT_EQ(rig.opener->requests[0].mimeType, "application/pdf");
  EXPECT_EQ(rig.opener->requests[0].how, "default");
}
