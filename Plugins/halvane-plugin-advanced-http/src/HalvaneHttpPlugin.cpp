/*
 * Runs HTTP requests, uploads and downloads for the app. A request action reads its arguments by
 * position, builds an HttpRequest and ends in startRequest, which adds default headers plus the
 * current trust and identity, files a Pending under the request id and starts the client. The
 * completion is delivered through the main dispatcher to finished(), which answers the call held
 * in the Pending. abort and dispose reach running requests through the same map. Bad input is
 * thrown and becomes a status -1 answer at the edge of the action.
 */
#include "HalvaneHttpPlugin.h"

#include "HLVCommandDelegate.h"
#include "HLVAppFileSystems.h"
#include "HLVLocalization.h"
#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"
#include "HLVSecretArguments.h"
#include "HLVURL.h"
#include "HttpSerializers.h"
#include "Platform/OsRelease.h"
#include "Platform/Base64.h"
#include "Platform/Files.h"
#include "Platform/HttpHeaders.h"
#include "Platform/Logger.h"
#include "Platform/MimeTypes.h"

#include <sys/utsname.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

namespace halvane {

// "delete" is a C++ keyword, so that action is bound to httpDelete.
HLV_REGISTER_PLUGIN(HalvaneHttpPlugin, {{"get", &HalvaneHttpPlugin::get},
                                        {"delete", &HalvaneHttpPlugin::httpDelete},
                                        {"head", &HalvaneHttpPlugin::head},
                                        {"options", &HalvaneHttpPlugin::options},
                                        {"post", &HalvaneHttpPlugin::post},
                                        {"put", &HalvaneHttpPlugin::put},
                                        {"patch", &HalvaneHttpPlugin::patch},
                                        {"uploadFiles", &HalvaneHttpPlugin::uploadFiles},
                                        {"downloadFile", &HalvaneHttpPlugin::downloadFile},
                                        {"abort", &HalvaneHttpPlugin::abort},
                                        {"setServerTrustMode", &HalvaneHttpPlugin::setServerTrustMode},
                                        {"setClientAuthMode", &HalvaneHttpPlugin::setClientAuthMode}});

// The PKCS#12 bytes and the passphrase never reach a log line of the queue.
HLV_SECRET_ARGUMENTS(setClientAuthMode, 2, 3);

namespace {

using http::BadInput;

constexpr const char* kAborted = "Request was aborted";
constexpr const char* kDownloadFailed = "There was an error downloading the file";

// Reads the raw argument list by position; a missing position or a value of
// the wrong kind is the caller's error.
struct Arguments {
  // A reference, not a copy: the list must outlive this reader, so read every argument before the
  // call is moved away.
  const Json& list;

