#pragma once
// The Google account sign-in client the "GooglePlus" plugin drives: the
// operations it sets up and starts, and the calls it makes back on its
// delegate. OpenIdGoogleSignInClient is the real one (OpenID Connect in the
// system browser); tests record the calls with FakeGoogleSignInClient.
//
// Thread rule: main thread; the delegate is called on the main thread, and
// signInFinished exactly once per started or restored sign-in.
#include <optional>
#include <string>
#include <vector>

namespace halvane {

// The parts of a dotted name in reverse order: "a.b.c" → "c.b.a" (a client
// id and its reversed form, the app's URL scheme).
inline std::string reverseDottedName(const std::string& name) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t dot; (dot = name.find('.', start)) != std::string::npos; start = dot + 1)
    parts.push_back(name.substr(start, dot - start));
  parts.push_back(name.substr(start));
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it != parts.rbegin()) out += '.';
    out += *it;
  }
  return out;
}

struct GoogleUser {
  std::optional<std::string> email, idToken, accessToken, refreshToken, userId, serverAuthCode;
  std::optional<std::string> name, givenName, familyName, imageUrl;
};

class GoogleSignInDelegate {
 public:
  virtual ~GoogleSignInDelegate() = default;
  // A user, or (user none) an error's description.
  virtual void signInFinished(const std::optional<GoogleUser>& user, const std::string& error) = 0;
  virtual void presentSignIn() = 0;
  virtual void dismissSignIn() = 0;
};

class GoogleSignInClient {
 public:
  virtual ~GoogleSignInClient() = default;
  virtual void setClientId(const std::string& clientId) = 0;
  virtual void setLoginHint(const std::optional<std::string>& hint) = 0;
  virtual void setServerClientId(const std::string& clientId) = 0;
  virtual void setHostedDomain(const std::string& domain) = 0;
  virtual void setPresentingWindow() = 0;
  virtual void setDelegate(GoogleSignInDelegate* delegate) = 0;
  virtual void setScopes(const std::vector<std::string>& scopes) = 0;
  virtual void signIn() = 0;
  virtual void restorePreviousSignIn() = 0;
  virtual void signOut() = 0;
  virtual void disconnect() = 0;
  virtual bool handleURL(const std::string& url) = 0;
};

}  // namespace halvane
