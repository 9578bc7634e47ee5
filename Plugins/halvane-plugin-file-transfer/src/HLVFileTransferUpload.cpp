/*
 * Turns the page's upload call into an HTTP request: upload checks the arguments, finds the bytes
 * to send, builds headers and body, and passes the request with a Transfer record to start. The
 * bytes come from a data: URL that decodeIntoFile writes to a temporary file, from a photo-library
 * asset that photoStream reads in pieces, or from a path the file service resolves. All three end
 * up in one variant with a known size, so the later steps treat them alike. Unusable input leaves
 * through refuse, directly or by a BadInput caught at the end, so call has to stay in upload until
 * the record takes it.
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

// --- Upload ---------------------------------------------------------------------------------

std::optional<std::pair<std::filesystem::path, uint64_t>> HLVFileTransfer::decodeIntoFile(const std::string& url) {
  // Decodes in pieces of at most 1 MiB, so the decoded body is never held in memory whole. The URL
  // must already contain a comma: the decoder's constructor throws BadInput without one, and by
  // then the file has been opened. The size returned is the count of decoded bytes, which upload
  // needs for Content-Length.
  std::error_code error;
  std::filesystem::create_directories(temporaryFolder_, error);
  const auto path = temporaryFolder_ / (".upload-" + randomFileSuffix());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  transfer::DataURLDecoder decoder(url);
  std::vector<uint8_t> buffer(1 << 20);
  uint64_t size = 0;
  while (out) {
    const std::size_t n = decoder.read(buffer.data(), buffer.size());
    if (n == 0) break;
    out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(n));
    size += n;
  }
  // Covers every way of failing at once: a file that did not open, a write that failed in the
  // loop, and buffered bytes that cannot be written now. The partial file goes, so the caller has
  // nothing to remove.
  if (!out.flush()) {
    std::filesystem::remove(path, error);
    return std::nullopt;
  }
  return std::make_pair(path, size);
}

std::optional<HttpBodyStream> HLVFileTransfer::photoStream(const std::string& assetURL) {
  if (!photoLibrary_) return std::nullopt;
  auto info = photoLibrary_->assetInfo(assetURL);
  if (!info.value) return std::nullopt;
  // Read in pieces on the client's network thread (the library may be
  // called from any thread).
  HttpBodyStream stream;
  // The length is fixed here from the asset's info, before any byte is read, because the request's
  // Content-Length is computed from it.
  stream.length = info.value->size;
  stream.name = info.value->fileName;
  // The library and the URL are captured by value because the stream is opened after this function
  // has returned. Each open makes its own offset, so a body opened a second time starts again at
  // byte 0. The offset sits behind a shared pointer so that copies of one reader advance together.
  stream.open = [library = photoLibrary_, assetURL]() -> HttpBodyStream::Reader {
    auto offset = std::make_shared<uint64_t>(0);
    return [library, assetURL, offset](uint8_t* buffer, size_t capacity) -> std::optional<size_t> {
      auto piece = library->readAsset(assetURL, *offset, capacity);
      // A piece larger than the buffer is treated as a failed read, since the copy below would run
      // past the buffer's end.
      if (!piece.value || piece.value->size() > capacity) return std::nullopt;
      std::memcpy(buffer, piece.value->data(), piece.value->size());
      *offset += piece.value->size();
      return piece.value->size();
    };
  };
  return stream;
}

void HLVFileTransfer::upload(HLVCall call) {
  const Json& args = call.arguments();
  // An argument beyond the end of the list reads as null, so a page may leave out trailing
  // arguments and get the defaults below.
  auto at = [&](std::size_t index) -> Json { return index < args.size() ? args[index] : Json(nullptr); };
  const Json sourceArg = at(0), serverArg = at(1);
  // Values that are not text become "" for now, so that admit and every refusal have strings to
  // work with. The wrong type itself is reported inside the try block.
  const std::string source = sourceArg.is_string() ? sourceArg.get<std::string>() : "";
  const std::string server = serverArg.is_string() ? serverArg.get<std::string>() : "";
  std::string objectId;
  if (!admit(call, at(9), source, server, objectId)) return;

  try {
    auto text = [&](std::size_t index, const char* what, const char* fallback) {
      const Json value = at(index);
      if (value.is_null()) return std::string(fallback);
      if (!value.is_string()) throw BadInput(std::string("the ") + what + " (position " + std::to_string(index) + ") must be text");
      return value.get<std::string>();
    };
    auto flag = [&](std::size_t index, const char* what, bool fallback) {
      const Json value = at(index);
      if (value.is_null()) return fallback;
      if (!value.is_boolean()) throw BadInput(std::string("the ") + what + " (position " + std::to_string(index) + ") must be true or false");
      return value.get<bool>();
    };
    if (!sourceArg.is_string()) throw BadInput("the file to upload (position 0) must be text");
    if (!serverArg.is_string()) throw BadInput("the server URL (position 1) must be text");
    const std::string fieldName = text(2, "field name", "file");
    const std::string fileName = text(3, "file name", "image.jpg");
    const std::string mimeType = text(4, "MIME type", "image/jpeg");
    const Json parameters = at(5);
    if (!parameters.is_null() && !parameters.is_object()) throw BadInput("the parameters (position 5) must be a record");
    const bool trustAllHosts = flag(6, "trust-all-hosts flag", false);
    const bool chunkedMode = flag(7, "chunked-mode flag", true);
    const Json headers = at(8);
    const std::string method = text(10, "HTTP method", "POST");
    if (method.empty() || method.find_first_of(" \t\r\n") != std::string::npos) {
      throw BadInput("the HTTP method (position 10) must be one word");
    }

    // The server URL first: nothing is read for a request that cannot go.
    if (!isWebScheme(parseURL(server))) {
      logf("File Transfer Error: Invalid server URL {}", transfer::urlForLog(server));
      refuse(call, kInvalidURL, source, server, "Invalid server URL");
      return;
    }

    // The bytes to send, streamed whatever their source: a file from disk,
    // a photo-library asset in pieces, a data: URL decoded into a hidden
    // file first. Only a file system without native paths other than the
    // photo library is read into memory.
    std::variant<std::vector<uint8_t>, std::filesystem::path, HttpBodyStream> content;
    uint64_t fileSize = 0;
    // A decoded data: URL: the transfer removes it when it ends; until the
    // transfer has it, a refusal removes it here.
    struct RemovedUnlessKept {
      std::filesystem::path path;
      ~RemovedUnlessKept() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove(path, ignored);
      }
    } decodedFile;
    // Returns nothing, like upload itself, so the branches below can log, answer and leave in one
    // return statement.
    auto unreadable = [&](const std::string& why) {
      logf("Error opening file {}: {}", transfer::urlForLog(source), why);
      refuse(call, kFileNotFound, source, server, "Could not read the file to upload");
    };
    const auto fileSystemURL = HLVFilesystemURL::fileSystemURLWithString(source);
    if (source.starts_with("data:") && source.find("base64") != std::string::npos) {
      if (source.find(',') == std::string::npos) {
        refuse(call, kInvalidURL, source, server, "The data URL has no \",\"");
        return;
      }
      auto decoded = decodeIntoFile(source);
      if (!decoded) return unreadable("could not decode it into a temporary file");
      decodedFile.path = decoded->first;
      fileSize = decoded->second;
      content = decodedFile.path;
    } else if (fileSystemURL.fileSystemName == std::string(kHLVAssetsLibraryScheme)) {
      auto stream = photoStream(HLVAssetLibraryFilesystem::assetLibraryURLForLocalURL(fileSystemURL));
      if (!stream) return unreadable("no such picture in the photo library, or no access to it");
      fileSize = stream->length;
      content = std::move(*stream);
    } else {
      // Any form the file plugin hands out, inside the app's folders.
      auto service = files();
      const auto path = service ? service->localPath(source, FileSystems::Access::Read) : std::nullopt;
      if (!path) return unreadable("not a file of the app's own");
      std::error_code error;
      // Opening the file once finds missing read permission now, while the page can still be told
      // that the file is unreadable.
      if (!std::filesystem::is_regular_file(*path, error) || !std::ifstream(*path).good()) {
        return unreadable("no readable file there");
      }
      fileSize = std::filesystem::file_size(*path, error);
      if (error) return unreadable(error.message());
      content = *path;
    }

    HttpRequest request;
    request.method = method;
    request.url = server;
    // A "__cookie" parameter takes the place of the cookie jar: the request carries that one value
    // and is given no jar. multipartFraming skips the same key, so it is not sent as a form field
    // as well.
    if (parameters.is_object() && parameters.contains("__cookie") && !parameters["__cookie"].is_null()) {
      const Json& cookie = parameters["__cookie"];
      request.headers.emplace_back("Cookie", cookie.is_string() ? cookie.get<std::string>() : transfer::numberText(cookie));
    } else {
      request.cookieJar = cookieJar_;
    }
    // Only the name counts, in any case: a page header "content-type" switches the form framing
    // off whatever its value, and the body is then the file's bare bytes.
    bool multipart = true;  // unless the page names the body's type
    if (headers.is_object()) {
      for (const auto& [name, value] : headers.items()) {
        if (equalsIgnoringASCIICase(name, "Content-Type")) multipart = false;
      }
    }
    if (multipart) request.headers.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + transfer::kBoundary);
    // Runs once the defaults are in place, because each name the page gives replaces what is
    // there. A Cookie among the page's headers therefore wins over one taken from "__cookie".
    transfer::applyHeaders(request.headers, headers);

    auto pieces = std::vector<HttpBodyPart>{};
    // Must equal the sum of all pieces. With 400 bytes of framing before a 1000-byte file and the
    // 45 bytes of closing boundary after it, length is 1445, while fileSize stays 1000.
    uint64_t length = fileSize;
    if (multipart) {
      const auto framing = transfer::multipartFraming(parameters, fieldName, fileName, mimeType, fileSize);
      pieces.push_back({std::vector<uint8_t>(framing.before.begin(), framing.before.end())});
      // An empty file adds no piece, but the framing around it still goes out, so the server
      // receives a file part with no content.
      if (fileSize > 0) pieces.push_back({content});
      pieces.push_back({std::vector<uint8_t>(framing.after.begin(), framing.after.end())});
      length += framing.before.size() + framing.after.size();
    } else {
      if (fileSize == 0 && chunkedMode) {
        logLine("Uploading of an empty file is not supported for chunkedMode=true and multipart=false");
      }
      if (fileSize > 0) pieces.push_back({content});
    }
    // Set after applyHeaders so that the computed length is applied last, over whatever the page's
    // headers held.
    setHttpHeader(request.headers, "Content-Length", std::to_string(length));
    logf("FileTransfer upload fileData length: {}", fileSize);
    request.body = std::move(pieces);
    request.trust = trustFor(trustAllHosts, server);

    auto record = std::make_shared<Transfer>();
    record->direction = Transfer::Upload;
    record->objectId = objectId;
    // Every BadInput thrown in this function comes before this move, because the handler at the
    // end still answers through call.
    record->call = std::move(call);
    record->source = source;
    record->target = server;
    record->bodyLength = length;
    // Taking the path out leaves decodedFile empty, so its destructor does not delete the file
    // when upload returns. From here Transfer::cleanUp removes it. For the other two sources the
    // path is empty and cleanUp skips it.
    record->temporary = std::exchange(decodedFile.path, {});
    start(record, std::move(request));
  } catch (const BadInput& error) {
    refuse(call, kInvalidURL, source, server, error.what());
  }
}

}  // namespace halvane