  // A null that is present counts as present; only a position beyond the list throws here. The
  // name in "what" goes into the error text the caller sees.
  const Json& at(size_t index, const char* what) const {
    if (!list.is_array() || index >= list.size()) {
      throw BadInput("argument " + std::to_string(index) + " (" + what + ") is missing");
    }
    return list[index];
  }
  std::string text(size_t index, const char* what) const {
    const Json& value = at(index, what);
    if (!value.is_string()) throw BadInput("argument " + std::to_string(index) + " (" + what + ") must be text");
    return value.get<std::string>();
  }
  bool boolean(size_t index, const char* what) const {
    const Json& value = at(index, what);
    if (!value.is_boolean()) throw BadInput("argument " + std::to_string(index) + " (" + what + ") must be a boolean");
    return value.get<bool>();
  }
  std::chrono::milliseconds seconds(size_t index, const char* what) const {
    const Json& value = at(index, what);
    // The kind is tested first because get<double>() throws on text. Zero passes, negative and
    // non-finite values do not.
    if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < 0) {
      throw BadInput("argument " + std::to_string(index) + " (" + what + ") must be a number of seconds");
    }
    // Rounds up so that a tiny positive timeout does not turn into 0: 0.0004 s is 0.4 ms and
    // becomes 1 ms, while 1.5 s becomes 1500 ms.
    return std::chrono::milliseconds(static_cast<int64_t>(std::ceil(value.get<double>() * 1000)));
  }
  // Header names and values; CR, LF or NUL anywhere is refused.
  std::vector<std::pair<std::string, std::string>> headers(size_t index) const {
    const Json& value = at(index, "headers");
    std::vector<std::pair<std::string, std::string>> out;
    // Null means no headers and is not an error.
    if (value.is_null()) return out;
    if (!value.is_object()) throw BadInput("argument " + std::to_string(index) + " (headers) must be a record");
    for (const auto& [name, headerValue] : value.items()) {
      if (!headerValue.is_string()) throw BadInput("header \"" + name + "\" must have a text value");
      const std::string text = headerValue.get<std::string>();
      // The explicit length 3 keeps the NUL in the search set; without it the string would end
      // before the NUL.
      auto bad = [](const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; };
      // A line break would start a new header line and a colon would end the name early, so "X-A:
      // b" is refused as a name. Colons in values are fine.
      if (name.empty() || bad(name) || bad(text) || name.find(':') != std::string::npos) {
        throw BadInput("header \"" + name + "\" holds a line break, NUL or colon in its name or value");
      }
      out.emplace_back(name, text);
    }
    return out;
  }
};

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Failures without an HTTP status are reported as negative numbers, which cannot collide with a
// real one. finished() answers cancellations itself before it gets here.
int negativeStatus(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::Tls: return -2;
    case HttpErrorKind::Resolve: return -3;
    case HttpErrorKind::Timeout: return -4;
    case HttpErrorKind::UnsupportedUrl: return -5;
    case HttpErrorKind::NotConnected: return -6;
    case HttpErrorKind::Cancelled: return -8;
    default: return -1;
  }
}

// "Debian GNU/Linux 12", else the kernel's name and release.
std::string osRelease() {
  std::string name, version;
  if (auto text = osReleaseText()) {
    name = osReleaseValue(*text, "NAME");
    version = osReleaseValue(*text, "VERSION_ID");
  }
  // Name and version are replaced together, so a VERSION_ID found without a NAME is not glued to
  // the kernel's name.
  if (name.empty()) {
    struct utsname uts {};
    if (uname(&uts) == 0) {
      name = uts.sysname;
      version = uts.release;
    }
  }
  return version.empty() ? name : name + " " + version;
}

}  // namespace

// State of one request, shared by the requests_ map and the completion callback. The callback's
// reference keeps it alive after abort or dispose has dropped the map entry.
struct HalvaneHttpPlugin::Pending {
  std::optional<HLVCall> call;  // answered once, when the request ends
  std::string requestId;
  // Filled in when start() returns; abort and dispose cancel by this id.
  HttpClient::Id clientId = 0;
  Reply reply = Reply::Text;
  bool head = false;
  bool aborted = false;  // "abort" answered true
  // Set for downloads only. finished() takes a present target as the sign that the body went to a
  // file.
  std::optional<std::filesystem::path> target, temporary;
  std::vector<std::filesystem::path> createdFolders;  // made for the download, removed again on failure
};

void HalvaneHttpPlugin::setHostEnvironment(const HLVHostEnvironment& environment) {
  client_ = environment.service<HttpClient>();
  // Only a pointer is kept, so the environment's dispatcher has to outlive the plugin's use of it
  // in startRequest.
  main_ = &environment.mainDispatcher;
  bundle_ = environment.bundle;
}

void HalvaneHttpPlugin::dispose() {
  if (client_) {
    // Walks requests_ while cancelling, so a completion must not run inside cancel(): finished()
    // erases from this same map.
    for (const auto& [id, pending] : requests_) client_->cancel(pending->clientId);
  }
  requests_.clear();
  HLVPlugin::dispose();
}

