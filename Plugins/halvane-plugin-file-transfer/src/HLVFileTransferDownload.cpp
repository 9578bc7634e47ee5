/*
 * Prepares downloads: checks the page's arguments, resolves the target to a writable native path
 * and opens a temporary file beside it. Web URLs then go to start(), while "file:" and "data:"
 * sources go to downloadLocal(), which fills the same temporary file. Both routes meet in
 * completed(), so renaming, final progress and the answer are shared. File copying runs on the
 * background pool and reaches the transfer's progress and outcome only through tasks posted to the
 * main thread.
 */
#include "HLVFileTransferPrivate.h"

#include "HLVAssetLibraryFilesystem.h"
#include "Platform/FileSystems.h"
#include "HLVPluginResult.h"
#include "Platform/Files.h"
#include "Platform/HttpHeaders.h"
#include "Platform/Logger.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <utility>

namespace halvane {

using namespace transfer;

// --- Download ----------------------------------------------------------------------------------

void HLVFileTransfer::download(HLVCall call) {
  const Json& args = call.arguments();
  // Positions past the end read as null, so a short argument list behaves like one padded with
  // nulls.
  auto at = [&](std::size_t index) -> Json { return index < args.size() ? args[index] : Json(nullptr); };
  const Json serverArg = at(0), targetArg = at(1);
  // Text of the wrong type becomes empty for now, because admit() needs strings for its error
  // record. The type itself is reported by the checks inside the try block.
  const std::string server = serverArg.is_string() ? serverArg.get<std::string>() : "";
  const std::string targetText = targetArg.is_string() ? targetArg.get<std::string>() : "";
  std::string objectId;
  if (!admit(call, at(3), server, targetText, objectId)) return;

  try {
    logLine("FileTransfer File Transfer downloading file...");
    if (!serverArg.is_string()) throw BadInput("the server URL (position 0) must be text");
    if (!targetArg.is_string()) throw BadInput("the target (position 1) must be text");
    const Json trustArg = at(2);
    if (!trustArg.is_null() && !trustArg.is_boolean()) throw BadInput("the trust-all-hosts flag (position 2) must be true or false");
    const bool trustAllHosts = trustArg.is_boolean() && trustArg.get<bool>();
    const Json headers = at(4);

    auto service = files();
    if (!service) throw BadInput("Downloads need the File service, which this app does not have");

    // The target: any form the file plugin hands out (a file-system URL, a
    // file URL, an app-scheme URL or a native path), which must lie in a
    // file system of the app and inside its writable folders. Error records
    // name a plain path by its file-system URL.
    std::string target = targetText;
    // Two names are kept: reference is what gets resolved to a path and later to the file's entry,
    // target is what error records show to the page.
    std::string reference = targetText;
    if (targetText.starts_with("/")) {
      reference = transfer::collapseSlashes(targetText);
    } else if (!parseURL(targetText)) {
      // Rescues a URL that fails to parse just because of unescaped characters such as spaces. If
      // the encoded form does not parse either, both names stay as given.
      if (std::string encoded = percentEncode(targetText, HLVURLComponent::Fragment); parseURL(encoded)) {
        target = reference = encoded;
      }
    }
    std::optional<std::filesystem::path> native = service->localPath(reference, FileSystems::Access::Write);
    const auto listedAs = native ? service->listedURL(*native) : std::nullopt;
    // A path the File service cannot list counts as unresolved, so the one test below covers both
    // lookups. It also refuses a path ending in a slash, which has no file name to write to.
    if (!listedAs) native.reset();
    if (listedAs && targetText.starts_with("/")) target = *listedAs;
    if (!native || !native->has_filename()) {
      logf("File Tranfer Error: Invalid target URL {}", transfer::urlForLog(targetText));
      refuse(call, kInvalidURL, server, target, "The target is outside every file system of the app");
      return;
    }

    const auto serverParts = parseURL(server);
    const bool local = serverParts && (serverParts->scheme == "file" || serverParts->scheme == "data");
    if (!isWebScheme(serverParts) && !local) {
      logf("File Transfer Error: Invalid server URL {}", transfer::urlForLog(server));
      refuse(call, kInvalidURL, server, target, "Invalid server URL");
      return;
    }

    auto record = std::make_shared<Transfer>();
    record->direction = Transfer::Download;
    record->objectId = objectId;
    // The record owns the call from here on, so the folder and file failures below answer through
    // sendTo() instead of refuse().
    record->call = std::move(call);
    record->source = server;
    record->target = target;
    record->targetPath = *native;
    record->entryReference = reference;

    // The parent folders now, so the body can stream beside the target.
    std::error_code error;
    // Notes the missing folders before they are made, outermost first, so a failed download can
    // take them away again. With /a present and the target /a/b/c/f.txt, the list becomes /a/b,
    // /a/b/c. The root is its own parent, and the break keeps the walk from circling there.
    for (auto folder = native->parent_path(); !std::filesystem::exists(folder, error); folder = folder.parent_path()) {
      record->createdFolders.insert(record->createdFolders.begin(), folder);
      if (folder == folder.parent_path()) break;
    }
    std::filesystem::create_directories(native->parent_path(), error);
    if (error) {
      record->cleanUp();
      Json body = errorRecord(*record, kFileNotFound, 0, "Could not create path to save downloaded file: " + error.message());
      sendTo(*record, HLVCommandStatus_IO_EXCEPTION, std::move(body));
      return;
    }
    record->temporary = temporarySiblingOf(*native, "transfer");
    // Creating the empty file now shows an unwritable folder before any request goes out. On
    // failure the path is cleared, as there is no file for cleanUp() to remove.
    if (!std::ofstream(record->temporary, std::ios::binary | std::ios::trunc)) {
      record->temporary.clear();
      record->cleanUp();
      Json body = errorRecord(*record, kFileNotFound, 0, "Could not create target file");
      sendTo(*record, HLVCommandStatus_IO_EXCEPTION, std::move(body));
      return;
    }

    if (local) {
      // start() is skipped for local sources, so the transfer has to be entered here for abort()
      // and the duplicate-id check to see it.
      active_[objectId] = record;
      downloadLocal(record, server);
      return;
    }
    HttpRequest request;
    request.url = server;
    transfer::applyHeaders(request.headers, headers);
    request.responseTo = HttpRequest::ResponseTo::File;
    request.responseFile = record->temporary;
    request.cookieJar = cookieJar_;
    request.trust = trustFor(trustAllHosts, server);
    // Copied before start() swaps in a private cookie jar; a later HEAD request makes its own copy
    // of the jar.
    record->lengthRequest = request;
    start(record, std::move(request));
  } catch (const BadInput& error) {
    refuse(call, kInvalidURL, server, targetText, error.what());
  }
}

void HLVFileTransfer::downloadLocal(const std::shared_ptr<Transfer>& transfer, const std::string& server) {
  // "file:" and "data:" sources answer as a response of status 200 would.
  transfer->status = 200;
  std::weak_ptr<HLVPlugin> weak = weak_from_this();
  // Runs on the main thread as the single end of every local source. A transfer stopped meanwhile
  // is just cleaned up, since its call needs no further answer from here.
  auto done = [weak, transfer](bool ok, uint64_t size, std::string why) {
    auto self = std::static_pointer_cast<HLVFileTransfer>(weak.lock());
    if (!self || !transfer->active) return transfer->cleanUp();
    if (!ok) {
      transfer->cleanUp();
      self->finish(transfer, HLVCommandStatus_ERROR, self->errorRecord(*transfer, kConnection, 0, why));
      return;
    }
    transfer->loaded = size;
    transfer->expected = static_cast<int64_t>(size);
    self->completed(transfer, HttpResponse{.status = 200, .bodyBytes = size});
  };
  if (server.starts_with("data:")) {
    const auto comma = server.find(',');
    std::vector<uint8_t> bytes;
    if (comma != std::string::npos) {
      const std::string_view head = std::string_view(server).substr(0, comma);
      if (head.ends_with(";base64")) bytes = *transfer::dataURLBytes(server);
      else {
        // Without the Base64 marker the data is percent-encoded text: "data:,a%20b" gives the
        // three bytes of "a b".
        const std::string decoded = percentDecode(std::string_view(server).substr(comma + 1));
        bytes.assign(decoded.begin(), decoded.end());
      }
    }
    std::ofstream out(transfer->temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const bool ok = static_cast<bool>(out.flush());
    const uint64_t size = bytes.size();
    // Posted instead of called directly, so the outcome is handled after download() has returned,
    // as with a network transfer.
    main_->post([done, ok, size] { done(ok, size, "Could not write the data"); });
    return;
  }
  const auto path = pathFromFileURL(server);
  // Local sources must lie under the roots that setHostEnvironment() registered; a URL that yields
  // no path is refused with the same message.
  if (!path || !confinement_.mayRead(*path)) {
    main_->post([done] { done(false, 0, "Could not read the file: it is outside the app's folders"); });
    return;
  }
  std::error_code sizeError;
  const auto size = std::filesystem::file_size(*path, sizeError);
  if (sizeError) {
    main_->post([done, why = sizeError.message()] { done(false, 0, "Could not read the file: " + why); });
    return;
  }
  // The size is known before copying, so progress events carry a real total from the first one on.
  transfer->expected = static_cast<int64_t>(size);
  // Copied in pieces on the pool, with progress; a stop ends the copy.
  MainDispatcher* main = main_;
  auto report = [weak, transfer](uint64_t copied) {
    auto self = std::static_pointer_cast<HLVFileTransfer>(weak.lock());
    if (!self || !transfer->active) return;
    transfer->loaded = copied;
    self->queueProgressEvent(transfer);
  };
  // The pool thread watches the shared stopped flag and leaves active alone, which belongs to the
  // main thread.
  pool_->post([main, done, report, from = *path, to = transfer->temporary, stopped = transfer->stopped] {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    std::vector<char> buffer(1 << 20);
    uint64_t copied = 0;
    auto last = std::chrono::steady_clock::now();
    // Copies up to 1 MiB (1 << 20 bytes) per round and looks for a stop between rounds. A 2.5 MiB
    // file takes three reads; the last is short and sets end-of-file, but its bytes are still
    // written before the loop ends.
    while (in && out && !stopped->load()) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      const auto n = in.gcount();
      if (n <= 0) break;
      out.write(buffer.data(), n);
      copied += static_cast<uint64_t>(n);
      // Reports are at least 100 ms apart, to spare the main loop. A quick copy may send none, as
      // completed() adds the closing event anyway.
      if (const auto now = std::chrono::steady_clock::now(); now - last >= std::chrono::milliseconds(100)) {
        last = now;
        main->post([report, copied] { report(copied); });
      }
    }
    // Reaching the end of the file sets the stream's fail state, so bad() is tested instead, which
    // marks real read errors. The flush brings out write errors still hidden in the buffer, such
    // as a full disk. A stopped copy may count as ok here, but done() looks at active first.
    const bool ok = in.is_open() && !in.bad() && static_cast<bool>(out.flush());
    main->post([done, ok, copied] { done(ok, copied, "Could not read the file"); });
  });
}

}  // namespace halvane
