/*
 * Answers the web view's requests for hlvfile URLs with the contents of files. A request first has
 * to come from a view showing one of the app's own pages; then the URL is resolved to a registered
 * file system. Files of a local file system are handed over by path, while other file systems are
 * read whole into memory on the background pool and answered on the main thread. Refusals and
 * failed reads all end as an empty 404, so a page cannot tell them apart.
 */
#include "HLVFilesystemURLProtocol.h"

#include "HLVFile.h"
#include "HLVLocalFilesystem.h"
#include "HLVURLProtocols.h"
#include "HLVWebViewEngineProtocol.h"
#include "Platform/Text.h"

#include <filesystem>

namespace halvane {

namespace {

HLV_PROVIDE_SERVICES(FilesystemURLProtocol, [](ServiceRegistry& services) {
  // Local (for an app of file: pages): a remote document cannot load the
  // app's files at all.
  services.add(std::make_shared<HLVURLProtocol>(
      kHLVFilesystemURLPrefix,
      [](std::weak_ptr<HLVBridgeHost> host) { return std::make_shared<HLVFilesystemURLProtocol>(std::move(host)); },
      true));
});

// The error starts as NOT_FOUND_ERR, so a default-constructed answer is already a refusal; callers
// pass {} to send a 404.
struct ReadAnswer {
  std::optional<std::string> bytes;
  std::string mimeType;
  int error = NOT_FOUND_ERR;
};

void respond(URLSchemeTask& task, ReadAnswer answer, const std::optional<std::string>& appOrigin) {
  // The page may have dropped the request while a background read was running, and a stopped task
  // must not be answered.
  if (task.isStopped()) return;
  if (answer.error != 0 || !answer.bytes) {
    task.didReceiveResponse(404, {{"Cache-Control", "no-cache"}}, 0);
    task.didFinish();
    return;
  }
  // The length is taken before the bytes are moved out below.
  const auto length = static_cast<std::uint64_t>(answer.bytes->size());
  std::vector<std::pair<std::string, std::string>> headers{{"Cache-Control", "no-cache"},
                                                           {"Content-Type", answer.mimeType}};
  if (auto origin = HLVFilesystemURLProtocol::allowedOrigin(task.header("Origin"), appOrigin))
    headers.emplace_back("Access-Control-Allow-Origin", *origin);
  task.didReceiveResponse(200, std::move(headers), length);
  if (length > 0) task.didReceiveData(std::move(*answer.bytes));
  task.didFinish();
}

}  // namespace

// Gives the value for Access-Control-Allow-Origin, or none to leave the header out. The request's
// own spelling is returned, so an origin differing from the app's only in letter case gets back
// exactly what it sent.
std::optional<std::string> HLVFilesystemURLProtocol::allowedOrigin(const std::optional<std::string>& origin,
                                                                   const std::optional<std::string>& appOrigin) {
  if (!origin || !appOrigin || origin->empty()) return std::nullopt;
  // An app whose pages have the opaque origin "null" matches only "null"; any other app refuses
  // "null", which unrelated documents can send as well.
  if (*appOrigin == "null") return *origin == "null" ? origin : std::nullopt;
  if (*origin == "null" || !equalsIgnoringASCIICase(*origin, *appOrigin)) return std::nullopt;
  return origin;
}

void HLVFilesystemURLProtocol::startURLSchemeTask(WebView& webView, std::shared_ptr<URLSchemeTask> task) {
  std::shared_ptr<HLVFile> service = HLVFile::filePlugin();
  if (!service) {
    // If no file service has initialised, the host is asked for its "File" plugin. The host is
    // held weakly, so it may be gone; then service stays null and the request ends as a 404.
    if (auto host = host_.lock()) service = std::dynamic_pointer_cast<HLVFile>(host->getCommandInstance("File"));
  }
  // Only a view that shows one of the app's own pages gets the app's files:
  // not a remote page the app navigated to, nor one in another window.
  auto engine = service ? service->webViewEngine() : nullptr;
  if (task && (!engine || !engine->isBridgeDocument(webView.documentURL()))) {
    respond(*task, {}, std::nullopt);
    return;
  }
  serve(service, std::move(task));
}

// Does not look at which page is asking: startURLSchemeTask checks that first, and a new caller
// must do the same.
void HLVFilesystemURLProtocol::serve(const std::shared_ptr<HLVFile>& service, std::shared_ptr<URLSchemeTask> task) {
  if (!task) return;
  const HLVFilesystemURL url = HLVFilesystemURL::fileSystemURLWithString(task->url());
  std::shared_ptr<HLVFileSystem> fileSystem = service ? service->filesystemForURL(url) : nullptr;
  auto engine = service ? service->webViewEngine() : nullptr;
  const std::optional<std::string> appOrigin = engine ? engine->appPageOrigin() : std::nullopt;
  if (!fileSystem) {
    respond(*task, {}, appOrigin);
    return;
  }
  // Only a local file system takes the path route; for another one, or when no path comes back,
  // the read below goes through readFileAtURL.
  auto path = dynamic_cast<HLVLocalFilesystem*>(fileSystem.get()) ? service->filesystemPathForURL(url) : std::nullopt;
  if (path) {
    // A local file streams from disk, as the app scheme's do, whatever its
    // size; only the app's own folders are served.
    std::error_code error;
    // The folder check comes first, so a path outside the app's folders is not even probed on
    // disk. Directories fail the second test.
    const bool servable = service->mayReadLocalPath(*path) && std::filesystem::is_regular_file(*path, error);
    // If the file vanishes between the two calls, file_size sets the error and the request gets a
    // 404.
    const std::uint64_t size = servable ? std::filesystem::file_size(*path, error) : 0;
    if (!servable || error) {
      respond(*task, {}, appOrigin);
      return;
    }
    std::vector<std::pair<std::string, std::string>> headers{
        {"Cache-Control", "no-cache"},
        {"Content-Type", hlvMimeTypeFromPath(path->string()).value_or("application/octet-stream")}};
    if (auto origin = allowedOrigin(task->header("Origin"), appOrigin))
      headers.emplace_back("Access-Control-Allow-Origin", *origin);
    task->didReceiveResponse(200, std::move(headers), size);
    if (size > 0) task->didReceiveFile(path->string(), 0, size);
    task->didFinish();
    return;
  }
  // Holds the file system and a copy of the URL, because it may run after serve has returned.
  auto read = [fileSystem, url] {
    ReadAnswer answer;
    // The end of -1 reads to the end of the file. Capturing the local answer by reference works
    // because readFileAtURL calls back before it returns.
    fileSystem->readFileAtURL(url, 0, -1, [&](std::optional<std::string> bytes, std::optional<std::string> mime, int error) {
      answer.bytes = std::move(bytes);
      answer.mimeType = mime.value_or("application/octet-stream");
      answer.error = error;
    });
    return answer;
  };
  auto delegate = service->commandDelegate();
  MainDispatcher* main = service->mainDispatcher();
  // Without a pool or main dispatcher the read runs here and blocks the calling thread.
  if (!delegate || !main) {
    respond(*task, read(), appOrigin);
    return;
  }
  // The task goes with the answer to the main thread, so the pool keeps no
  // reference to it once the read is done.
  delegate->runInBackground([read, main, appOrigin, task = std::move(task)]() mutable {
    // The bytes sit behind a shared pointer so that the posted function can move them out without
    // copying, although its own captures are const.
    auto answer = std::make_shared<ReadAnswer>(read());
    main->post([task = std::move(task), answer, appOrigin] { respond(*task, std::move(*answer), appOrigin); });
  });
}

}  // namespace halvane
