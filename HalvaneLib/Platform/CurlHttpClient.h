#pragma once
// The HTTP client on libcurl and OpenSSL: one network thread runs a curl
// multi handle; start and cancel are queued to it and completions posted to
// the caller's main dispatcher. Requests of one trust setting and client
// identity share a connection and TLS-session pool of their own, so a
// connection opened under one trust is never reused under another (curl
// does not run the TLS-context hook again for a pooled connection).
//
// HALVANE_HTTP_CA_FILE (a PEM file), when set, replaces the system CA store
// for the System trust mode; the tests' own CA goes there.
#include "HttpClient.h"

#include <memory>

namespace halvane {

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient();
  ~CurlHttpClient() override;  // drops requests still running, without callbacks

  Id start(HttpRequest request, Callbacks callbacks, MainDispatcher& main) override;
  void cancel(Id id) override;
  std::shared_ptr<const HttpClientIdentity> importIdentity(const std::vector<uint8_t>& pkcs12,
                                                           const std::string& passphrase,
                                                           std::string* error) override;

  // What a curl result code (and the socket's errno) means for the caller.
  static HttpErrorKind errorKindOf(int curlCode, long osErrno);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace halvane
