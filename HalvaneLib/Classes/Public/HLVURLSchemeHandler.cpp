/*
 * Answers a web view's request for an app URL by mapping it to a local file and having the
 * platform stream that file. A request is first offered to the plugins, unless a folder is being
 * served; if none takes it, servedFile asks fileForURL for a path and checks that it can be read.
 * The answer is then 404, 416, 206 or 200, depending on the file and the Range header. fileForURL
 * reports most refusals by returning the root folder, which servedFile rejects because it is not a
 * regular file.
 */
#include "HLVURLSchemeHandler.h"

#include "Platform/PathConfinement.h"

#include "HLVPluginRegistry.h"
#include "HLVURL.h"
#include "HLVAppURLMapping.h"
#include "HLVBridgeHost.h"
#include "HLVPlugin.h"
#include "Platform/Bundle.h"
#include "Platform/ByteRange.h"
#include "Platform/MainThread.h"
#include "Platform/MimeTypes.h"
#include "Platform/Text.h"

#include <algorithm>
#include <array>

#include <unistd.h>

namespace halvane {

namespace fs = std::filesystem;

namespace {

// `what` must not be empty: an empty string would be found at the same place forever and the loop
// would not end.
void removeAll(std::string& text, const std::string& what) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}
}  // namespace

HLVURLSchemeHandler::HLVURLSchemeHandler(std::weak_ptr<HLVBridgeHost> viewController)
    : viewController_(std::move(viewController)) {}

HLVURLSchemeHandler::HLVURLSchemeHandler(std::weak_ptr<HLVBridgeHost> viewController, FolderServing serving)
    : viewController_(std::move(viewController)), serving_(std::move(serving)) {}

std::string HLVURLSchemeHandler::getMimeType(const std::string& extension) {
  if (extension.empty()) return "text/html";
  return mimeTypeForExtension(extension).value_or("application/octet-stream");
}

bool HLVURLSchemeHandler::isMediaExtension(const std::string& extension) {
  static const std::array<const char*, 11> kMedia = {"m4v", "mov", "mp4", "aac", "ac3", "aiff",
                                                     "au",  "flac", "m4a", "mp3", "wav"};
  // The table is in lower case, so "MP3" matches only after this step.
  const std::string lower = asciiLowercase(extension);
  return std::any_of(kMedia.begin(), kMedia.end(), [&](const char* media) { return lower == media; });
}

std::optional<fs::path> HLVURLSchemeHandler::fileForURL(const std::string& url) const {
  auto host = viewController_.lock();
  if (!host || !host->mainBundle()) return std::nullopt;
  // The serving folder is asked anew here on each call. Otherwise the web folder is joined to the
  // bundle path; an absolute folder name would replace the bundle path, as operator/ does.
  const fs::path root = (serving_ && serving_->folder ? serving_->folder()
                                                     : host->mainBundle()->bundlePath() / host->wwwFolderName())
                            .lexically_normal();
  auto parts = parseURL(url);
  const auto scheme = host->contentScheme();
  if (!parts || !scheme || !equalsIgnoringASCIICase(parts->scheme, *scheme)) {
    return root;  // a folder: reading it fails, the answer is 404
  }
  // Decoding comes before the prefix test and the dot segment check, so "%2e%2e" is judged as
  // "..".
  std::string path = percentDecode(parts->path);
  if (path.rfind(kHLVAppFilePrefix, 0) == 0) {
    removeAll(path, kHLVAppFilePrefix);
    // Device files only from the app's own folders: its sandbox and its
    // bundle, judged after links and ".." are resolved.
    PathConfinement confinement;
    // Without a sandbox home, only the bundle is left as a permitted root.
    if (const fs::path home = host->sandboxHome(); !home.empty()) confinement.addWritableRoot(home);
    confinement.addReadOnlyRoot(host->mainBundle()->bundlePath());
    const fs::path file = fs::path(path).lexically_normal();
    if (!confinement.mayRead(file)) return root;
    // Served by the path that was judged, not through the links again.
    std::error_code ec;
    // weakly_canonical accepts a path whose tail does not exist, so a missing file still comes
    // back as a path and becomes a 404 in servedFile.
    fs::path resolved = fs::weakly_canonical(file, ec);
    return ec ? root : resolved;
  }
  if (!root.is_absolute()) return std::nullopt;  // no folder to serve from
  // A path without an extension counts as a folder, and the page comes from the root, not from
  // that folder: "/docs/intro" gives root/index.html when the page is "index.html".
  if (path.empty() || path == "/" || pathExtension(path).empty()) {
    const std::string page = serving_ ? serving_->folderPage : HLVStartPage::parse(host->startPagePath()).path;
    return (root / page).lexically_normal();
  }
  // Dot segments never climb out of the web folder.
  fs::path file = (root / fs::path(path).relative_path()).lexically_normal();
  // relative_path() has dropped the leading slash, because joining an absolute path would replace
  // root. With root /b/www, "/../x.js" normalizes to /b/x.js, which is outside, so the root is
  // returned.
  if (!isPathInside(file, root)) return root;
  const fs::path rel = file.lexically_relative(root);
  std::error_code ec;
  // The web folder comes first, then the framework's files, then plugin modules, so an app file
  // hides a built-in one of the same name.
  if (fs::exists(file, ec)) return file;
  const fs::path framework = host->frameworkWWWFolder();
  if (!framework.empty()) {
    const fs::path builtIn = (framework / rel).lexically_normal();
    if (fs::is_regular_file(builtIn, ec)) return builtIn;
  }
  // "plugins/<package>/www/<file>": a page module of a plugin package.
  const fs::path packages = host->frameworkPluginsFolder();
  // Walks the components: "plugins/p/www/a/b.js" gives package "p" and inside "a/b.js". Each
  // ++part is checked against end() before it is read, so a path that stops at "www" falls
  // through.
  auto part = rel.begin();
  if (!packages.empty() && part != rel.end() && *part == "plugins" && ++part != rel.end()) {
    const fs::path package = *part;
    if (++part != rel.end() && *part == "www" && ++part != rel.end()) {
      fs::path inside;
      for (; part != rel.end(); ++part) inside /= *part;
      const fs::path module = (packages / package / "www" / inside).lexically_normal();
      if (fs::is_regular_file(module, ec)) return module;
    }
  }
  // Nothing was found: the web folder path is returned all the same, and servedFile turns it into
  // a 404.
  return file;
}

