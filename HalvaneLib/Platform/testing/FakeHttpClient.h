#pragma once
// An HTTP client that sends nothing: it records each request and the test
// completes it (complete(), fail()). Completions and cancellations are posted
// to the dispatcher given to start(), as the real client does.
//
//   FakeHttpClient http;
//   ... the plugin starts a request ...
//   http.complete(0, {.status = 200, .body = bytes("hi")});
//   rig.main.runUntilIdle();
#include "../HttpClient.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace halvane::testing {

class FakeHttpClient final : public HttpClient {
 public:
  struct Started {
    Id id;
    HttpRequest request;
    Callbacks callbacks;
    MainDispatcher* main;
    bool done = false;
  };
  // The identity the fake hands out; `label` tells tests which one it was.
  struct Identity final : HttpClientIdentity {
    std::string label;
  };

  Id start(HttpRequest request, Callbacks callbacks, MainDispatcher& main) override;
  void cancel(Id id) override;
  // Accepts bytes equal to `acceptedPkcs12` with the passphrase `acceptedPassphrase`.
  std::shared_ptr<const HttpClientIdentity> importIdentity(const std::vector<uint8_t>& pkcs12,
                                                           const std::string& passphrase,
                                                           std::string* error) override;

  // Completes the index-th started request (posts its completion). For
  // ResponseTo::File the body is written to the response file first.
  void complete(size_t index, HttpResponse response);
  void fail(size_t index, HttpErrorKind kind, std::string message = "failed");
  // Posts the index-th request's response head (its `response` callback)
  // and a progress report (its `progress` callback), as the network would.
  void respond(size_t index, HttpResponse head);
  void progress(size_t index, HttpProgress value);

  size_t count() const;
  // A copy of the index-th request.
  HttpRequest request(size_t index) const;
  // The body of the index-th request as sent (file parts read from disk,
  // stream parts read in pieces).
  std::string body(size_t index) const;
  std::vector<Id> cancelled() const;

  std::vector<uint8_t> acceptedPkcs12{'p', '1', '2'};
  std::string acceptedPassphrase = "secret";

 private:
  mutable std::mutex mutex_;
  std::vector<Started> started_;
  std::vector<Id> cancelled_;
  Id next_ = 1;
};

std::vector<uint8_t> bytesOf(std::string_view text);

}  // namespace halvane::testing
