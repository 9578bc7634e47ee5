/*
 * Turns each call into one string in a single list, so a test can check arguments and order with
 * one comparison. It does not call the delegate itself, so a sign-in stays open until the test
 * answers it.
 */
#pragma once
// Records every call the plugin makes on its sign-in client, in order; the
// test finishes a sign-in through the delegate it was given.
#include "GoogleSignInClient.h"

#include <string>
#include <vector>

namespace halvane::testing {

class FakeGoogleSignInClient final : public GoogleSignInClient {
 public:
  std::vector<std::string> calls;
  GoogleSignInDelegate* delegate = nullptr;
  // The answer handleURL gives; the URL is recorded either way.
  bool acceptURLs = true;

  void setClientId(const std::string& id) override { calls.push_back("clientId=" + id); }
  void setLoginHint(const std::optional<std::string>& hint) override {
    // The marker keeps a missing hint apart from an empty one, which is recorded as "loginHint=".
    calls.push_back("loginHint=" + (hint ? *hint : std::string("<none>")));
  }
  void setServerClientId(const std::string& id) override { calls.push_back("serverClientId=" + id); }
  void setHostedDomain(const std::string& domain) override { calls.push_back("hostedDomain=" + domain); }
  void setPresentingWindow() override { calls.push_back("presentingWindow"); }
  void setDelegate(GoogleSignInDelegate* d) override {
    delegate = d;
    calls.push_back("delegate");
  }
  void setScopes(const std::vector<std::string>& scopes) override {
    std::string joined;
    // Brackets keep empty scopes visible: "a", "", "b" is recorded as "scopes=[a][][b]".
    for (const auto& scope : scopes) joined += "[" + scope + "]";
    calls.push_back("scopes=" + joined);
  }
  void signIn() override { calls.push_back("signIn"); }
  void restorePreviousSignIn() override { calls.push_back("restore"); }
  void signOut() override { calls.push_back("signOut"); }
  void disconnect() override { calls.push_back("disconnect"); }
  bool handleURL(const std::string& url) override {
    calls.push_back("handleURL=" + url);
    return acceptURLs;
  }
};

}  // namespace halvane::testing
