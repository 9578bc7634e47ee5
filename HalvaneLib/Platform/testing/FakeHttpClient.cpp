/*
 * Requests are kept in start order in one vector and are not erased, so the index a test uses
 * stays good for the life of the fake, while callers cancel by id. The done flag lets a request
 * end once, through complete(), fail() or cancel(); the head and progress reports go out only
 * before that. Callbacks are posted to the dispatcher stored with the request and run when it
 * does. One mutex guards the list, the cancelled ids and the id counter.
 */
#include "FakeHttpClient.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace halvane::testing {

std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

HttpClient::Id FakeHttpClient::start(HttpRequest request, Callbacks callbacks, MainDispatcher& main) {
  std::lock_guard lock(mutex_);
  const Id id = next_++;
  // Ids start at 1 and indexes at 0, so the first request has id 1 and index 0. Only the
  // dispatcher's address is kept, so it must outlive later posts for this request.
  started_.push_back({id, std::move(request), std::move(callbacks), &main});
  return id;
}

void FakeHttpClient::cancel(Id id) {
  std::lock_guard lock(mutex_);
  // The id is recorded even when it is unknown or its request has already ended, so cancelled()
  // lists calls, not requests that were stopped.
  cancelled_.push_back(id);
  for (auto& started : started_) {
    // Skipping ended requests keeps a late cancel from posting a second completion.
    if (started.id != id || started.done) continue;
    started.done = true;
    // The posted task owns its own copy of the callback, so it does not depend on started_, whose
    // elements move when the vector grows.
    auto completion = std::make_shared<std::function<void(HttpResponse)>>(started.callbacks.completion);
    started.main->post([completion] {
      HttpResponse response;
      response.error = HttpErrorKind::Cancelled;
      response.errorMessage = "Request was aborted";
      (*completion)(std::move(response));
    });
  }
}

std::shared_ptr<const HttpClientIdentity> FakeHttpClient::importIdentity(const std::vector<uint8_t>& pkcs12,
                                                                         const std::string& passphrase,
                                                                         std::string* error) {
  // The bytes are compared whole and never parsed. On success the caller's error string is left
  // untouched.
  if (pkcs12 != acceptedPkcs12 || passphrase != acceptedPassphrase) {
    if (error) *error = "not a PKCS#12 file, or a wrong passphrase";
    return nullptr;
  }
  auto identity = std::make_shared<Identity>();
  identity->label = std::string(pkcs12.begin(), pkcs12.end());
  return identity;
}

void FakeHttpClient::complete(size_t index, HttpResponse response) {
  std::lock_guard lock(mutex_);
  // An index that was not started makes at() throw std::out_of_range.
  auto& started = started_.at(index);
  // A cancelled request counts as completed too, so completing it afterwards throws.
  if (started.done) throw std::logic_error("request already completed");
  started.done = true;
  // The stream closes at the end of this block, before the completion is posted, so the callback
  // finds the file written. A 5-byte body arrives as bodyBytes 5 with an empty body. A response
  // with an error leaves the file alone.
  if (started.request.responseTo == HttpRequest::ResponseTo::File && response.error == HttpErrorKind::None) {
    std::ofstream out(started.request.responseFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(response.body.data()), static_cast<std::streamsize>(response.body.size()));
    response.bodyBytes = response.body.size();
    response.body.clear();
  }
  auto completion = std::make_shared<std::function<void(HttpResponse)>>(started.callbacks.completion);
  // std::function needs a copyable closure; sharing the response lets the task be copied without
  // copying the body. The body is moved out when it runs, so the task is good for one run.
  auto shared = std::make_shared<HttpResponse>(std::move(response));
  started.main->post([completion, shared] { (*completion)(std::move(*shared)); });
}

void FakeHttpClient::fail(size_t index, HttpErrorKind kind, std::string message) {
  HttpResponse response;
  response.error = kind;
  response.errorMessage = std::move(message);
  // complete() takes the lock itself, and std::mutex is not recursive, so this method must not
  // hold it.
  complete(index, std::move(response));
}

void FakeHttpClient::respond(size_t index, HttpResponse head) {
  std::lock_guard lock(mutex_);
  auto& started = started_.at(index);
  // Unlike complete(), a report for an ended request is dropped silently.
  if (started.done || !started.callbacks.response) return;
  auto shared = std::make_shared<HttpResponse>(std::move(head));
  started.main->post([callback = started.callbacks.response, shared] { callback(*shared); });
}

void FakeHttpClient::progress(size_t index, HttpProgress value) {
  std::lock_guard lock(mutex_);
  auto& started = started_.at(index);
  if (started.done || !started.callbacks.progress) return;
  started.main->post([callback = started.callbacks.progress, value] { callback(value); });
}

size_t FakeHttpClient::count() const {
  std::lock_guard lock(mutex_);
  return started_.size();
}

HttpRequest FakeHttpClient::request(size_t index) const {
  std::lock_guard lock(mutex_);
  return started_.at(index).request;
}

std::string FakeHttpClient::body(size_t index) const {
  // request() releases the lock on return, so files and streams are read without holding it.
  const HttpRequest copy = request(index);
  std::string out;
  if (!copy.body) return out;
  for (const auto& part : *copy.body) {
    if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&part.source)) {
      out.append(bytes->begin(), bytes->end());
    } else if (const auto* stream = std::get_if<HttpBodyStream>(&part.source)) {
      // Read as the network thread would: in pieces, up to the length.
      auto reader = stream->open ? stream->open() : nullptr;
      std::vector<uint8_t> buffer(256 * 1024);
      // A length of 600000 asks for 262144, 262144 and then 75712 bytes if the reader fills each
      // request; a shorter read just adds rounds.
      for (uint64_t left = stream->length; reader && left > 0;) {
        const auto n = reader(buffer.data(), static_cast<size_t>(std::min<uint64_t>(left, buffer.size())));
        // No value, zero bytes or more than what is left ends the part early with what was read so
        // far. Checking before the subtraction keeps the unsigned count from wrapping.
        if (!n || *n == 0 || *n > left) break;
        out.append(reinterpret_cast<const char*>(buffer.data()), *n);
        left -= *n;
      }
    } else {
      std::ifstream in(std::get<std::filesystem::path>(part.source), std::ios::binary);
      out.append(std::istreambuf_iterator<char>(in), {});
    }
  }
  return out;
}

std::vector<HttpClient::Id> FakeHttpClient::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

}  // namespace halvane::testing
