#include "HLVFileTransfer.h"

#include "HLVAssetLibraryFilesystem.h"
#include "HLVCommandDelegate.h"
#include "HLVFile.h"
#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"
#include "HLVURL.h"
#include "Platform/Logger.h"
#include "TransferRequests.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <utility>

namespace halvane {

HLV_REGISTER_PLUGIN(HLVFileTransfer, {{"upload", &HLVFileTransfer::upload},
                                      {"download", &HLVFileTransfer::download},
                                      {"abort", &HLVFileTransfer::abort}});

namespace {

constexpr int kFileNotFound = 1, kInvalidURL = 2, kConnection = 3, kAborted = 4, kNotModified = 5;
constexpr std::size_t kMaxErrorBody = 1 << 20;  // the body text of a failed download, at most

using transfer::BadInput;

bool isWebScheme(const std::optional<HLVURLParts>& parts) {
  return parts && (parts->scheme == "http" || parts->scheme == "https") && parts->hasAuthority && !parts->host.empty();
}

std::string randomSuffix() {
  std::random_device device;
  char buffer[20];
  std::snprintf(buffer, sizeof buffer, "%08x", static_cast<unsigned>(device()));
  return buffer;
}

std::string readPrefix(const std::filesystem::path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::string out(limit, '\0');
  in.read(out.data(), static_cast<std::streamsize>(limit));
  out.resize(static_cast<std::size_t>(in.gcount()));
  return out;
}

bool isEncoded(const transfer::Headers& headers) {
  auto encoding = transfer::headerValue(headers, "Content-Encoding");
  return encoding && !encoding->empty() && !equalsIgnoringASCIICase(*encoding, "identity");
}

std::optional<int64_t> contentLength(const transfer::Headers& headers) {
  auto value = transfer::headerValue(headers, "Content-Length");
  if (!value || value->empty()) return std::nullopt;
  try {
    std::size_t used = 0;
    const long long length = std::stoll(*value, &used);
    if (used != value->size() || length < 0) return std::nullopt;
    return length;
  } catch (...) {
    return std::nullopt;
  }
}

// A cookie jar (Netscape format) by cookie: "domain\tpath\tname" to its line.
using CookieLines = std::map<std::string, std::string>;

std::vector<std::string_view> cookieFields(std::string_view cookie) {
  std::vector<std::string_view> fields;
  for (std::size_t at = 0;;) {
    const auto tab = cookie.find('\t', at);
    fields.push_back(cookie.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
    if (tab == std::string_view::npos) return fields;
    at = tab + 1;
  }
}

CookieLines readCookies(const std::filesystem::path& jar) {
  CookieLines cookies;
  std::ifstream in(jar, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::string_view cookie = line;
    if (cookie.starts_with("#HttpOnly_")) cookie.remove_prefix(10);
    else if (cookie.empty() || cookie.front() == '#') continue;
    const auto fields = cookieFields(cookie);
    if (fields.size() < 7) continue;
    cookies[std::string(fields[0]) + "\t" + std::string(fields[2]) + "\t" + std::string(fields[5])] = line;
  }
  return cookies;
}

// Writes through a file beside `path` and a rename: readers see the old
// file or the new one, never a part.
bool writeAtomically(const std::filesystem::path& path, const std::string& text) {
  const auto temporary = path.parent_path() / ("." + path.filename().string() + "." + randomSuffix());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) std::filesystem::remove(temporary, error);
  return !error;
}

// A copy of the jar for one request (the HTTP client reads it at the start
// and writes it at the end); empty when there is nothing to copy from.
std::filesystem::path jarCopyFor(const std::filesystem::path& jar) {
  const auto copy = jar.parent_path() / (".transfer-" + randomSuffix() + ".txt");
  std::error_code error;
  if (std::filesystem::exists(jar, error)) {
    std::filesystem::copy_file(jar, copy, std::filesystem::copy_options::overwrite_existing, error);
  }
  return copy;
}

}  // namespace

struct HLVFileTransfer::Transfer {
  enum Direction { Upload = 1, Download = 2 };
  Direction direction = Upload;
  std::string objectId, callbackId, source, target;
  HttpClient::Id clientId = 0;
  std::optional<HttpClient::Id> lengthRequestId;
  bool active = true;  // in the table; false once answered or stopped
  int status = 0;
  int64_t expected = -1;
  uint64_t loaded = 0;
  bool lengthRequestPending = false;
  bool progressQueued = false;
  // Set when the transfer stops; read by work off the main thread.
  std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
  HttpRequest lengthRequest;  // downloads: the request, for the HEAD length request

