#pragma once
// "FileTransfer": uploads a file to an HTTP server (a multipart form or a raw
// body) and downloads a URL into a file, with progress events on the
// command's callback and "abort" by the page's transfer id.
//
// Everything runs on the main thread: the actions, the HTTP client's
// callbacks (posted there) and the table of running transfers, so the table
// needs no lock. Every answer goes to the "upload" or "download" command's
// callback; "abort" never answers its own command.
//
// Needs the HttpClient service (without one a transfer answers ERROR code 3)
// and the "File" service (file-system URLs, the downloaded file's entry).
//
// Progress: at most one event per transfer waits on the main loop, carrying
// the newest numbers; a last event with loaded = total comes right before
// success; nothing comes after the final answer.
//
// Downloads stream into a hidden file beside the target, renamed over the
// target on success; on any failure the target is left as it was. Uploads
// stream the file from disk whatever the chunked mode; a photo-library
// asset is read in pieces as it is sent, and a data: URL is decoded into a
// hidden file of the app's tmp folder (removed at the end) and sent from
// there, so no source is held in memory whole.
//
// Cookies: one jar for all transfers of the app, in Library/Cookies (apart
// from the web view's); cookies without an expiry date are dropped when the
// plugin starts, so only persistent ones outlive the app. Each request
// works on its own copy of the jar; at its end what it changed is merged
// back, so transfers running at once do not undo each other's cookies.
#include "HLVHostEnvironment.h"
#include "HLVCall.h"
#include "HLVPlugin.h"
#include "HLVPhotoLibrary.h"
#include "Platform/EventVerbs.h"
#include "Platform/HttpClient.h"
#include "Platform/PathConfinement.h"
#include "Platform/Text.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace halvane {

class FileSystems;

class HLVFileTransfer : public HLVPlugin, public HLVHostEnvironmentUser {
 public:
  void setHostEnvironment(const HLVHostEnvironment& environment) override;
  void onReset() override;
  void dispose() override;

  void upload(HLVCall call);
  void download(HLVCall call);
  void abort(HLVCall call);

  // Ends every running transfer as an expired background task would:
  // ERROR code 3 saying so. (The "expire-background-tasks" verb.)
  void expireBackgroundTasks();

  // The transfers' cookie jar (Netscape format, written by the HTTP client).
  std::filesystem::path cookieJar() const { return cookieJar_; }
  // Running transfers (for tests and the verb's reply).
  std::size_t activeCount() const { return active_.size(); }

  // One transfer's record (HLVFileTransferPrivate.h).
  struct Transfer;

 private:
  std::shared_ptr<FileSystems> files();
  // An event (keep) or the transfer's one answer, which ends its call.
  void sendTo(Transfer& transfer, int status, Json message, bool keep = false);
  void refuse(HLVCall& call, int code, const std::string& source, const std::string& target,
              const std::string& body);
  std::optional<std::string> objectIdOf(const Json& value) const;
  bool admit(HLVCall& call, const Json& idArgument, const std::string& source,
             const std::string& target, std::string& objectId);
  std::shared_ptr<const HttpTrust> trustFor(bool trustAllHosts, const std::string& url);
  // A Base64 data: URL decoded into a hidden file of the app's tmp folder:
  // its path and size; none when it could not be written.
  std::optional<std::pair<std::filesystem::path, uint64_t>> decodeIntoFile(const std::string& url);
  // A photo-library asset as a body read in pieces; none without the asset.
  std::optional<HttpBodyStream> photoStream(const std::string& assetURL);

  void start(const std::shared_ptr<Transfer>& transfer, HttpRequest request);
  void startLengthRequest(const std::shared_ptr<Transfer>& transfer);
  void progressed(const std::shared_ptr<Transfer>& transfer, const HttpProgress& progress);
  void responded(const std::shared_ptr<Transfer>& transfer, const HttpResponse& head);
  void queueProgressEvent(const std::shared_ptr<Transfer>& transfer);
  void completed(const std::shared_ptr<Transfer>& transfer, HttpResponse response);
  void downloadLocal(const std::shared_ptr<Transfer>& transfer, const std::string& server);
  // Takes the transfer out of the table and stops its requests; no answer.
  void stop(const std::shared_ptr<Transfer>& transfer);
  // Puts what the transfer's copy of the cookie jar gained, changed or lost
  // into the app's jar (written atomically), and removes the copy.
  void mergeCookies(Transfer& transfer);
  void finish(const std::shared_ptr<Transfer>& transfer, int status, Json message);
  Json errorRecord(const Transfer& transfer, int code, std::optional<int> httpStatus,
                   std::optional<std::string> body) const;

  std::shared_ptr<HttpClient> client_;
  std::shared_ptr<HLVPhotoLibrary> photoLibrary_;
  std::filesystem::path temporaryFolder_;
  MainDispatcher* main_ = nullptr;
  TaskRunner* pool_ = nullptr;
  PathConfinement confinement_;
  std::filesystem::path cookieJar_;
  std::shared_ptr<const HttpTrust> trustAll_;
  EventVerbs::Registration expiryVerb_;
  std::map<std::string, std::shared_ptr<Transfer>> active_;
};

}  // namespace halvane
