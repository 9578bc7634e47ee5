/*
 * Carries HTTP transfers from admission to the final answer, with their cookies, progress events
 * and aborts. start() enters a transfer in active_ and hands its request to the HTTP client, whose
 * callbacks lead to responded(), progressed() and completed(). Those paths end in finish(), which
 * takes the transfer out of the table through stop() before it answers the page. Late callbacks
 * test the transfer's active flag, so a stopped transfer stays silent and just has its leftovers
 * removed. setHostEnvironment() has to run before a transfer starts, since it supplies the client,
 * the main dispatcher and the cookie jar path.
 */
#include "HLVFileTransferPrivate.h"

#include "HLVAssetLibraryFilesystem.h"
#include "HLVAppFileSystems.h"
#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"
#include "Platform/Files.h"
#include "Platform/HttpHeaders.h"
#include "Platform/Logger.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <utility>

namespace halvane {

HLV_REGISTER_PLUGIN(HLVFileTransfer, {{"upload", &HLVFileTransfer::upload},
                                      {"download", &HLVFileTransfer::download},
                                      {"abort", &HLVFileTransfer::abort}});

using namespace transfer;

namespace {

// The string starts at full size and is cut to what was really read: a 10-byte file with a limit
// of 100 gives 10 bytes. A file that cannot be opened reads nothing and gives an empty string.
std::string readPrefix(const std::filesystem::path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::string out(limit, '\0');
  in.read(out.data(), static_cast<std::streamsize>(limit));
  out.resize(static_cast<std::size_t>(in.gcount()));
  return out;
}

// A missing or empty header and "identity" in any letter case all count as a plain body; "gzip"
// counts as encoded.
bool isEncoded(const transfer::Headers& headers) {
  auto encoding = httpHeaderValue(headers, "Content-Encoding");
  return encoding && !encoding->empty() && !equalsIgnoringASCIICase(*encoding, "identity");
}

// The whole value must be a number: "12" gives 12, while "12abc" stops after 2 of 5 characters and
// gives none. Negative values give none as well, and text without digits or a number too large
// makes stoll throw, which the catch turns into none. Zero is a valid length.
std::optional<int64_t> contentLength(const transfer::Headers& headers) {
  auto value = httpHeaderValue(headers, "Content-Length");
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

}  // namespace

// --- Setup and lifecycle ---------------------------------------------------------

void HLVFileTransfer::setHostEnvironment(const HLVHostEnvironment& environment) {
  client_ = environment.service<HttpClient>();
  main_ = &environment.mainDispatcher;
  pool_ = &environment.backgroundPool;
  // Starting from an empty confinement keeps the roots of an earlier call from piling up. The
  // app's home is added as writable, the bundle for reading.
  confinement_ = PathConfinement();
  confinement_.addWritableRoot(environment.sandbox.home());
  if (environment.bundle) confinement_.addReadOnlyRoot(environment.bundle->resourcePath());
  photoLibrary_ = environment.service<HLVPhotoLibrary>();
  temporaryFolder_ = environment.sandbox.tmp();
  cookieJar_ = environment.sandbox.library() / "Cookies" / "transfers.txt";
  // The error_code forms keep a missing cookie folder from throwing on a first launch: exists()
  // gives false, and the directory iterator below starts out at its end.
  std::error_code error;
  if (std::filesystem::exists(cookieJar_, error)) transfer::dropSessionCookies(cookieJar_);
  // Copies of the jar left by requests that were running when the app quit.
  for (const auto& entry : std::filesystem::directory_iterator(cookieJar_.parent_path(), error)) {
    if (entry.path().filename().string().starts_with(".transfer-")) std::filesystem::remove(entry.path(), error);
  }

  if (auto verbs = environment.service<EventVerbs>()) {
    // The verb's callback holds a weak pointer, so a registered verb does not keep the plugin
    // alive. Once the plugin is gone it still replies, with zero transfers.
    std::weak_ptr<HLVPlugin> weak = weak_from_this();
    expiryVerb_ = verbs->add("expire-background-tasks", "",
                             "end the running file transfers as an expired background task would",
                             [weak](const EventVerbs::Call&, EventVerbs::Reply reply) {
                               auto self = std::static_pointer_cast<HLVFileTransfer>(weak.lock());
                               if (!self) return reply(true, "0 transfers ended");
                               // Counted first, because ending the transfers empties the table
                               // that activeCount() measures.
                               const std::size_t count = self->activeCount();
                               self->expireBackgroundTasks();
                               reply(true, std::to_string(count) + (count == 1 ? " transfer ended" : " transfers ended"));
                             });
  }
}

// Takes the first entry again and again instead of iterating, since stop() erases from active_ and
// would invalidate a running iterator. Files and cookie copies of client requests are dealt with
// later, when the completion set up in start() runs.
void HLVFileTransfer::onReset() {
  // The page is going away: every transfer stops without an answer.
  // A copy: stop() erases the map's entry, which must not be what it holds.
  while (!active_.empty()) {
    auto transfer = active_.begin()->second;
    stop(transfer);
  }
}

// Running transfers are stopped before the verb and the base class are torn down, while the client
// and the table are still usable.
void HLVFileTransfer::dispose() {
  onReset();
  expiryVerb_.reset();
  HLVPlugin::dispose();
}

// Drains the table as onReset() does, but through finish(), so the page gets an error for the
// transfers it was waiting on. The loop ends because finish() calls stop(), which erases the
// entry.
void HLVFileTransfer::expireBackgroundTasks() {
  while (!active_.empty()) {
    auto transfer = active_.begin()->second;
    finish(transfer, HLVCommandStatus_ERROR,
           errorRecord(*transfer, kConnection, transfer->status,
                       "The app's background time ran out before the transfer finished"));
  }
}


// Compares the private copy with the cookies as they were at the start, so just this transfer's
// own changes reach the shared jar. If the jar held a, this transfer added b and another has since
// merged c, the jar ends up with a, b and c. Clearing jarCopy makes a second call do nothing.
void HLVFileTransfer::mergeCookies(Transfer& transfer) {
  if (transfer.jarCopy.empty()) return;
  transfer::mergeCookieChanges(cookieJar_, transfer.jarCopy, transfer.jarAtStart);
  std::error_code ignored;
  std::filesystem::remove(transfer.jarCopy, ignored);
  transfer.jarCopy.clear();
}

// --- Answers ---------------------------------------------------------------------------

std::shared_ptr<FileSystems> HLVFileTransfer::files() {
  return appFileSystems(commandDelegate().get());
}

// With keep the call stays open for further events. Without it the call is answered and dropped,
// so whatever is sent afterwards stops at the first line; this is what limits a transfer to one
// final answer.
void HLVFileTransfer::sendTo(Transfer& transfer, int status, Json message, bool keep) {
  if (!transfer.call) return;
  if (keep) return transfer.call->event(static_cast<HLVCommandStatus>(status), std::move(message));
  transfer.call->answer(HLVPluginResult(static_cast<HLVCommandStatus>(status), std::move(message)));
  transfer.call.reset();
}

// Builds the record the page receives and logs it on the way. An absent status or body leaves its
// key out instead of setting it to null.
Json HLVFileTransfer::errorRecord(const Transfer& transfer, int code, std::optional<int> httpStatus,
                                  std::optional<std::string> body) const {
  Json record{{"code", code}, {"source", transfer.source}, {"target", transfer.target}};
  if (httpStatus) record["http_status"] = *httpStatus;
  if (body) record["body"] = *body;
  // The log gets its own copy with shortened URLs, because the page's record must keep the source
  // and target in full.
  Json shown = record;
  shown["source"] = transfer::urlForLog(transfer.source, 400);
  shown["target"] = transfer::urlForLog(transfer.target, 400);
  // A response body may hold bytes that are not valid UTF-8, on which dump() throws by default;
  // the replace handler substitutes them so that logging cannot break the answer.
  logf("FileTransferError {}", transfer::forLog(shown.dump(-1, ' ', false, Json::error_handler_t::replace), 400));
  return record;
}

// For calls turned down before they have a transfer record: a throwaway Transfer carries the two
// URLs into errorRecord(). The ended() test avoids answering a call twice.
void HLVFileTransfer::refuse(HLVCall& call, int code, const std::string& source,
                             const std::string& target, const std::string& body) {
  Transfer shape;
  shape.source = source;
  shape.target = target;
  Json record = errorRecord(shape, code, std::nullopt, body);
  if (!call.ended()) call.error(std::move(record));
}

// Numbers become text so that both spellings name the same transfer: a download started with 7 can
// be aborted with "7". An empty string, null, a boolean, a list or an object gives no id.
std::optional<std::string> HLVFileTransfer::objectIdOf(const Json& value) const {
  if (value.is_string() && !value.get<std::string>().empty()) return value.get<std::string>();
  if (value.is_number_integer()) return value.dump();
  if (value.is_number_float()) return transfer::numberText(value);
  return std::nullopt;
}

// Checks the id without reserving it; the caller must still enter the transfer in active_. On
// false the caller just returns, since any answer due has already been sent, and objectId is
// written only on success.
bool HLVFileTransfer::admit(HLVCall& call, const Json& idArgument, const std::string& source,
                            const std::string& target, std::string& objectId) {
  auto id = objectIdOf(idArgument);
  if (!id) {
    refuse(call, kInvalidURL, source, target, "The transfer needs its object id (text or a number)");
    return false;
  }
  if (active_.count(*id)) {
    refuse(call, kInvalidURL, source, target,
           "A transfer with the object id \"" + transfer::forLog(*id) + "\" is already running");
    return false;
  }
  if (!call.callbackId()) return false;  // nobody to answer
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

// --- Running a transfer -----------------------------------------------------------------------

void HLVFileTransfer::start(const std::shared_ptr<Transfer>& transfer, HttpRequest request) {
  // The transfer is not in active_ yet, so this path answers through sendTo() directly and has no
  // need of finish().
  if (!client_) {
    transfer->cleanUp();
    Json record = errorRecord(*transfer, kConnection, 0, "No HTTP client on this host");
    sendTo(*transfer, HLVCommandStatus_ERROR, std::move(record));
    return;
  }
  // The incoming path serves as a switch: when set, it is replaced by a private copy of the app's
  // jar. The cookies are read beforehand as the baseline that mergeCookies() compares with at the
  // end.
  if (request.cookieJar) {
    std::error_code ignored;
    std::filesystem::create_directories(cookieJar_.parent_path(), ignored);
    transfer->jarAtStart = readCookies(cookieJar_);
    transfer->jarCopy = jarCopyFor(cookieJar_);
    request.cookieJar = transfer->jarCopy;
  }
  request.idleTimeout = std::chrono::seconds(60);
  request.followRedirects = true;
  // The callbacks hold the plugin weakly but the transfer strongly, so the completion can still
  // remove the transfer's files after the plugin has gone.
  std::weak_ptr<HLVPlugin> weak = weak_from_this();
  auto self = [weak] { return std::static_pointer_cast<HLVFileTransfer>(weak.lock()); };
  HttpClient::Callbacks callbacks;
  callbacks.progress = [self, transfer](const HttpProgress& progress) {
    if (auto plugin = self(); plugin && transfer->active) plugin->progressed(transfer, progress);
  };
  // Uploads need no look at the response head, because their progress total is bodyLength, known
  // before sending.
  if (transfer->direction == Transfer::Download) {
    callbacks.response = [self, transfer](const HttpResponse& head) {
      if (auto plugin = self(); plugin && transfer->active) plugin->responded(transfer, head);
    };
  }
  callbacks.completion = [self, transfer](HttpResponse response) {
    auto plugin = self();
    // Runs before the active test below, so a stopped transfer hands back its cookies too. Without
    // the plugin there is no jar to merge into, and the copy is just deleted.
    if (plugin) {
      plugin->mergeCookies(*transfer);  // cookies set before a failure or abort count too
    } else if (!transfer->jarCopy.empty()) {
      std::error_code ignored;
      std::filesystem::remove(transfer->jarCopy, ignored);
    }
    if (!plugin || !transfer->active) return transfer->cleanUp();  // stopped: no answer, no leftovers
    plugin->completed(transfer, std::move(response));
  };
  // From here admit() rejects a second use of the id and abort() can find the transfer. The
  // callbacks are posted to this same thread, so clientId is set before one of them runs.
  active_[transfer->objectId] = transfer;
  transfer->clientId = client_->start(std::move(request), std::move(callbacks), *main_);
}

void HLVFileTransfer::responded(const std::shared_ptr<Transfer>& transfer, const HttpResponse& head) {
  transfer->status = head.status;
  // Content-Length counts the bytes sent over the network, which for a compressed body is not the
  // file's size. A gzip response with length 500 therefore leaves expected at -1, meaning unknown,
  // while a plain one sets it to 500.
  const auto length = isEncoded(head.headers) ? std::nullopt : contentLength(head.headers);
  transfer->expected = length ? *length : -1;
  // A body without a usable length (compressed, or sent in chunks): ask for
  // the plain length with HEAD; no progress until it answers.
  if (head.status == 200 && transfer->expected == -1) startLengthRequest(transfer);
}

void HLVFileTransfer::startLengthRequest(const std::shared_ptr<Transfer>& transfer) {
  logLine("FileTransfer Requesting entity length for GZIPped content...");
  // Starts from the saved download request, so the HEAD goes out with the same URL, headers and
  // trust. The response file is cleared below to keep it away from the download's temporary file,
  // and "identity" asks for the uncompressed length.
  HttpRequest request = transfer->lengthRequest;
  request.method = "HEAD";
  request.responseTo = HttpRequest::ResponseTo::Discard;
  request.responseFile.clear();
  setHttpHeader(request.headers, "Accept-Encoding", "identity");
  request.idleTimeout = std::chrono::seconds(60);
  // The HEAD reads the cookies but its own copy of them: its end must not
  // overwrite what the download itself receives.
  std::filesystem::path headJar;
  if (request.cookieJar) {
    headJar = jarCopyFor(cookieJar_);
    request.cookieJar = headJar;
  }
  // While this is set and the length is unknown, queueProgressEvent() drops its events instead of
  // reporting a total that may soon change.
  transfer->lengthRequestPending = true;
  std::weak_ptr<HLVPlugin> weak = weak_from_this();
  HttpClient::Callbacks callbacks;
  callbacks.completion = [weak, transfer, headJar](HttpResponse response) {
    // Removed ahead of the active test, so the copy goes away even when the transfer or the plugin
    // has ended in the meantime.
    if (!headJar.empty()) {
      std::error_code ignored;
      std::filesystem::remove(headJar, ignored);
    }
    auto self = std::static_pointer_cast<HLVFileTransfer>(weak.lock());
    if (!self || !transfer->active) return;
    transfer->lengthRequestId.reset();
    transfer->lengthRequestPending = false;
    // A failed HEAD or an unusable length leaves expected at -1; with the pending flag cleared,
    // events then flow with lengthComputable false.
    const auto length = response.error == HttpErrorKind::None ? contentLength(response.headers) : std::nullopt;
    logf("FileTransfer HEAD request returned; content-length is {}", length ? *length : -1);
    if (length) {
      transfer->expected = *length;
      logf("FileTransfer Updating bytesExpected to {}", *length);
    }
    // Makes up for the events held back during the wait by reporting the bytes loaded so far.
    self->queueProgressEvent(transfer);
  };
  transfer->lengthRequestId = client_->start(std::move(request), std::move(callbacks), *main_);
}

void HLVFileTransfer::progressed(const std::shared_ptr<Transfer>& transfer, const HttpProgress& progress) {
  // The count is stored before the early returns, so an event already waiting on the main loop
  // picks up the newest value.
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

// Merges bursts: three calls before the main loop gets round to the task give one event, carrying
// the numbers of the third.
void HLVFileTransfer::queueProgressEvent(const std::shared_ptr<Transfer>& transfer) {
  if (!transfer->active || transfer->progressQueued) return;
  transfer->progressQueued = true;
  std::weak_ptr<HLVPlugin> weak = weak_from_this();
  main_->post([weak, transfer] {
    // Cleared before the early returns below; otherwise an event dropped while the HEAD is pending
    // would block the later ones.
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
    self->sendTo(*transfer, HLVCommandStatus_OK, std::move(event), true);
  });
}

// Expects an active transfer and ends it through finish() on every path. Network and local
// downloads both arrive here, and a transport error is handled before the status is looked at.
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
    // An upload prefers whatever the server managed to send back; the client's own message fills
    // in when that is empty, and for downloads.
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
    // Has to precede finish(), which gives up the call. Progress then ends at loaded = total even
    // if the last real event was merged away.
    sendTo(*transfer, HLVCommandStatus_OK,
           Json{{"lengthComputable", true}, {"loaded", transfer->bodyLength}, {"total", transfer->bodyLength}}, true);
    finish(transfer, HLVCommandStatus_OK,
           Json{{"response", text},
                {"headers", transfer::headerRecord(response.headers)},
                {"bytesSent", transfer->bodyLength},
                {"responseCode", response.status}});
    return;
  }

  if (!success) {
    // Read before cleanUp(), which removes the temporary file holding the error text.
    const std::string text = transfer::bodyText(readPrefix(transfer->temporary, kMaxErrorBody));
    transfer->cleanUp();
    // For example, 404 gives kFileNotFound, 304 gives kNotModified and 500 gives kConnection.
    const int code = response.status == 404 ? kFileNotFound : response.status == 304 ? kNotModified : kConnection;
    finish(transfer, HLVCommandStatus_ERROR, errorRecord(*transfer, code, response.status, text));
    return;
  }
  std::error_code error;
  // The temporary file lies in the target's own folder, so this is a rename within one directory
  // that replaces an existing file in one step.
  std::filesystem::rename(transfer->temporary, transfer->targetPath, error);
  if (error) {
    transfer->cleanUp();
    logf("File Transfer Error: {}", error.message());
    finish(transfer, HLVCommandStatus_IO_EXCEPTION,
           errorRecord(*transfer, kFileNotFound, response.status, "Could not open target file for writing"));
    return;
  }
  // The file is in place now, so cleanUp() must no longer have this path or the new parent folders
  // on its list.
  transfer->temporary.clear();
  transfer->createdFolders.clear();
  logLine("FileTransfer File Transfer Download success");
  const uint64_t size = response.bodyBytes;
  sendTo(*transfer, HLVCommandStatus_OK, Json{{"lengthComputable", true}, {"loaded", size}, {"total", size}}, true);
  auto service = files();
  auto entry = service ? service->entryFor(transfer->entryReference) : std::nullopt;
  if (!entry) {
    finish(transfer, HLVCommandStatus_IO_EXCEPTION,
           errorRecord(*transfer, kFileNotFound, response.status, "The downloaded file has no entry in its file system"));
    return;
  }
  finish(transfer, HLVCommandStatus_OK, std::move(*entry));
}

void HLVFileTransfer::stop(const std::shared_ptr<Transfer>& transfer) {
  // Cleared before the cancels, so a completion they cause takes the silent branch. The separate
  // stopped flag is what the file copy on the background pool watches.
  transfer->active = false;
  transfer->stopped->store(true);
  // The comparison protects a different transfer that has since been entered under the same id.
  if (auto it = active_.find(transfer->objectId); it != active_.end() && it->second == transfer) active_.erase(it);
  if (client_) {
    if (transfer->clientId) client_->cancel(transfer->clientId);
    if (transfer->lengthRequestId) client_->cancel(*transfer->lengthRequestId);
  }
}

void HLVFileTransfer::finish(const std::shared_ptr<Transfer>& transfer, int status, Json message) {
  // Stopping first means no event can follow the answer. stop() leaves the call alone, so it can
  // still be answered here.
  stop(transfer);
  sendTo(*transfer, status, std::move(message));
}

// --- Abort ----------------------------------------------------------------------------------------

void HLVFileTransfer::abort(HLVCall call) {
  const Json& args = call.arguments();
  // A missing argument is treated as null and yields no id. An unknown id is ignored, as happens
  // when the transfer ended just before the abort came in.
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