  // Downloads: the target, the hidden file the body streams into, and the
  // folders made for it (removed again, when empty, on failure).
  std::filesystem::path targetPath, temporary;
  std::string entryURL;
  std::vector<std::filesystem::path> createdFolders;

  // Uploads: the whole body's length, framing included.
  uint64_t bodyLength = 0;

  // The transfer's own copy of the cookie jar and the cookies it started
  // with: at the end, what the transfer changed goes into the app's jar.
  std::filesystem::path jarCopy;
  CookieLines jarAtStart;

  void cleanUp() {
    std::error_code ignored;
    if (!temporary.empty()) std::filesystem::remove(temporary, ignored);
    for (auto folder = createdFolders.rbegin(); folder != createdFolders.rend(); ++folder) {
      std::filesystem::remove(*folder, ignored);  // only when empty
    }
  }
};

// --- Setup and lifecycle ---------------------------------------------------------

void HLVFileTransfer::setHostEnvironment(const HLVHostEnvironment& environment) {
  client_ = environment.service<HttpClient>();
  main_ = &environment.mainDispatcher;
  pool_ = &environment.backgroundPool;
  confinement_ = PathConfinement();
  confinement_.addWritableRoot(environment.sandbox.home());
  if (environment.bundle) confinement_.addReadOnlyRoot(environment.bundle->resourcePath());
  photoLibrary_ = environment.service<HLVPhotoLibrary>();
  temporaryFolder_ = environment.sandbox.tmp();
  cookieJar_ = environment.sandbox.library() / "Cookies" / "transfers.txt";
  std::error_code error;
  if (std::filesystem::exists(cookieJar_, error)) dropSessionCookies(cookieJar_);
  // Copies of the jar left by requests that were running when the app quit.
  for (const auto& entry : std::filesystem::directory_iterator(cookieJar_.parent_path(), error)) {
    if (entry.path().filename().string().starts_with(".transfer-")) std::filesystem::remove(entry.path(), error);
  }

  if (auto verbs = environment.service<EventVerbs>()) {
    std::weak_ptr<HLVPlugin> weak = weak_from_this();
    expiryVerb_ = verbs->add("expire-background-tasks", "",
                             "end the running file transfers as an expired background task would",
                             [weak](const EventVerbs::Call&, EventVerbs::Reply reply) {
                               auto self = std::static_pointer_cast<HLVFileTransfer>(weak.lock());
                               if (!self) return reply(true, "0 transfers ended");
                               const std::size_t count = self->activeCount();
                               self->expireBackgroundTasks();
                               reply(true, std::to_string(count) + (count == 1 ? " transfer ended" : " transfers ended"));
                             });
  }
}

void HLVFileTransfer::onReset() {
  // The page is going away: every transfer stops without an answer.
  // A copy: stop() erases the map's entry, which must not be what it holds.
  while (!active_.empty()) {
    auto transfer = active_.begin()->second;
    stop(transfer);
  }
}

void HLVFileTransfer::dispose() {
  onReset();
  expiryVerb_.reset();
  HLVPlugin::dispose();
}

void HLVFileTransfer::expireBackgroundTasks() {
  while (!active_.empty()) {
    auto transfer = active_.begin()->second;
    finish(transfer, HLVCommandStatus_ERROR,
           errorRecord(*transfer, kConnection, transfer->status,
                       "The app's background time ran out before the transfer finished"));
  }
}

bool HLVFileTransfer::dropSessionCookies(const std::filesystem::path& jar) {
  std::ifstream in(jar, std::ios::binary);
  if (!in) return false;
  std::string kept, line;
  bool dropped = false;
  while (std::getline(in, line)) {
    std::string_view cookie = line;
    if (cookie.starts_with("#HttpOnly_")) cookie.remove_prefix(10);
    else if (cookie.empty() || cookie.front() == '#') {
      kept += line + "\n";
      continue;
    }
    // domain, subdomains, path, secure, expiry, name, value
    const auto fields = cookieFields(cookie);
    if (fields.size() >= 7 && fields[4] == "0") {
      dropped = true;
      continue;
    }
    kept += line + "\n";
  }
  in.close();
  return !dropped || writeAtomically(jar, kept);
}

void HLVFileTransfer::mergeCookies(Transfer& transfer) {
  if (transfer.jarCopy.empty()) return;
  const CookieLines after = readCookies(transfer.jarCopy);
  CookieLines merged = readCookies(cookieJar_);
  bool changed = false;
  for (const auto& [key, line] : after) {
    auto before = transfer.jarAtStart.find(key);
    if (before == transfer.jarAtStart.end() || before->second != line) {
      merged[key] = line;
      changed = true;
    }
  }
  for (const auto& cookie : transfer.jarAtStart) {
    if (!after.count(cookie.first) && merged.erase(cookie.first) > 0) changed = true;  // removed or expired meanwhile
  }
  if (changed) {
    std::string text = "# Netscape HTTP Cookie File\n";
    for (const auto& cookie : merged) text += cookie.second + "\n";
    if (!writeAtomically(cookieJar_, text)) logLine("FileTransfer: could not write the cookie jar");
  }
  std::error_code ignored;
  std::filesystem::remove(transfer.jarCopy, ignored);
  transfer.jarCopy.clear();
}

// --- Answers ---------------------------------------------------------------------------

std::shared_ptr<HLVFile> HLVFileTransfer::files() {
  auto delegate = commandDelegate();
  return delegate ? std::dynamic_pointer_cast<HLVFile>(delegate->getCommandInstance("File")) : nullptr;
}

void HLVFileTransfer::sendTo(const std::string& callbackId, int status, Json message, bool keep) {
  auto delegate = commandDelegate();
  if (!delegate) return;
  HLVPluginResult result(static_cast<HLVCommandStatus>(status), std::move(message));
  result.setKeepCallbackAsBool(keep);
  delegate->sendPluginResult(result, callbackId);
}

Json HLVFileTransfer::errorRecord(const Transfer& transfer, int code, std::optional<int> httpStatus,
                                  std::optional<std::string> body) const {
  Json record{{"code", code}, {"source", transfer.source}, {"target", transfer.target}};
  if (httpStatus) record["http_status"] = *httpStatus;
  if (body) record["body"] = *body;
  Json shown = record;
  shown["source"] = transfer::urlForLog(transfer.source, 400);
  shown["target"] = transfer::urlForLog(transfer.target, 400);
  logf("FileTransferError {}", transfer::forLog(shown.dump(-1, ' ', false, Json::error_handler_t::replace), 400));
  return record;
}

void HLVFileTransfer::refuse(const HLVInvokedUrlCommand& command, int code, const std::string& source,
                             const std::string& target, const std::string& body) {
  Transfer shape;
  shape.source = source;
  shape.target = target;
  Json record = errorRecord(shape, code, std::nullopt, body);
  if (command.callbackId()) sendTo(*command.callbackId(), HLVCommandStatus_ERROR, std::move(record));
}

std::optional<std::string> HLVFileTransfer::objectIdOf(const Json& value) const {
  if (value.is_string() && !value.get<std::string>().empty()) return value.get<std::string>();
  if (value.is_number_integer()) return value.dump();
  if (value.is_number_float()) return transfer::numberText(value);
  return std::nullopt;
}

bool HLVFileTransfer::admit(const HLVInvokedUrlCommand& command, const Json& idArgument, const std::string& source,
                            const std::string& target, std::string& objectId) {
  auto id = objectIdOf(idArgument);
  if (!id) {
    refuse(command, kInvalidURL, source, target, "The transfer needs its object id (text or a number)");
    return false;
  }
  if (active_.count(*id)) {
    refuse(command, kInvalidURL, source, target,
           "A transfer with the object id \"" + transfer::forLog(*id) + "\" is already running");
    return false;
  }
  if (!command.callbackId()) return false;  // nobody to answer
  objectId = *id;
  return true;
}

std::shared_ptr<const HttpTrust> HLVFileTransfer::trustFor(bool trustAllHosts, const std::string& url) {
  if (!trustAllHosts) return nullptr;  // the system's trust
  if (!trustAll_) {
    auto trust = std::make_shared<HttpTrust>();
    trust->mode = HttpTrust::Mode::NoCheck;
    trustAll_ = trust;
  }
  const auto parts = parseURL(url);
  Logger::instance().log(LogLevel::Warning, "FileTransfer: accepting any certificate of " +
                                                (parts ? parts->host : std::string("?")) + " for this transfer");
  return trustAll_;
}

// --- Upload ---------------------------------------------------------------------------------

std::optional<std::pair<std::filesystem::path, uint64_t>> HLVFileTransfer::decodeIntoFile(const std::string& url) {
  std::error_code error;
  std::filesystem::create_directories(temporaryFolder_, error);
  const auto path = temporaryFolder_ / (".upload-" + randomSuffix());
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
  stream.length = info.value->size;
  stream.name = info.value->fileName;
  stream.open = [library = photoLibrary_, assetURL]() -> HttpBodyStream::Reader {
    auto offset = std::make_shared<uint64_t>(0);
    return [library, assetURL, offset](uint8_t* buffer, size_t capacity) -> std::optional<size_t> {
      auto piece = library->readAsset(assetURL, *offset, capacity);
      if (!piece.value || piece.value->size() > capacity) return std::nullopt;
      std::memcpy(buffer, piece.value->data(), piece.value->size());
      *offset += piece.value->size();
      return piece.value->size();
    };
  };
  return stream;
}

void HLVFileTransfer::upload(const HLVInvokedUrlCommand& command) {
  const Json& args = command.arguments();
  auto at = [&](std::size_t index) -> Json { return index < args.size() ? args[index] : Json(nullptr); };
  const Json sourceArg = at(0), serverArg = at(1);
  const std::string source = sourceArg.is_string() ? sourceArg.get<std::string>() : "";
  const std::string server = serverArg.is_string() ? serverArg.get<std::string>() : "";
  std::string objectId;
  if (!admit(command, at(9), source, server, objectId)) return;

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
      refuse(command, kInvalidURL, source, server, "Invalid server URL");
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
    auto unreadable = [&](const std::string& why) {
      logf("Error opening file {}: {}", transfer::urlForLog(source), why);
      refuse(command, kFileNotFound, source, server, "Could not read the file to upload");
    };
    const auto fileSystemURL = HLVFilesystemURL::fileSystemURLWithString(source);
    if (source.starts_with("data:") && source.find("base64") != std::string::npos) {
      if (source.find(',') == std::string::npos) {
        refuse(command, kInvalidURL, source, server, "The data URL has no \",\"");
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
      std::optional<std::filesystem::path> path;
      auto service = files();
      auto fileSystem = (service && fileSystemURL.fileSystemName) ? service->filesystemForURL(fileSystemURL) : nullptr;
      if (fileSystem) {
        path = fileSystem->filesystemPathForURL(fileSystemURL);
        if (!path) {
          std::optional<std::string> bytes;
          int error = 0;
          fileSystem->readFileAtURL(fileSystemURL, 0, -1, [&](std::optional<std::string> data, std::optional<std::string>, int code) {
            bytes = std::move(data);
            error = code;
          });
          if (error != 0 || !bytes) return unreadable("the file system could not read it");
          fileSize = bytes->size();
          content = std::vector<uint8_t>(bytes->begin(), bytes->end());
        }
      } else if (source.starts_with("/")) {
        path = std::filesystem::path(source);
      } else if (auto local = pathFromFileURL(source)) {
        path = *local;
      } else if (auto parts = parseURL(source); parts && parts->path.starts_with("/")) {
        path = std::filesystem::path(percentDecode(parts->path));
      } else {
        return unreadable("no path");
      }
      if (path) {
        std::error_code error;
        if (!confinement_.mayRead(*path)) return unreadable("outside the app's folders");
        if (!std::filesystem::is_regular_file(*path, error) || !std::ifstream(*path).good()) {
          return unreadable("no readable file there");
        }
        fileSize = std::filesystem::file_size(*path, error);
        if (error) return unreadable(error.message());
        content = *path;
      }
    }

    HttpRequest request;
    request.method = method;
    request.url = server;
    if (parameters.is_object() && parameters.contains("__cookie") && !parameters["__cookie"].is_null()) {
      const Json& cookie = parameters["__cookie"];
      request.headers.emplace_back("Cookie", cookie.is_string() ? cookie.get<std::string>() : transfer::numberText(cookie));
    } else {
      request.cookieJar = cookieJar_;
    }
    bool multipart = true;  // unless the page names the body's type
    if (headers.is_object()) {
      for (const auto& [name, value] : headers.items()) {
        if (equalsIgnoringASCIICase(name, "Content-Type")) multipart = false;
      }
    }
    if (multipart) request.headers.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + transfer::kBoundary);
    transfer::applyHeaders(request.headers, headers);

    auto pieces = std::vector<HttpBodyPart>{};
    uint64_t length = fileSize;
    if (multipart) {
      const auto framing = transfer::multipartFraming(parameters, fieldName, fileName, mimeType, fileSize);
      pieces.push_back({std::vector<uint8_t>(framing.before.begin(), framing.before.end())});
      if (fileSize > 0) pieces.push_back({content});
      pieces.push_back({std::vector<uint8_t>(framing.after.begin(), framing.after.end())});
      length += framing.before.size() + framing.after.size();
    } else {
      if (fileSize == 0 && chunkedMode) {
        logLine("Uploading of an empty file is not supported for chunkedMode=true and multipart=false");
      }
      if (fileSize > 0) pieces.push_back({content});
    }
    transfer::setHeader(request.headers, "Content-Length", std::to_string(length));
    logf("FileTransfer upload fileData length: {}", fileSize);
    request.body = std::move(pieces);
    request.trust = trustFor(trustAllHosts, server);

    auto record = std::make_shared<Transfer>();
    record->direction = Transfer::Upload;
    record->objectId = objectId;
    record->callbackId = *command.callbackId();
    record->source = source;
    record->target = server;
    record->bodyLength = length;
    record->temporary = std::exchange(decodedFile.path, {});
    start(record, std::move(request));
  } catch (const BadInput& error) {
    refuse(command, kInvalidURL, source, server, error.what());
  }
}

