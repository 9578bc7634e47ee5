#pragma once
// "HalvaneHttpPlugin": HTTP requests for the page outside the web view —
// requests with and without a body, multipart uploads of files, downloads
// into files, abort, a plugin-wide server-trust mode and client certificate.
//
// Needs the HttpClient service; without one every request answers ERROR
// {"status": -1, "error": "No HTTP client on this host"}. "downloadFile"
// needs the "File" service (its file-entry record) and refuses a target
// outside every registered file system.
//
// Answers: a request answers once, on completion, OK or ERROR with the
// response record {"status", "url", "headers", "data" | "error" | "file"}.
// Input that does not fit (a missing or wrong-typed position, bad Base64,
// unequal multipart lists, a header with CR/LF/NUL, a URL that does not
// parse, an unknown mode) answers ERROR {"status": -1, "error": text} and
// sends nothing. A refused server certificate answers -2. Once "abort"
// answered true, that request answers -8 "Request was aborted", even when it
// had completed meanwhile. Answers after the plugin is gone are dropped.
#include "HLVHostEnvironment.h"
#include "HLVCall.h"
#include "HLVPlugin.h"
#include "Platform/HttpClient.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace halvane {

class FileSystems;

class HalvaneHttpPlugin : public HLVPlugin, public HLVHostEnvironmentUser {
 public:
  void setHostEnvironment(const HLVHostEnvironment& environment) override;
  void dispose() override;

  void get(HLVCall call);
  void httpDelete(HLVCall call);
  void head(HLVCall call);
  void options(HLVCall call);
  void post(HLVCall call);
  void put(HLVCall call);
  void patch(HLVCall call);
  void uploadFiles(HLVCall call);
  void downloadFile(HLVCall call);
  void abort(HLVCall call);
  void setServerTrustMode(HLVCall call);
  void setClientAuthMode(HLVCall call);

  // The default "User-Agent" and "Accept-Language" (exposed for tests).
  std::string userAgent() const;
  static std::string defaultAcceptLanguage();

 private:
  enum class Reply { Text, Binary, None };
  struct Pending;

  void bodyless(HLVCall& call, const std::string& method);
  void withBody(HLVCall& call, const std::string& method);
  void startRequest(HLVCall& call, HttpRequest request, Reply reply,
                    const std::string& requestId, std::optional<std::filesystem::path> downloadTarget,
                    std::vector<std::filesystem::path> createdFolders);
  void clientAuthMode(HLVCall& call);
  void finished(const std::shared_ptr<Pending>& pending, HttpResponse response);
  static void send(HLVCall& call, bool ok, Json message);
  // ERROR {"status": -1, "error": text}; nothing when the call has ended.
  static void sendBadInput(HLVCall& call, const std::string& text);
  std::shared_ptr<const HttpTrust> pinnedTrust();
  // The app's File service: which files a page may upload or download to.
  std::shared_ptr<FileSystems> fileSystems() const;

  std::shared_ptr<HttpClient> client_;
  MainDispatcher* main_ = nullptr;
  std::shared_ptr<const Bundle> bundle_;
  std::string userAgent_, acceptLanguage_;  // made on the first request

  std::shared_ptr<const HttpTrust> trust_;  // none: the system's trust
  std::shared_ptr<const HttpTrust> noCheck_, pinned_;
  std::shared_ptr<const HttpClientIdentity> identity_;
  // Running requests by the page's request id.
  std::map<std::string, std::shared_ptr<Pending>> requests_;
};

}  // namespace halvane