// Builds, for example, "Demo/1.2 (x86_64; Debian GNU/Linux 12; Scale/1.00)". The name falls back
// from the executable to the bundle identifier, the version from the short version to the bundle
// version and then to nothing.
std::string HalvaneHttpPlugin::userAgent() const {
  std::string name, version;
  if (bundle_) {
    const Json executable = bundle_->objectForInfoDictionaryKey("CFBundleExecutable");
    name = executable.is_string() ? executable.get<std::string>() : bundle_->bundleIdentifier();
    const Json shortVersion = bundle_->objectForInfoDictionaryKey("CFBundleShortVersionString");
    const Json bundleVersion = bundle_->objectForInfoDictionaryKey("CFBundleVersion");
    version = shortVersion.is_string() ? shortVersion.get<std::string>()
              : bundleVersion.is_string() ? bundleVersion.get<std::string>()
                                          : "";
  }
  struct utsname uts {};
  const std::string machine = uname(&uts) == 0 ? uts.machine : "unknown";
  return http::asciiOnly(name + "/" + version + " (" + machine + "; " + osRelease() + "; Scale/1.00)");
}

std::string HalvaneHttpPlugin::defaultAcceptLanguage() {
  return http::acceptLanguage(HLVLocalization::preferredLanguages());
}

void HalvaneHttpPlugin::send(HLVCall& call, bool ok, Json message) {
  call.answer(HLVPluginResult(ok ? HLVCommandStatus_OK : HLVCommandStatus_ERROR, std::move(message)));
}

void HalvaneHttpPlugin::sendBadInput(HLVCall& call, const std::string& text) {
  // A call that has already ended is left alone, so the catch blocks of the actions do not answer
  // it twice.
  if (call.ended()) return;
  send(call, false, Json{{"status", -1}, {"error", text}});
}

// --- Requests --------------------------------------------------------------------

void HalvaneHttpPlugin::get(HLVCall call) { bodyless(call, "GET"); }
void HalvaneHttpPlugin::httpDelete(HLVCall call) { bodyless(call, "DELETE"); }
void HalvaneHttpPlugin::head(HLVCall call) { bodyless(call, "HEAD"); }
void HalvaneHttpPlugin::options(HLVCall call) { bodyless(call, "OPTIONS"); }
void HalvaneHttpPlugin::post(HLVCall call) { withBody(call, "POST"); }
void HalvaneHttpPlugin::put(HLVCall call) { withBody(call, "PUT"); }
void HalvaneHttpPlugin::patch(HLVCall call) { withBody(call, "PATCH"); }

namespace {
// Reads the parts common to all requests; the positions differ between actions, hence the two
// indexes. Throws BadInput, so it has to run inside the action's try block.
HttpRequest baseRequest(const Arguments& args, const std::string& method, size_t urlAt, size_t headersAt) {
  HttpRequest request;
  request.method = method;
  request.url = args.text(urlAt, "url");
  const auto parts = parseURL(request.url);
  // Only http and https must have a host. Another scheme that parses passes here and gets its own
  // answer, status -5, in startRequest.
  const bool web = parts && (parts->scheme == "http" || parts->scheme == "https");
  if (!parts || (web && (!parts->hasAuthority || parts->host.empty()))) {
    throw BadInput("the URL does not parse: " + request.url);
  }
  request.headers = args.headers(headersAt);
  return request;
}
}  // namespace

// Arguments are URL 0, headers 1, timeout 3, redirects 4, response type 5 and request id 6;
// position 2 is not read. A missing or wrong one ends in the catch block before anything is sent.
void HalvaneHttpPlugin::bodyless(HLVCall& call, const std::string& method) {
  try {
    const Arguments args{call.arguments()};
    HttpRequest request = baseRequest(args, method, 0, 1);
    request.idleTimeout = args.seconds(3, "timeout");
    request.followRedirects = args.boolean(4, "follow redirects");
    const std::string responseType = args.text(5, "response type");
    const std::string requestId = args.text(6, "request id");
    // Any response type other than "text" and "json" means Base64 data. JSON is passed on as text
    // and not parsed here.
    Reply reply = (responseType == "text" || responseType == "json") ? Reply::Text : Reply::Binary;
    // Overrides the requested type, since a HEAD response has no body to return.
    if (method == "HEAD") reply = Reply::None;
    startRequest(call, std::move(request), reply, requestId, std::nullopt, {});
  } catch (const std::exception& error) {
    sendBadInput(call, error.what());
  }
}