// --- Download ----------------------------------------------------------------------------------

void HLVFileTransfer::download(const HLVInvokedUrlCommand& command) {
  const Json& args = command.arguments();
  auto at = [&](std::size_t index) -> Json { return index < args.size() ? args[index] : Json(nullptr); };
  const Json serverArg = at(0), targetArg = at(1);
  const std::string server = serverArg.is_string() ? serverArg.get<std::string>() : "";
  const std::string targetText = targetArg.is_string() ? targetArg.get<std::string>() : "";
  std::string objectId;
  if (!admit(command, at(3), server, targetText, objectId)) return;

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

    // The target: a file-system URL, a file URL, or a native path, which must
    // lie in a registered file system and inside the app's folders.
    std::string target = targetText;  // as the error records name it
    std::optional<std::filesystem::path> native;
    std::string entryURL;
    if (targetText.starts_with("/")) {
      const std::string path = transfer::collapseSlashes(targetText);
      if (auto url = service->fileSystemURLforLocalPath(path)) {
        target = url->url.value_or(url->absoluteURL());
        native = std::filesystem::path(path);
        entryURL = fileURLFromPath(*native);
      }
    } else {
      auto parts = parseURL(targetText);
      std::string parsedText = targetText;
      if (!parts) {
        parsedText = percentEncode(targetText, HLVURLComponent::Fragment);
        parts = parseURL(parsedText);
      }
      if (parts) {
        target = parsedText;
        const auto fileSystemURL = HLVFilesystemURL::fileSystemURLWithString(parsedText);
        if (fileSystemURL.fileSystemName && service->filesystemForURL(fileSystemURL)) {
          native = service->filesystemPathForURL(fileSystemURL);
          entryURL = parsedText;
        } else {
          std::optional<std::filesystem::path> path =
              parts->scheme == "file" ? pathFromFileURL(parsedText)
                                      : std::optional<std::filesystem::path>(percentDecode(parts->path));
          if (path && path->is_absolute() && service->fileSystemURLforLocalPath(path->lexically_normal().string())) {
            native = path->lexically_normal();
            entryURL = fileURLFromPath(*native);
          }
        }
      }
    }
    if (!native || !native->has_filename() || !confinement_.mayWrite(*native)) {
      logf("File Tranfer Error: Invalid target URL {}", transfer::urlForLog(targetText));
      refuse(command, kInvalidURL, server, target, "The target is outside every file system of the app");
      return;
    }

    const auto serverParts = parseURL(server);
    const bool local = serverParts && (serverParts->scheme == "file" || serverParts->scheme == "data");
    if (!isWebScheme(serverParts) && !local) {
      logf("File Transfer Error: Invalid server URL {}", transfer::urlForLog(server));
      refuse(command, kInvalidURL, server, target, "Invalid server URL");
      return;
    }

    auto record = std::make_shared<Transfer>();
    record->direction = Transfer::Download;
    record->objectId = objectId;
    record->callbackId = *command.callbackId();
    record->source = server;
    record->target = target;
    record->targetPath = *native;
    record->entryURL = entryURL;

    // The parent folders now, so the body can stream beside the target.
    std::error_code error;
    for (auto folder = native->parent_path(); !std::filesystem::exists(folder, error); folder = folder.parent_path()) {
      record->createdFolders.insert(record->createdFolders.begin(), folder);
      if (folder == folder.parent_path()) break;
    }
    std::filesystem::create_directories(native->parent_path(), error);
    if (error) {
      record->cleanUp();
      Json body = errorRecord(*record, kFileNotFound, 0, "Could not create path to save downloaded file: " + error.message());
      sendTo(record->callbackId, HLVCommandStatus_IO_EXCEPTION, std::move(body));
      return;
    }
    record->temporary = native->parent_path() / ("." + native->filename().string() + ".transfer-" + randomSuffix());
    if (!std::ofstream(record->temporary, std::ios::binary | std::ios::trunc)) {
      record->temporary.clear();
      record->cleanUp();
      Json body = errorRecord(*record, kFileNotFound, 0, "Could not create target file");
      sendTo(record->callbackId, HLVCommandStatus_IO_EXCEPTION, std::move(body));
      return;
    }

    if (local) {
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
    record->lengthRequest = request;
    start(record, std::move(request));
  } catch (const BadInput& error) {
    refuse(command, kInvalidURL, server, targetText, error.what());
  }
}

