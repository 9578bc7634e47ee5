// The sign-in client's backend services on their real libraries: the
// loopback redirect listener (libsoup) answering a real HTTP client, and
// the keyring (libsecret) refusing to keep anything without a Secret
// Service.
#include "GtkTestSupport.h"
#include "Platform/LoopbackRedirectListener.h"
#include "Platform/SecretStore.h"
#include "Platform/ServiceRegistry.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <optional>
#include <string>

namespace halvane::gtk {
namespace {

using testing::spinUntil;

// Both tests drop this registry at the end of the statement that calls it and go on using the
// service they got from it, so a service has to work without its registry.
std::shared_ptr<ServiceRegistry> backendServices() {
  auto registry = std::make_shared<ServiceRegistry>();
  ServiceProviders::shared().provideAll(*registry);
  return registry;
}

// One request from another thread (the listener runs on this thread's
// main loop): the HTTP status, 0 when the connection failed.
long request(const std::string& url, const std::optional<std::string>& postBody = std::nullopt) {
  // curl_easy_perform blocks until the answer arrives, so calling it on this thread would stall
  // the very loop that has to answer.
  auto result = std::async(std::launch::async, [url, postBody] {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps proxy settings from the environment from diverting the loopback request.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    // The plus turns the lambda into a plain function pointer, which a variadic call needs.
    // Returning the full size tells curl the body was consumed; any smaller count would abort the
    // transfer.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    // Setting the fields also turns the request into a form-encoded POST.
    if (postBody) curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, postBody->c_str());
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return status;
  });
  // Polls with a zero wait so that the main loop keeps turning while the other thread waits for
  // its answer.
  EXPECT_TRUE(spinUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return result.get();
}

TEST(LoopbackRedirectListener, TakesOneRequestWithTheRightStateOnItsPathThenCloses) {
  auto listener = backendServices()->get<LoopbackRedirectListener>();
  ASSERT_TRUE(listener);
  std::vector<LoopbackRedirectListener::Parameters> offered;
  std::string error;
  // The returned bool decides the outcome: false answers 404 and leaves the listener waiting, true
  // answers 200 and uses up the one request.
  auto redirect = listener->listen("/cb", [&](const LoopbackRedirectListener::Parameters& parameters) {
    offered.push_back(parameters);
    return parameters.count("state") && parameters.at("state") == "s1";
  }, &error);
  ASSERT_TRUE(redirect) << error;
  const std::string uri = redirect->redirectURI();
  ASSERT_EQ(uri.rfind("http://127.0.0.1:", 0), 0u) << uri;
  ASSERT_EQ(uri.substr(uri.size() - 3), "/cb");
  const std::string base = uri.substr(0, uri.size() - 3);

  EXPECT_EQ(request(base + "/other?code=c&state=s1"), 404);
  EXPECT_EQ(request(base + "/cb/?code=c&state=s1"), 404);
  EXPECT_EQ(request(uri + "?code=c&state=forged"), 404);
  // The body is percent-decoded before it is offered: c%2F1 arrives as c/1.
  EXPECT_EQ(request(uri, "code=c%2F1&state=s1&user=%7B%22a%22%3A1%7D"), 200);  // form_post
  EXPECT_EQ(request(uri + "?code=c&state=s1"), 404) << "one request only";
  // The two are the forged GET and the accepted POST, so index 1 below is the POST.
  ASSERT_EQ(offered.size(), 2u) << "only requests on the exact path are offered";
  EXPECT_EQ(offered[1].at("code"), "c/1");
  EXPECT_EQ(offered[1].at("user"), "{\"a\":1}");

  // Until here a refused request still got a 404; once the redirect is gone the connection itself
  // fails, which request() reports as 0.
  redirect.reset();
  EXPECT_EQ(request(uri + "?code=c&state=s1"), 0) << "closed";
}

TEST(SecretStore, WithoutASecretServiceNothingIsKept) {
  // A session bus that does not exist: no keyring can answer.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/halvane-test-bus", 1);
  auto store = backendServices()->get<SecretStore>();
  ASSERT_TRUE(store);
  std::optional<SecretStore::Status> stored, cleared;
  std::optional<SecretStore::Found> found;
  store->store({"org.test.app", "https://issuer.test"}, "user-1", "label", "RT-secret",
               [&](SecretStore::Status status) { stored = status; });
  ASSERT_TRUE(spinUntil([&] { return stored.has_value(); }));
  EXPECT_EQ(*stored, SecretStore::Status::Unavailable);
  store->lookup({"org.test.app", "https://issuer.test"}, [&](SecretStore::Found f) { found = f; });
  ASSERT_TRUE(spinUntil([&] { return found.has_value(); }));
  EXPECT_EQ(found->status, SecretStore::Status::Unavailable);
  EXPECT_TRUE(found->secret.empty());
  store->clear({"org.test.app", "https://issuer.test"}, [&](SecretStore::Status status) { cleared = status; });
  // Only that clear answers at all is checked here, not which status it gives.
  ASSERT_TRUE(spinUntil([&] { return cleared.has_value(); }));
}

}  // namespace
}  // namespace halvane::gtk