// Like bodyless, but data and serializer take positions 1 and 2, which moves the headers to 3 and
// the later arguments up by two. The serializer picks both the body and its Content-Type.
void HalvaneHttpPlugin::withBody(HLVCall& call, const std::string& method) {
  try {
    const Arguments args{call.arguments()};
    HttpRequest request = baseRequest(args, method, 0, 3);
    const Json& data = args.at(1, "data");
    const std::string serializer = args.text(2, "serializer");
    request.idleTimeout = args.seconds(5, "timeout");
    request.followRedirects = args.boolean(6, "follow redirects");
    const std::string responseType = args.text(7, "response type");
    const std::string requestId = args.text(8, "request id");

    // Wraps the bytes as a body of a single piece, the same form the multipart branch fills with
    // several.
    auto bytesBody = [&](std::vector<uint8_t> bytes) {
      request.body = std::vector<HttpBodyPart>{{std::move(bytes)}};
    };
    if (serializer == "json") {
      // Null data sends no body and adds no Content-Type. Other values are serialized as they are,
      // so the text a goes out as "a" with its quotes.
      if (!data.is_null()) {
        addHttpHeaderIfMissing(request.headers, "Content-Type", "application/json");
        bytesBody(bytesOf(data.dump()));
      }
    } else if (serializer == "utf8") {
      if (!data.is_object()) throw BadInput("utf8 data must be a record {\"text\": ...}");
      addHttpHeaderIfMissing(request.headers, "Content-Type", "text/plain; charset=utf-8");
      // A record without "text" still gets the Content-Type but no body; an empty text sets a body
      // of zero bytes.
      if (data.contains("text")) {
        if (!data.at("text").is_string()) throw BadInput("utf8 data \"text\" must be text");
        bytesBody(bytesOf(data.at("text").get<std::string>()));
      }
    } else if (serializer == "raw") {
      if (!data.is_binary()) throw BadInput("raw data must be an ArrayBuffer");
      addHttpHeaderIfMissing(request.headers, "Content-Type", "application/octet-stream");
      bytesBody(std::vector<uint8_t>(data.get_binary().begin(), data.get_binary().end()));
    } else if (serializer == "multipart") {
      auto body = http::multipartBody(http::multipartPartsFromData(data), http::randomBoundary());
      if (!body.pieces.empty()) {
        // Replaces a Content-Type given by the caller, unlike the other branches: the header must
        // carry the boundary that was used to build this body.
        setHttpHeader(request.headers, "Content-Type", body.contentType);
        request.body = std::move(body.pieces);
      }
    } else {
      // Every serializer name not matched above ends up here, so form encoding is the default and
      // a misspelled name raises no error.
      addHttpHeaderIfMissing(request.headers, "Content-Type", "application/x-www-form-urlencoded");
      bytesBody(bytesOf(http::formEncode(data)));
    }
    const Reply reply = (responseType == "text" || responseType == "json") ? Reply::Text : Reply::Binary;
    startRequest(call, std::move(request), reply, requestId, std::nullopt, {});
  } catch (const std::exception& error) {
    sendBadInput(call, error.what());
  }
}

std::shared_ptr<FileSystems> HalvaneHttpPlugin::fileSystems() const { return appFileSystems(commandDelegate().get()); }