void HLVFileTransfer::downloadLocal(const std::shared_ptr<Transfer>& transfer, const std::string& server) {
  // "file:" and "data:" sources answer as a response of status 200 would.
  transfer->status = 200;
  std::weak_ptr<HLVPlugin> weak = weak_from_this();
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
        const std::string decoded = percentDecode(std::string_view(server).substr(comma + 1));
        bytes.assign(decoded.begin(), decoded.end());
      }
    }
    std::ofstream out(transfer->temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const bool ok = static_cast<bool>(out.flush());
    const uint64_t size = bytes.size();
    main_->post([done, ok, size] { done(ok, size, "Could not write the data"); });
    return;
  }
  const auto path = pathFromFileURL(server);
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
  transfer->expected = static_cast<int64_t>(size);
  // Copied in pieces on the pool, with progress; a stop ends the copy.
  MainDispatcher* main = main_;
  auto report = [weak, transfer](uint64_t copied) {
    auto self = std::static_pointer_cast<HLVFileTransfer>(weak.lock());
    if (!self || !transfer->active) return;
    transfer->loaded = copied;
    self->queueProgressEvent(transfer);
  };
  pool_->post([main, done, report, from = *path, to = transfer->temporary, stopped = transfer->stopped] {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    std::vector<char> buffer(1 << 20);
    uint64_t copied = 0;
    auto last = std::chrono::steady_clock::now();
    while (in && out && !stopped->load()) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      const auto n = in.gcount();
      if (n <= 0) break;
      out.write(buffer.data(), n);
      copied += static_cast<uint64_t>(n);
      if (const auto now = std::chrono::steady_clock::now(); now - last >= std::chrono::milliseconds(100)) {
        last = now;
        main->post([report, copied] { report(copied); });
      }
    }
    const bool ok = in.is_open() && !in.bad() && static_cast<bool>(out.flush());
    main->post([done, ok, copied] { done(ok, copied, "Could not read the file"); });
  });
}