// Unless a plugin's hook takes the task over, each way out sends one response and then didFinish.
void HLVURLSchemeHandler::startURLSchemeTask(WebView&, std::shared_ptr<URLSchemeTask> task) {
  HLV_ASSERT_MAIN_THREAD();
  auto host = viewController_.lock();
  if (host && !serving_) {
    for (const auto& plugin : host->pluginObjects()) {
      // Set before the hook is asked, so schemePlugin() already names this plugin while its hook
      // runs.
      schemePlugin_ = plugin;
      HLVSchemeTaskHook* hook = plugin ? plugin->schemeTaskHook() : nullptr;
      if (hook && hook->overrideSchemeTask(*task)) return;
    }
  }
  const auto parts = parseURL(task->url());
  const std::string extension = parts ? pathExtension(percentDecode(parts->path)) : std::string();
  const auto served = servedFile(task->url());
  if (!served) {
    task->didReceiveResponse(404, {{"Content-Type", getMimeType(extension)}, {"Cache-Control", "no-cache"}}, 0);
    task->didFinish();
    return;
  }
  const std::string& mime = served->mimeType;
  std::error_code ec;
  const uint64_t size = fs::file_size(served->path, ec);

  // A single byte range is answered with just that part of the file.
  if (const auto rangeHeader = task->header("Range")) {
    // Outcomes other than the two handled below fall through to the answer with the whole file.
    const RangeDecision decision = decideByteRange(*rangeHeader, size);
    if (decision.outcome == RangeOutcome::Unsatisfiable) {
      task->didReceiveResponse(416, {{"Content-Type", mime}, {"Cache-Control", "no-cache"},
                                     {"Content-Range", unsatisfiedContentRange(size)}}, 0);
      task->didFinish();
      return;
    }
    if (decision.outcome == RangeOutcome::Partial) {
      const ByteRange& range = decision.range;
      task->didReceiveResponse(206, {{"Content-Type", mime}, {"Cache-Control", "no-cache"},
                                     {"Content-Range", contentRange(range, size)}, {"Accept-Ranges", "bytes"},
                                     {"Content-Length", std::to_string(range.length)}}, range.length);
      task->didReceiveFile(served->path, range.offset, range.length);
      task->didFinish();
      return;
    }
  }
  // Media files get a Content-Length and no "no-cache" header; other files get the reverse.
  if (isMediaExtension(extension)) {
    task->didReceiveResponse(200, {{"Content-Type", mime}, {"Content-Length", std::to_string(size)}}, size);
  } else {
    task->didReceiveResponse(200, {{"Content-Type", mime}, {"Cache-Control", "no-cache"}}, size);
  }
  task->didReceiveFile(served->path, 0, size);
  task->didFinish();
}

std::optional<RelayedFile> HLVURLSchemeHandler::servedFile(const std::string& url) const {
  const auto file = fileForURL(url);
  std::error_code ec;
  // Checking readability here gives a 404 before any 200 header has been sent.
  if (!file || !fs::is_regular_file(*file, ec) || ::access(file->c_str(), R_OK) != 0) return std::nullopt;
  const auto parts = parseURL(url);
  // The type follows the extension in the URL, not that of the file found: "/docs" has none, so
  // the start page it yields is sent as text/html.
  const std::string extension = parts ? pathExtension(percentDecode(parts->path)) : std::string();
  return RelayedFile{file->string(), getMimeType(extension)};
}

void HLVURLSchemeHandler::stopURLSchemeTask(WebView&, std::shared_ptr<URLSchemeTask> task) {
  HLV_ASSERT_MAIN_THREAD();
  auto plugin = schemePlugin_.lock();
  // If the plugin has been destroyed in the meantime, the weak pointer is empty and the stop is
  // dropped.
  if (HLVSchemeTaskHook* hook = plugin ? plugin->schemeTaskHook() : nullptr) hook->stopSchemeTask(*task);
}

}  // namespace halvane