// Sends files as multipart parts; files[i] is paired with names[i]. All files are checked before
// the request starts, so one bad entry stops the whole upload.
void HalvaneHttpPlugin::uploadFiles(HLVCall call) {
  try {
    const Arguments args{call.arguments()};
    HttpRequest request = baseRequest(args, "POST", 0, 1);
    const Json& files = args.at(2, "file URLs");
    const Json& names = args.at(3, "part names");
    request.idleTimeout = args.seconds(5, "timeout");
    request.followRedirects = args.boolean(6, "follow redirects");
    const std::string responseType = args.text(7, "response type");
    const std::string requestId = args.text(8, "request id");
    if (!files.is_array() || !names.is_array() || files.size() != names.size()) {
      throw BadInput("file URLs and part names must be lists of the same length");
    }
    auto fileSystems = this->fileSystems();
    if (!fileSystems) throw BadInput("uploads need the File service, which this app does not have");
    std::vector<http::MultipartPart> parts;
    for (size_t i = 0; i < files.size(); ++i) {
      if (!files[i].is_string() || !names[i].is_string()) throw BadInput("file URLs and part names must be text");
      // Only the app's own files leave the machine; one outside them, or one
      // that cannot be read, sends nothing at all.
      const auto path = fileSystems->localPath(files[i].get<std::string>(), FileSystems::Access::Read);
      std::error_code error;
      // A regular file may still be unreadable, so it is opened once as a test. The error_code
      // overload reports a failed lookup as false instead of throwing.
      if (!path || !std::filesystem::is_regular_file(*path, error) ||
          !std::ifstream(*path).good()) {
        // The 500 is made up locally; no server has been contacted at this point.
        send(call, false, Json{{"status", 500}, {"error", "Could not add file to post body."}});
        return;
      }
      http::MultipartPart part;
      part.name = names[i].get<std::string>();
      part.fileName = path->filename().string();
      const std::string extension = path->extension().string();
      // extension() includes the dot, so ".png" is looked up as "png". An unknown or absent
      // extension is sent as application/octet-stream.
      part.contentType = mimeTypeForExtension(extension.empty() ? "" : extension.substr(1))
                             .value_or("application/octet-stream");
      // The part holds the path and not the bytes, so the file must stay in place after this
      // action returns.
      part.content = *path;
      parts.push_back(std::move(part));
    }
    auto body = http::multipartBody(parts, http::randomBoundary());
    if (!body.pieces.empty()) {
      // With an empty file list there are no pieces, and the POST goes out without a body or this
      // header.
      setHttpHeader(request.headers, "Content-Type", body.contentType);
      request.body = std::move(body.pieces);
    }
    const Reply reply = (responseType == "text" || responseType == "json") ? Reply::Text : Reply::Binary;
    startRequest(call, std::move(request), reply, requestId, std::nullopt, {});
  } catch (const std::exception& error) {
    sendBadInput(call, error.what());
  }
}

// Streams the body into a temporary file beside the target; finished() renames it into place only
// after a 2xx answer. Target checks come before any folder is created, so a refused path leaves
// nothing behind.
void HalvaneHttpPlugin::downloadFile(HLVCall call) {
  try {
    const Arguments args{call.arguments()};
    HttpRequest request = baseRequest(args, "GET", 0, 1);
    const std::string targetText = args.text(2, "target file path");
    request.idleTimeout = args.seconds(4, "timeout");
    request.followRedirects = args.boolean(5, "follow redirects");
    const std::string requestId = args.text(6, "request id");
    auto files = fileSystems();
    if (!files) throw BadInput("downloads need the File service, which this app does not have");
    const auto resolved = files->localPath(targetText, FileSystems::Access::Write);
    // has_filename() is false for a path ending in a slash, which would name a folder.
    if (!resolved || !resolved->has_filename()) {
      throw BadInput("the download target must name a file of the app (a path, file:, hlvfile: or app URL): " +
                     targetText);
    }
    const std::filesystem::path target = *resolved;
    // A second condition besides localPath: the file must also be addressable through one of the
    // app's file systems.
    if (!files->listedURL(target)) {
      throw BadInput("the download target lies under no file system of the app: " + target.string());
    }

    // The parent folders, made now so the body can stream beside the target;
    // the ones made here go again when the download fails.
    std::vector<std::filesystem::path> created;
    std::error_code error;
    // Climbs until a folder exists and inserts at the front, so the list runs from the outermost
    // inwards. For /a/b/c/f with only /a present it holds /a/b, then /a/b/c.
    for (auto folder = target.parent_path(); !std::filesystem::exists(folder, error); folder = folder.parent_path()) {
      created.insert(created.begin(), folder);
      // The root is its own parent; without this stop the climb would not end if even the root
      // were reported as missing.
      if (folder == folder.parent_path()) break;
    }
    std::filesystem::create_directories(target.parent_path(), error);
    if (error) {
      send(call, false,
           Json{{"status", 500}, {"error", "Could not create path to save downloaded file: " + error.message()}});
      return;
    }
    request.responseTo = HttpRequest::ResponseTo::File;
    // A sibling lies in the target's folder, so the later rename does not have to cross file
    // systems.
    request.responseFile = temporarySiblingOf(target, "download");
    startRequest(call, std::move(request), Reply::Binary, requestId, target, std::move(created));
  } catch (const std::exception& error) {
    sendBadInput(call, error.what());
  }
}