// --- Running a transfer -----------------------------------------------------------------------

void HLVFileTransfer::start(const std::shared_ptr<Transfer>& transfer, HttpRequest request) {
  if (!client_) {
    transfer->cleanUp();
    Json record = errorRecord(*transfer, kConnection, 0, "No HTTP client on this host");
    sendTo(transfer->callbackId, HLVCommandStatus_ERROR, std::move(record));
    return;
  }
  if (request.cookieJar) {
    std::error_code ignored;
    std::filesystem::create_directories(cookieJar_.parent_path(), ignored);
    transfer->jarAtStart = readCookies(cookieJar_);
    transfer->jarCopy = jarCopyFor(cookieJar_);
    request.cookieJar = transfer->jarCopy;
  }
  request.idleTimeout = std::chrono::seconds(60);
  request.followRedirects = true;
  std::weak_ptr<HLVPlugin> weak = weak_from_this();
  auto self = [weak] { return std::static_pointer_cast<HLVFileTransfer>(weak.lock()); };
  HttpClient::Callbacks callbacks;
  callbacks.progress = [self, transfer](const HttpProgress& progress) {
    if (auto plugin = self(); plugin && transfer->active) plugin->progressed(transfer, progress);
  };
  if (transfer->direction == Transfer::Download) {
    callbacks.response = [self, transfer](const HttpResponse& head) {
      if (auto plugin = self(); plugin && transfer->active) plugin->responded(transfer, head);
    };
  }
  callbacks.completion = [self, transfer](HttpResponse response) {
    auto plugin = self();
    if (plugin) {
      plugin->mergeCookies(*transfer);  // cookies set before a failure or abort count too
    } else if (!transfer->jarCopy.empty()) {
      std::error_code ignored;
      std::filesystem::remove(transfer->jarCopy, ignored);
    }
    if (!plugin || !transfer->active) return transfer->cleanUp();  // stopped: no answer, no leftovers
    plugin->completed(transfer, std::move(response));
  };
  active_[transfer->objectId] = transfer;
  transfer->clientId = client_->start(std::move(request), std::move(callbacks), *main_);
}

