#include "HLVFilesystemURLProtocol.h"

#include "HLVFile.h"
#include "HLVLocalFilesystem.h"
#include "HLVURLProtocols.h"

#include <filesystem>

namespace halvane {

namespace {

HLV_PROVIDE_SERVICES(FilesystemURLProtocol, [](ServiceRegistry& services) {
  services.add(std::make_shared<HLVURLProtocol>(kHLVFilesystemURLPrefix, [](std::weak_ptr<HLVBridgeHost> host) {
    return std::make_shared<HLVFilesystemURLProtocol>(std::move(host));
  }));
});

struct ReadAnswer {
  std::optional<std::string> bytes;
  std::string mimeType;
  int error = NOT_FOUND_ERR;
};

// fetch() from the app's own pages needs the origin allowed: file: documents
// (origin "null") and the app scheme may read entries; web (http, https)
// origins may not, so a remote page shown in the web view cannot read files.
std::optional<std::string> allowedOrigin(const URLSchemeTask& task) {
  auto origin = task.header("Origin");
  if (!origin || origin->empty()) return std::nullopt;
  if (origin->starts_with("http:") || origin->starts_with("https:")) return std::nullopt;
  return origin;
}

void respond(URLSchemeTask& task, ReadAnswer answer) {
  if (task.isStopped()) return;
  if (answer.error != 0 || !answer.bytes) {
    task.didReceiveResponse(404, {{"Cache-Control", "no-cache"}}, 0);
    task.didFinish();
    return;
  }
  const auto length = static_cast<std::uint64_t>(answer.bytes->size());
  std::vector<std::pair<std::string, std::string>> headers{{"Cache-Control", "no-cache"},
                                                           {"Content-Type", answer.mimeType}};
  if (auto origin = allowedOrigin(task)) headers.emplace_back("Access-Control-Allow-Origin", *origin);
  task.didReceiveResponse(200, std::move(headers), length);
  if (length > 0) task.didReceiveData(std::move(*answer.bytes));
  task.didFinish();
}

}  // namespace

void HLVFilesystemURLProtocol::startURLSchemeTask(WebView&, std::shared_ptr<URLSchemeTask> task) {
  std::shared_ptr<HLVFile> service = HLVFile::filePlugin();
  if (!service) {
    if (auto host = host_.lock()) service = std::dynamic_pointer_cast<HLVFile>(host->getCommandInstance("File"));
  }
  serve(service, std::move(task));
}

void HLVFilesystemURLProtocol::serve(const std::shared_ptr<HLVFile>& service, std::shared_ptr<URLSchemeTask> task) {
  if (!task) return;
  const HLVFilesystemURL url = HLVFilesystemURL::fileSystemURLWithString(task->url());
  std::shared_ptr<HLVFileSystem> fileSystem = service ? service->filesystemForURL(url) : nullptr;
  if (!fileSystem) {
    respond(*task, {});
    return;
  }
  auto path = dynamic_cast<HLVLocalFilesystem*>(fileSystem.get()) ? service->filesystemPathForURL(url) : std::nullopt;
  if (path) {
    // A local file streams from disk, as the app scheme's do, whatever its
    // size; only the app's own folders are served.
    std::error_code error;
    const bool servable = service->mayReadLocalPath(*path) && std::filesystem::is_regular_file(*path, error);
    const std::uint64_t size = servable ? std::filesystem::file_size(*path, error) : 0;
    if (!servable || error) {
      respond(*task, {});
      return;
    }
    std::vector<std::pair<std::string, std::string>> headers{
        {"Cache-Control", "no-cache"},
        {"Content-Type", hlvMimeTypeFromPath(path->string()).value_or("application/octet-stream")}};
    if (auto origin = allowedOrigin(*task)) headers.emplace_back("Access-Control-Allow-Origin", *origin);
    task->didReceiveResponse(200, std::move(headers), size);
    if (size > 0) task->didReceiveFile(path->string(), 0, size);
    task->didFinish();
    return;
  }
  auto read = [fileSystem, url] {
    ReadAnswer answer;
    fileSystem->readFileAtURL(url, 0, -1, [&](std::optional<std::string> bytes, std::optional<std::string> mime, int error) {
      answer.bytes = std::move(bytes);
      answer.mimeType = mime.value_or("application/octet-stream");
      answer.error = error;
    });
    return answer;
  };
  auto delegate = service->commandDelegate();
  MainDispatcher* main = service->mainDispatcher();
  if (!delegate || !main) {
    respond(*task, read());
    return;
  }
  // The task goes with the answer to the main thread, so the pool keeps no
  // reference to it once the read is done.
  delegate->runInBackground([read, main, task = std::move(task)]() mutable {
    auto answer = std::make_shared<ReadAnswer>(read());
    main->post([task = std::move(task), answer] { respond(*task, std::move(*answer)); });
  });
}

}  // namespace halvane