// Common last step of the request actions. The early returns answer the call directly; once it is
// moved into the Pending, finished() is the one to answer.
void HalvaneHttpPlugin::startRequest(HLVCall& call, HttpRequest request, Reply reply,
                                     const std::string& requestId, std::optional<std::filesystem::path> downloadTarget,
                                     std::vector<std::filesystem::path> createdFolders) {
  if (!client_) {
    send(call, false, Json{{"status", -1}, {"error", "No HTTP client on this host"}});
    return;
  }
  // Dereferenced without a check because baseRequest has already refused every URL that does not
  // parse.
  const auto parts = parseURL(request.url);
  if (parts->scheme != "http" && parts->scheme != "https") {
    send(call, false, Json{{"status", -5}, {"error", "unsupported URL"}});
    return;
  }
  // Both values are worked out for the first request and then reused, so a later change of the
  // preferred languages does not show up here.
  if (userAgent_.empty()) userAgent_ = userAgent();
  if (acceptLanguage_.empty()) acceptLanguage_ = defaultAcceptLanguage();
  // Added only if missing, so a User-Agent or Accept-Language from the caller wins.
  addHttpHeaderIfMissing(request.headers, "User-Agent", userAgent_);
  addHttpHeaderIfMissing(request.headers, "Accept-Language", acceptLanguage_);
  // The request takes the pointers as they are now. The mode setters replace the pointers and
  // leave the objects alone, so a change of mode does not touch running requests.
  request.trust = trust_;
  request.identity = identity_;

  auto pending = std::make_shared<Pending>();
  pending->call = std::move(call);
  pending->requestId = requestId;
  pending->reply = reply;
  pending->head = request.method == "HEAD";
  pending->target = std::move(downloadTarget);
  // Copied before the request is moved into start(), as the path is needed later for the rename or
  // the removal.
  if (pending->target) pending->temporary = request.responseFile;
  pending->createdFolders = std::move(createdFolders);

  std::weak_ptr<HLVPlugin> weak = weak_from_this();
  HttpClient::Callbacks callbacks;
  // Holds the plugin weakly so that a running request does not keep it alive, but the Pending
  // strongly so that the temporary path is still known when the plugin is gone.
  callbacks.completion = [weak, pending](HttpResponse response) {
    auto self = std::static_pointer_cast<HalvaneHttpPlugin>(weak.lock());
    if (!self) {
      // The plugin is gone: nobody answers, but no download leftovers stay.
      std::error_code ignored;
      if (pending->temporary) std::filesystem::remove(*pending->temporary, ignored);
      return;
    }
    self->finished(pending, std::move(response));
  };
  // Filed before start() so that the entry exists by the time a completion looks for it. A request
  // reusing an id takes over the entry; the older one goes on through its callback.
  requests_[requestId] = pending;
  pending->clientId = client_->start(std::move(request), std::move(callbacks), *main_);
}