void HLVFileTransfer::responded(const std::shared_ptr<Transfer>& transfer, const HttpResponse& head) {
  transfer->status = head.status;
  const auto length = isEncoded(head.headers) ? std::nullopt : contentLength(head.headers);
  transfer->expected = length ? *length : -1;
  // A body without a usable length (compressed, or sent in chunks): ask for
  // the plain length with HEAD; no progress until it answers.
  if (head.status == 200 && transfer->expected == -1) startLengthRequest(transfer);
}

void HLVFileTransfer::startLengthRequest(const std::shared_ptr<Transfer>& transfer) {
  logLine("FileTransfer Requesting entity length for GZIPped content...");
  HttpRequest request = transfer->lengthRequest;
  request.method = "HEAD";
  request.responseTo = HttpRequest::ResponseTo::Discard;
  request.responseFile.clear();
  transfer::setHeader(request.headers, "Accept-Encoding", "identity");
  request.idleTimeout = std::chrono::seconds(60);
  // The HEAD reads the cookies but its own copy of them: its end must not
  // overwrite what the download itself receives.
  std::filesystem::path headJar;
  if (request.cookieJar) {
    headJar = jarCopyFor(cookieJar_);
    request.cookieJar = headJar;
  }
  transfer->lengthRequestPending = true;
  std::weak_ptr<HLVPlugin> weak = weak_from_this();
  HttpClient::Callbacks callbacks;
  callbacks.completion = [weak, transfer, headJar](HttpResponse response) {
    if (!headJar.empty()) {
      std::error_code ignored;
      std::filesystem::remove(headJar, ignored);
    }
    auto self = std::static_pointer_cast<HLVFileTransfer>(weak.lock());
    if (!self || !transfer->active) return;
    transfer->lengthRequestId.reset();
    transfer->lengthRequestPending = false;
    const auto length = response.error == HttpErrorKind::None ? contentLength(response.headers) : std::nullopt;
    logf("FileTransfer HEAD request returned; content-length is {}", length ? *length : -1);
    if (length) {
      transfer->expected = *length;
      logf("FileTransfer Updating bytesExpected to {}", *length);
    }
    self->queueProgressEvent(transfer);
  };
  transfer->lengthRequestId = client_->start(std::move(request), std::move(callbacks), *main_);
}

