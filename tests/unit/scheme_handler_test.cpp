// The app scheme handler on the platform fakes: which file a request gets,
// its status, headers and body, plugins taking requests over, and the MIME
// and media tables.
#include <gtest/gtest.h>

#include "HLVURLSchemeHandler.h"
#include "HostTestSupport.h"

namespace halvane {
namespace {

namespace fs = std::filesystem;
using testing::FakeURLSchemeTask;
using testing::feature;
using testing::HostRig;
using testing::preference;

// Takes over requests below /api/ and records the tasks it was given.
class SchemeProbe : public HLVPlugin, public HLVSchemeTaskHook {
 public:
  // Records the URL before deciding, so declined requests show up in offered as well. Returning
  // false leaves the task untouched for the handler to serve; returning true means the task has
  // been answered in full here.
  bool overrideSchemeTask(HLVSchemeTask& task) override {
    offered.push_back(task.url());
    if (task.url().find("/api/") == std::string::npos) return false;
    task.didReceiveResponse(202, {{"Content-Type", "application/json"}}, std::nullopt);
    task.didReceiveData("{}");
    task.didFinish();
    return true;
  }
  void stopSchemeTask(HLVSchemeTask& task) override { stoppedTasks.push_back(task.url()); }
  // Static because the host creates the plugin and the tests hold no pointer to it. The lists
  // survive from test to test, so a test that reads them clears them first.
  static inline std::vector<std::string> offered;
  static inline std::vector<std::string> stoppedTasks;
};
HLV_REGISTER_PLUGIN(SchemeProbe, {});

class SchemeHandlerTest : public ::testing::Test {
 protected:
  // Files and configuration are written before the rig starts. extraConfig() is virtual and called
  // from here rather than from a constructor, so a derived fixture's override takes effect.
  void SetUp() override {
    rig_.app.write("www/css/site.css", "body{}");
    // The upper-case extension is deliberate: type and media lookup must ignore case.
    rig_.app.write("www/video/clip.MP4", std::string(1000, 'v'));
    rig_.app.write("www/sound.mp3", std::string(10, 'a'));
    rig_.app.write("www/LICENSE", "license text");
    rig_.app.write("www/my file.txt", "spaced");
    // A real file just above the web folder. Without it, the climbing URLs would get a 404 simply
    // because nothing was there.
    rig_.app.write("secret.txt", "outside the web folder");
    rig_.app.writeConfig(preference("scheme", "app") + extraConfig());
    rig_.start();
    const auto handlers = testing::appSchemeHandlers(rig_.view().configuration);
    // Stops the setup when the count is off, so handlers[0] is not read from an empty list.
    ASSERT_EQ(handlers.size(), 1u);
    handler_ = handlers[0].second;
  }
  virtual std::string extraConfig() { return ""; }

  // The handler answers before startURLSchemeTask returns, so callers can inspect the task
  // straight away without waiting.
  std::shared_ptr<FakeURLSchemeTask> request(const std::string& url) {
    auto task = std::make_shared<FakeURLSchemeTask>(url);
    handler_->startURLSchemeTask(rig_.view(), task);
    return task;
  }
  std::string www(const std::string& relative) { return (rig_.app.www() / relative).string(); }