// Takes each completion, successful or not, and answers the call once: every branch ends with a
// single send. Cancellation is handled first, then transport errors, then the HTTP status.
void HalvaneHttpPlugin::finished(const std::shared_ptr<Pending>& pending, HttpResponse response) {
  // Compares the Pending as well as the id: after an id was reused, the older request must not
  // remove the newer one's entry.
  if (auto it = requests_.find(pending->requestId); it != requests_.end() && it->second == pending) {
    requests_.erase(it);
  }
  std::error_code ignored;
  auto cleanUp = [&] {
    if (pending->temporary) std::filesystem::remove(*pending->temporary, ignored);
    // Goes backwards, innermost folder first, because remove() refuses a folder that still
    // contains another.
    for (auto folder = pending->createdFolders.rbegin(); folder != pending->createdFolders.rend(); ++folder) {
      std::filesystem::remove(*folder, ignored);  // only when empty
    }
  };

  // The flag is checked besides the error kind because a response may have completed before the
  // cancel took effect. abort has already answered true, so even a successful result is dropped.
  if (pending->aborted || response.error == HttpErrorKind::Cancelled) {
    cleanUp();
    send(*pending->call, false, Json{{"status", -8}, {"error", kAborted}});
    return;
  }
  if (response.error != HttpErrorKind::None) {
    cleanUp();
    // Downloads report one fixed text, other requests the client's own message.
    Json record{{"status", negativeStatus(response.error)},
                {"error", pending->target ? std::string(kDownloadFailed) : response.errorMessage}};
    send(*pending->call, false, std::move(record));
    return;
  }

  Json record = Json::object();
  record["status"] = response.status;
  record["url"] = response.url;
  record["headers"] = http::headerRecord(response.headers);
  // Only 200 to 299 counts as success. A 304, or a 302 with redirects switched off, is answered as
  // an error but still carries its status, url and headers.
  const bool success = response.status >= 200 && response.status <= 299;

  if (pending->target) {
    if (!success) {
      cleanUp();
      record["error"] = kDownloadFailed;
      send(*pending->call, false, std::move(record));
      return;
    }
    std::error_code error;
    // The target changes only here, so a failed transfer leaves an existing file as it was. On
    // POSIX systems rename replaces an existing file in one step.
    std::filesystem::rename(*pending->temporary, *pending->target, error);
    if (error) {
      cleanUp();
      send(*pending->call, false,
           Json{{"status", 500}, {"error", "Could not write the data to the given filePath."}});
      return;
    }
    auto files = fileSystems();
    auto entry = files ? files->entryFor(pending->target->string()) : std::nullopt;
    // A finished download stays a success even if no entry can be made for it; "file" is null
    // then.
    record["file"] = entry ? *entry : Json(nullptr);
    send(*pending->call, true, std::move(record));
    return;
  }

  // Without a Content-Type an empty string is passed, and decodeText gets whatever charset that
  // yields.
  const auto charset = http::charsetOf(httpHeaderValue(response.headers, "Content-Type").value_or(""));
  if (pending->reply == Reply::Text) {
    std::optional<std::string> text;
    // An empty body is not decoded and leaves out the "data" or "error" key instead of setting it
    // to an empty text.
    if (!response.body.empty()) {
      text = http::decodeText(response.body, charset);
      // Undecodable text fails the call even with a 2xx status, because there is no text to hand
      // over.
      if (!text) {
        record["error"] = "Could not decode response data due to invalid or unknown charset encoding";
        send(*pending->call, false, std::move(record));
        return;
      }
    }
    if (!success) {
      // The server's error body goes under "error", while a successful one goes under "data".
      if (text) record["error"] = *text;
      send(*pending->call, false, std::move(record));
      return;
    }
    if (text) record["data"] = *text;
    send(*pending->call, true, std::move(record));
    return;
  }
  if (!success) {
    if (!response.body.empty()) {
      // Binary requests also report error bodies as text, but here a failed decoding just leaves
      // "error" out.
      if (auto text = http::decodeText(response.body, charset)) record["error"] = *text;
    }
    send(*pending->call, false, std::move(record));
    return;
  }
  // Reply::None, used for HEAD, skips this and returns only status, url and headers.
  if (pending->reply == Reply::Binary) record["data"] = base64::encode(response.body);
  send(*pending->call, true, std::move(record));
}

// --- Abort, trust, identity ---------------------------------------------------------------

void HalvaneHttpPlugin::abort(HLVCall call) {
  const Json id = call.argument(0);
  if (!id.is_string()) return sendBadInput(call, "argument 0 (request id) must be text");
  auto it = requests_.find(id.get<std::string>());
  // An id that is unknown, finished or already aborted is a normal OK answer with false, not an
  // error.
  if (it == requests_.end()) {
    send(call, true, Json{{"aborted", false}});
    return;
  }
  auto pending = it->second;
  // Erased at once, so a second abort with the same id answers false and the id is free again. The
  // local pointer keeps the Pending alive.
  requests_.erase(it);
  // Set before the cancel so that the completion sees it however late it arrives. The aborted
  // request's own call is answered by finished() with status -8.
  pending->aborted = true;
  if (client_) client_->cancel(pending->clientId);
  send(call, true, Json{{"aborted", true}});
}