void HLVFileTransfer::progressed(const std::shared_ptr<Transfer>& transfer, const HttpProgress& progress) {
  if (transfer->direction == Transfer::Upload) {
    transfer->loaded = progress.sent;
    if (progress.sent == 0) return;
  } else {
    transfer->loaded = progress.bodyBytes;
    // The body of an error status is not the file: it goes into the answer.
    if (progress.bodyBytes == 0 || (transfer->status != 0 && (transfer->status < 200 || transfer->status > 299))) return;
  }
  queueProgressEvent(transfer);
}

void HLVFileTransfer::queueProgressEvent(const std::shared_ptr<Transfer>& transfer) {
  if (!transfer->active || transfer->progressQueued) return;
  transfer->progressQueued = true;
  std::weak_ptr<HLVPlugin> weak = weak_from_this();
  main_->post([weak, transfer] {
    transfer->progressQueued = false;
    auto self = std::static_pointer_cast<HLVFileTransfer>(weak.lock());
    if (!self || !transfer->active) return;
    Json event;
    if (transfer->direction == Transfer::Upload) {
      event = Json{{"lengthComputable", true}, {"loaded", transfer->loaded}, {"total", transfer->bodyLength}};
    } else {
      if (transfer->expected == -1 && transfer->lengthRequestPending) return;
      event = Json{{"lengthComputable", transfer->expected != -1},
                   {"loaded", transfer->loaded},
                   {"total", transfer->expected}};
    }
    self->sendTo(transfer->callbackId, HLVCommandStatus_OK, std::move(event), true);
  });
}