  // Declared before handler_, so the handler reference is released first and the rig it came from
  // is destroyed last.
  HostRig rig_;
  std::shared_ptr<URLSchemeHandler> handler_;
};

TEST_F(SchemeHandlerTest, ServesFilesOfTheWebFolder) {
  struct Case {
    std::string url;
    int status;
    std::string mime;
    std::string file;  // served file, "" for none
  };
  // The space in the name makes the URL form differ from the path: the request carries it
  // percent-encoded and the handler has to decode it.
  const std::string dataFile = (rig_.host->environment().sandbox.documents() / "photo one.txt").string();
  fs::create_directories(fs::path(dataFile).parent_path());
  std::ofstream(dataFile) << "device file";
  // Files of the device outside the app's sandbox and bundle are never served,
  // whatever path or link leads to them.
  testing::TempDir elsewhere{"hlv-elsewhere"};
  const std::string outsideFile = testing::writeFile(elsewhere.path() / "secret.txt", "not the app's").string();
  const fs::path documents = rig_.host->environment().sandbox.documents();
  // Three links test that the real target decides, not the path as written. A linked file and a
  // linked folder lead out of the sandbox and must give 404; the link "back" lies outside but
  // points into it, so its photo is served under the real path.
  fs::create_symlink(outsideFile, documents / "link.txt");
  fs::create_directory_symlink(elsewhere.path(), documents / "away");
  fs::create_directory_symlink(documents, elsewhere.path() / "back");  // outside, pointing in
  const std::string appFile = "app://localhost/_app_file_";
  // Climbs from an allowed folder up to the root and down to the outside file. Surplus ".." steps
  // at the root stay there, so their number need not match the folder depth.
  const std::string climb = documents.string() + "/../../../../../../../../../.." + outsideFile;
  const std::vector<Case> cases = {
      {"app://localhost/", 200, "text/html", www("index.html")},
      {"app://localhost", 200, "text/html", www("index.html")},
      {"app://localhost/some/route", 200, "text/html", www("index.html")},
      {"app://localhost/some/route?tab=2", 200, "text/html", www("index.html")},
      {"app://localhost/LICENSE", 200, "text/html", www("index.html")},  // exists, no extension: still the start page
      {"app://localhost/index.html", 200, "text/html", www("index.html")},
      {"app://localhost/css/site.css", 200, "text/css", www("css/site.css")},
      {"app://localhost/css/site.css?v=2#x", 200, "text/css", www("css/site.css")},
      {"app://localhost/my%20file.txt", 200, "text/plain", www("my file.txt")},
      {"APP://localhost/css/site.css", 200, "text/css", www("css/site.css")},
      {"app://localhost/missing.js", 404, "text/javascript", ""},
      {"app://localhost/css", 200, "text/html", www("index.html")},
      // Device files by absolute path.
      {"app://localhost/_app_file_" + fileURLFromPath(dataFile).substr(7), 200, "text/plain", dataFile},
      {"app://localhost/_app_file_/nowhere/none.png", 404, "image/png", ""},
      {appFile + outsideFile, 404, "text/plain", ""},
      {appFile + "/etc/hostname.txt", 404, "text/plain", ""},
      {appFile + climb, 404, "text/plain", ""},
      {appFile + documents.string() + "/%2E%2E/%2e%2e/%2E%2E/%2E%2E/%2E%2E/%2E%2E/%2E%2E/%2E%2E/%2E%2E/%2E%2E" + outsideFile,
       404, "text/plain", ""},
      {appFile + (documents / "link.txt").string(), 404, "text/plain", ""},
      {appFile + (documents / "away" / "secret.txt").string(), 404, "text/plain", ""},
      {appFile + fileURLFromPath(elsewhere.path() / "back" / "photo one.txt").substr(7), 200, "text/plain", dataFile},
      // The bundle is the app's own too.
      {appFile + (rig_.app.root() / "secret.txt").string(), 200, "text/plain", (rig_.app.root() / "secret.txt").string()},
      // Dot segments never leave the web folder.
      {"app://localhost/../secret.txt", 404, "text/plain", ""},
      {"app://localhost/css/../../secret.txt", 404, "text/plain", ""},
      {"app://localhost/%2E%2E/secret.txt", 404, "text/plain", ""},
      {"app://localhost/..%2Fsecret.txt", 404, "text/plain", ""},
      {"app://localhost/css/../index.html", 200, "text/html", www("index.html")},
      // Another scheme is never served.
      {"https://localhost/index.html", 404, "text/html", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto task = request(c.url);
    // One response per task, for failures too.
    EXPECT_EQ(task->responses, 1);
    EXPECT_EQ(task->status, c.status);
    // Compares the full list in order. A 404 carries the same two headers, with the type still
    // taken from the extension in the URL, so missing.js is text/javascript.
    EXPECT_EQ(task->headers, (std::vector<std::pair<std::string, std::string>>{{"Content-Type", c.mime},
                                                                               {"Cache-Control", "no-cache"}}));
    // File content is handed over as a path with offset and length, so no bytes pass through data.
    EXPECT_TRUE(task->data.empty());
    if (c.file.empty()) {
      EXPECT_TRUE(task->files.empty());
      // Accepts both an absent length and a length of zero.
      EXPECT_EQ(task->contentLength.value_or(0), 0u);
    } else {
      ASSERT_EQ(task->files.size(), 1u);
      EXPECT_EQ(task->files[0].path, c.file);
      EXPECT_EQ(task->files[0].offset, 0u);
      EXPECT_EQ(task->files[0].length, fs::file_size(c.file));
      EXPECT_EQ(task->contentLength, fs::file_size(c.file));
    }
    EXPECT_TRUE(task->finished);
    // A missing or refused file is a finished 404 response, not a failed task.
    EXPECT_FALSE(task->error);
  }
}

TEST_F(SchemeHandlerTest, MediaHasItsLengthAndNoCacheHeader) {
  struct Case {
    std::string url;
    std::string mime;
    std::string file;
  };
  const std::vector<Case> cases = {
      {"app://localhost/video/clip.MP4", "video/mp4", "video/clip.MP4"},
      {"app://localhost/sound.mp3", "audio/mpeg", "sound.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto task = request(c.url);
    const auto size = fs::file_size(www(c.file));
    EXPECT_EQ(task->status, 200);
    EXPECT_EQ(task->responseHeader("Content-Type"), c.mime);
    // Media differs from other files here: no Cache-Control, but a Content-Length header. For
    // clip.MP4 that is "1000", the size written in SetUp.
    EXPECT_EQ(task->responseHeader("Cache-Control"), std::nullopt);
    EXPECT_EQ(task->responseHeader("Content-Length"), std::to_string(size));
    EXPECT_EQ(task->contentLength, size);
    ASSERT_EQ(task->files.size(), 1u);
    EXPECT_EQ(task->files[0].path, www(c.file));
    EXPECT_TRUE(task->finished);
  }
  // Missing media is an ordinary 404.
  auto missing = request("app://localhost/video/none.mov");
  // The media headers depend on the file being found; without it the usual no-cache header is
  // back.
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->responseHeader("Cache-Control"), "no-cache");
  EXPECT_TRUE(missing->files.empty());
}

TEST_F(SchemeHandlerTest, AnotherStartPageIsServedForFolderLikePaths) {
  rig_.app.write("www/app/main.html", "main");
  // Set after the handler was created, so the handler has to read the start page at request time.
  // The query and fragment are not part of the file name: the path served is app/main.html.
  rig_.host->startPage = "app/main.html?mode=1#top";
  auto task = request("app://localhost/deep/link");
  ASSERT_EQ(task->files.size(), 1u);
  EXPECT_EQ(task->files[0].path, www("app/main.html"));
}

class SchemeHandlerPluginTest : public SchemeHandlerTest {
 protected:
  // Adds the plugin to the configuration that the base SetUp writes. The other fixture runs
  // without it.
  std::string extraConfig() override { return feature("Probe", "SchemeProbe", true); }
};

TEST_F(SchemeHandlerPluginTest, APluginCanTakeARequestOver) {
  SchemeProbe::offered.clear();
  SchemeProbe::stoppedTasks.clear();
  auto taken = request("app://localhost/api/items");
  EXPECT_EQ(SchemeProbe::offered, std::vector<std::string>{"app://localhost/api/items"});
  // Just the plugin's own response: the handler must not add a second one once the plugin has
  // taken the request.
  EXPECT_EQ(taken->responses, 1);
  EXPECT_EQ(taken->status, 202);
  EXPECT_EQ(taken->data, "{}");
  EXPECT_TRUE(taken->files.empty());

  // Cancelling it goes to the plugin that took it.
  handler_->stopURLSchemeTask(rig_.view(), taken);
  EXPECT_EQ(SchemeProbe::stoppedTasks, std::vector<std::string>{"app://localhost/api/items"});

  auto served = request("app://localhost/css/site.css");
  // This request was offered too and declined, after which the handler served the file as usual.
  EXPECT_EQ(SchemeProbe::offered.size(), 2u);
  EXPECT_EQ(served->responses, 1);
  EXPECT_EQ(served->status, 200);
  ASSERT_EQ(served->files.size(), 1u);
  EXPECT_EQ(served->files[0].path, www("css/site.css"));
}

TEST_F(SchemeHandlerTest, StoppingWithoutASchemePluginDoesNothing) {
  // The task is already finished when it is stopped, and no plugin took it; the stop must add
  // neither a response nor an error.
  auto task = request("app://localhost/css/site.css");
  handler_->stopURLSchemeTask(rig_.view(), task);
  EXPECT_EQ(task->responses, 1);
  EXPECT_FALSE(task->error);
}

TEST(HLVURLSchemeHandlerFramework, TheFrameworksPageFilesFillInForMissingOnes) {
  // Uses its own rig instead of the fixture, because the framework and package folders have to be
  // set before start().
  HostRig rig;
  rig.frameworkWWWFolder = rig.app.root() / "framework";
  rig.app.write("framework/halvane.js", "framework copy");
  rig.app.write("framework/halvane_plugins.js", "framework plugins");
  // The same name exists in the framework folder, so the result shows which copy is preferred. The
  // two y.js files below do the same for plugin packages.
  rig.app.write("www/halvane_plugins.js", "app copy");
  rig.app.write("framework/sub/only.js", "nested");
  rig.frameworkPluginsFolder = rig.app.root() / "packages";
  rig.app.write("packages/halvane-plugin-x/www/x.js", "page module");
  rig.app.write("packages/halvane-plugin-x/src/X.cpp", "native source");
  rig.app.write("www/plugins/halvane-plugin-y/www/y.js", "the app's copy");
  rig.app.write("packages/halvane-plugin-y/www/y.js", "package copy");
  rig.app.writeConfig(preference("scheme", "app"));
  rig.start();
  auto handler = testing::appSchemeHandlers(rig.view().configuration).at(0).second;
  struct Case {
    std::string url;
    int status;
    // Tells apart copies that share a URL path, since the served path is compared and not the
    // content.
    std::string file;  // relative to the app folder
  };
  // Framework files are looked up under the same relative path, and "/plugins/<id>/www/..." maps
  // to "<id>/www/..." in the packages folder. The src file exists but is not a page module, so it
  // gives 404 directly and also by way of "www/..". The row with "sub/../.." names a real file as
  // well, yet it climbs above the folder and is refused.
  const std::vector<Case> cases = {
      {"app://localhost/halvane.js", 200, "framework/halvane.js"},
      {"app://localhost/halvane_plugins.js", 200, "www/halvane_plugins.js"},  // the app's own wins
      {"app://localhost/sub/only.js", 200, "framework/sub/only.js"},
      {"app://localhost/sub/../../framework/halvane.js", 404, ""},
      {"app://localhost/missing.js", 404, ""},
      // Page modules of the plugin packages, and nothing else of them.
      {"app://localhost/plugins/halvane-plugin-x/www/x.js", 200, "packages/halvane-plugin-x/www/x.js"},
      {"app://localhost/plugins/halvane-plugin-x/src/X.cpp", 404, ""},
      {"app://localhost/plugins/halvane-plugin-x/www/../src/X.cpp", 404, ""},
      {"app://localhost/plugins/halvane-plugin-y/www/y.js", 200, "www/plugins/halvane-plugin-y/www/y.js"},
      {"app://localhost/plugins/halvane-plugin-x/www/", 200, "www/index.html"},  // no extension: the start page
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto task = std::make_shared<FakeURLSchemeTask>(c.url);
    handler->startURLSchemeTask(rig.view(), task);
    EXPECT_EQ(task->status, c.status);
    if (c.file.empty()) {
      EXPECT_TRUE(task->files.empty());
    } else {
      ASSERT_EQ(task->files.size(), 1u);
      EXPECT_EQ(task->files[0].path, (rig.app.root() / c.file).string());
    }
  }
}

// --- Tables ---------------------------------------------------------------------------------

TEST(HLVURLSchemeHandlerTables, MimeTypes) {
  // The empty extension maps to text/html, which fits paths without one being answered with the
  // start page. "PNG" shows that case is ignored, and an unknown extension falls back to
  // application/octet-stream.
  struct Case {
    std::string extension;
    std::string mime;
  };
  const std::vector<Case> cases = {
      {"", "text/html"},          {"html", "text/html"},       {"css", "text/css"},
      {"js", "text/javascript"},  {"json", "application/json"}, {"PNG", "image/png"},
      {"svg", "image/svg+xml"},   {"mp4", "video/mp4"},        {"wasm", "application/wasm"},
      {"zzzunknown", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(HLVURLSchemeHandler::getMimeType(c.extension), c.mime);
  }
}

TEST(HLVURLSchemeHandlerTables, MediaExtensions) {
  // The upper-case and mixed-case entries at the end must match like the lower-case ones.
  for (const char* media : {"m4v", "mov", "mp4", "aac", "ac3", "aiff", "au", "flac", "m4a", "mp3", "wav", "MP4",
                            "Mov", "WAV"}) {
    EXPECT_TRUE(HLVURLSchemeHandler::isMediaExtension(media)) << media;
  }
  // Near misses: only whole extensions count, so "mp4x" and "m4" fail next to "mp4", and "aif"
  // fails although "aiff" is listed. "webm" and "ogg" are not in this table either.
  for (const char* other : {"", "webm", "ogg", "mp4x", "m4", "html", "aif"}) {
    EXPECT_FALSE(HLVURLSchemeHandler::isMediaExtension(other)) << other;
  }
}

}  // namespace
}  // namespace halvane