// Reads the certificates on first use and keeps them while the plugin lives; files added to the
// folder later are not picked up.
std::shared_ptr<const HttpTrust> HalvaneHttpPlugin::pinnedTrust() {
  if (pinned_) return pinned_;
  auto trust = std::make_shared<HttpTrust>();
  trust->mode = HttpTrust::Mode::Pinned;
  if (bundle_) {
    const auto folder = bundle_->resourcePath() / "www" / "certificates";
    std::error_code error;
    std::vector<std::filesystem::path> files;
    // With the error_code form a missing folder gives an empty loop instead of an exception. The
    // extension must be exactly ".cer".
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      if (entry.path().extension() == ".cer") files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting by path gives the same list on each run.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      trust->pinned.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  pinned_ = trust;
  return pinned_;
}

// Chooses the trust object for requests started from now on. An unknown mode is answered as bad
// input and leaves the current one in place.
void HalvaneHttpPlugin::setServerTrustMode(HLVCall call) {
  const Json mode = call.argument(0);
  const std::string name = mode.is_string() ? mode.get<std::string>() : "";
  if (name == "default" || name == "legacy") {
    // Both names have the same effect: no trust object is passed with a request.
    trust_ = nullptr;
  } else if (name == "nocheck") {
    // Created once and shared by all requests that use this mode.
    if (!noCheck_) {
      auto trust = std::make_shared<HttpTrust>();
      trust->mode = HttpTrust::Mode::NoCheck;
      noCheck_ = trust;
    }
    trust_ = noCheck_;
    Logger::instance().log(LogLevel::Warning,
                           "HalvaneHttpPlugin: server trust mode \"nocheck\": server certificates are not checked");
  } else if (name == "pinned") {
    trust_ = pinnedTrust();
  } else {
    // A mode that is not text is shown as JSON, since name is empty in that case.
    return sendBadInput(call, "unknown server trust mode: " + (mode.is_string() ? name : mode.dump()));
  }
  call.ok();
}

void HalvaneHttpPlugin::setClientAuthMode(HLVCall call) {
  // The command holds a key and its passphrase: no exception may leave this
  // action, or the queue would log the whole command.
  try {
    clientAuthMode(call);
  } catch (...) {
    // Answers without any text from the exception, and only if clientAuthMode had not answered
    // before it threw.
    if (!call.ended()) call.error();
  }
}

// Does the work for setClientAuthMode, which catches whatever is thrown here. identity_ changes
// only for "none" or after a successful import, so every failure keeps the previous identity.
void HalvaneHttpPlugin::clientAuthMode(HLVCall& call) {
  const Json mode = call.argument(0);
  const std::string name = mode.is_string() ? mode.get<std::string>() : "";
  auto ok = [&] { call.ok(); };
  if (name == "none") {
    identity_ = nullptr;
    return ok();
  }
  if (name == "systemstore") {
    send(call, false, "mode 'systemstore' is not supported on iOS");
    return;
  }
  if (name != "buffer") {
    return sendBadInput(call, "unknown client authentication mode: " + (mode.is_string() ? name : mode.dump()));
  }
  const Json bytes = call.argument(2);
  const Json passphrase = call.argument(3);
  if (!bytes.is_binary()) return sendBadInput(call, "argument 2 (PKCS#12 file) must be an ArrayBuffer");
  if (!passphrase.is_string()) return sendBadInput(call, "argument 3 (passphrase) must be text");
  // The client does the import, so without one even valid bytes cannot be used.
  if (!client_) return sendBadInput(call, "No HTTP client on this host");
  std::string error;
  auto identity = client_->importIdentity(std::vector<uint8_t>(bytes.get_binary().begin(), bytes.get_binary().end()),
                                          passphrase.get<std::string>(), &error);
  // Answers with no detail; the text the import may have put into error is not passed on.
  if (!identity) return call.error();
  identity_ = std::move(identity);
  ok();
}

}  // namespace halvane