void HLVFileTransfer::completed(const std::shared_ptr<Transfer>& transfer, HttpResponse response) {
  transfer->status = response.status;
  if (transfer->direction == Transfer::Upload) transfer->cleanUp();  // a decoded data: URL
  logf("File Transfer Finished with response code {}", response.status);
  const bool success = response.status >= 200 && response.status <= 299;

  if (response.error != HttpErrorKind::None) {
    logf("File Transfer Error: {}", response.errorMessage);
    std::string body = transfer->direction == Transfer::Upload
                           ? transfer::bodyText(std::string_view(reinterpret_cast<const char*>(response.body.data()), response.body.size()))
                           : std::string();
    if (body.empty()) body = response.errorMessage;
    transfer->cleanUp();
    finish(transfer, HLVCommandStatus_ERROR, errorRecord(*transfer, kConnection, response.status, body));
    return;
  }

  if (transfer->direction == Transfer::Upload) {
    const std::string text =
        transfer::bodyText(std::string_view(reinterpret_cast<const char*>(response.body.data()), response.body.size()));
    if (!success) {
      finish(transfer, HLVCommandStatus_ERROR, errorRecord(*transfer, kConnection, response.status, text));
      return;
    }
    sendTo(transfer->callbackId, HLVCommandStatus_OK,
           Json{{"lengthComputable", true}, {"loaded", transfer->bodyLength}, {"total", transfer->bodyLength}}, true);
    finish(transfer, HLVCommandStatus_OK,
           Json{{"response", text},
                {"headers", transfer::headerRecord(response.headers)},
                {"bytesSent", transfer->bodyLength},
                {"responseCode", response.status}});
    return;
  }

  if (!success) {
    const std::string text = transfer::bodyText(readPrefix(transfer->temporary, kMaxErrorBody));
    transfer->cleanUp();
    const int code = response.status == 404 ? kFileNotFound : response.status == 304 ? kNotModified : kConnection;
    finish(transfer, HLVCommandStatus_ERROR, errorRecord(*transfer, code, response.status, text));
    return;
  }
  std::error_code error;
  std::filesystem::rename(transfer->temporary, transfer->targetPath, error);
  if (error) {
    transfer->cleanUp();
    logf("File Transfer Error: {}", error.message());
    finish(transfer, HLVCommandStatus_IO_EXCEPTION,
           errorRecord(*transfer, kFileNotFound, response.status, "Could not open target file for writing"));
    return;
  }
  transfer->temporary.clear();
  transfer->createdFolders.clear();
  logLine("FileTransfer File Transfer Download success");
  const uint64_t size = response.bodyBytes;
  sendTo(transfer->callbackId, HLVCommandStatus_OK, Json{{"lengthComputable", true}, {"loaded", size}, {"total", size}}, true);
  auto service = files();
  auto entry = service ? service->makeEntryForURL(transfer->entryURL) : std::nullopt;
  if (!entry) {
    finish(transfer, HLVCommandStatus_IO_EXCEPTION,
           errorRecord(*transfer, kFileNotFound, response.status, "The downloaded file has no entry in its file system"));
    return;
  }
  finish(transfer, HLVCommandStatus_OK, std::move(*entry));
}

void HLVFileTransfer::stop(const std::shared_ptr<Transfer>& transfer) {
  transfer->active = false;
  transfer->stopped->store(true);
  if (auto it = active_.find(transfer->objectId); it != active_.end() && it->second == transfer) active_.erase(it);
  if (client_) {
    if (transfer->clientId) client_->cancel(transfer->clientId);
    if (transfer->lengthRequestId) client_->cancel(*transfer->lengthRequestId);
  }
}

void HLVFileTransfer::finish(const std::shared_ptr<Transfer>& transfer, int status, Json message) {
  stop(transfer);
  sendTo(transfer->callbackId, status, std::move(message));
}

// --- Abort ----------------------------------------------------------------------------------------

void HLVFileTransfer::abort(const HLVInvokedUrlCommand& command) {
  const Json& args = command.arguments();
  auto id = objectIdOf(args.size() > 0 ? args[0] : Json(nullptr));
  if (!id) return;
  auto it = active_.find(*id);
  if (it == active_.end()) return;
  auto transfer = it->second;
  // The client's completion (Cancelled) removes the partial file once the
  // network side has closed it.
  finish(transfer, HLVCommandStatus_ERROR, errorRecord(*transfer, kAborted, std::nullopt, std::nullopt));
}

}  // namespace halvane
