/*
 * Signs the page's user in with Google and answers with a user record. login and trySilentLogin
 * share configure, which parks the call in pending_ and sets up the client; the result arrives
 * later in signInFinished, which takes the call out again and answers it. logout and disconnect
 * answer directly and leave pending_ alone. The client is made on first use and kept, so
 * setHostEnvironment has to run before these calls.
 */
#include "GooglePlus.h"

#include "HLVCommandDelegate.h"
#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"
#include "HLVSettings.h"
#include "HLVSignInServices.h"
#include "OpenIdGoogleSignInClient.h"
#include "Platform/Logger.h"

namespace halvane {

HLV_REGISTER_PLUGIN(GooglePlus, {{"isAvailable", &GooglePlus::isAvailable},
                                    {"login", &GooglePlus::login},
                                    {"trySilentLogin", &GooglePlus::trySilentLogin},
                                    {"logout", &GooglePlus::logout},
                                    {"disconnect", &GooglePlus::disconnect},
                                    {"share_unused", &GooglePlus::share_unused}});

void GooglePlus::setHostEnvironment(const HLVHostEnvironment& environment) { environment_.emplace(environment); }

void GooglePlus::pluginInitialize() { logLine("GooglePlus pluginInitizalize"); }

// Looks in three places in order: the client already kept, one the host provides as a service, and
// last an OpenID client built from the app's settings. The last two need environment_, so it must
// be set before the first call or there is nothing to return.
GoogleSignInClient& GooglePlus::client() {
  if (client_) return *client_;
  if (environment_) client_ = environment_->service<GoogleSignInClient>();
  if (!client_) {
    GoogleSignInConfiguration configuration;
    auto settings = commandDelegate() ? commandDelegate()->settings() : nullptr;
    auto setting = [&](const char* key) {
      auto value = settings ? settings->halvaneStringSettingForKey(key) : std::nullopt;
      return value.value_or("");
    };
    // Set just when the setting has text, so the configuration's own default issuer stays in force
    // otherwise.
    if (const std::string issuer = setting("GooglePlusIssuer"); !issuer.empty()) configuration.issuer = issuer;
    configuration.desktopClientId = setting("GooglePlusDesktopClientId");
    configuration.desktopClientSecret = setting("GooglePlusDesktopClientSecret");
    if (environment_) {
      client_ = std::make_shared<OpenIdGoogleSignInClient>(
          environment_->mainDispatcher, signInServices(*environment_),
          environment_->bundle ? environment_->bundle->bundleIdentifier() : "", configuration);
    }
  }
  return *client_;
}

// Entries of the wrong shape or name are skipped rather than ending the search. The first scheme
// of the first fitting entry wins: schemes ["com.example.a", "com.example.b"] give
// "com.example.a".
std::optional<std::string> GooglePlus::reversedClientId(const Json& urlTypes) {
  if (!urlTypes.is_array()) return std::nullopt;
  for (const auto& type : urlTypes) {
    if (!type.is_object()) continue;
    auto name = type.find("CFBundleURLName");
    if (name == type.end() || *name != "REVERSED_CLIENT_ID") continue;
    auto schemes = type.find("CFBundleURLSchemes");
    if (schemes == type.end() || !schemes->is_array()) continue;
    if (!schemes->empty() && (*schemes)[0].is_string()) return (*schemes)[0].get<std::string>();
  }
  return std::nullopt;
}

std::string GooglePlus::reverseUrlScheme(const std::string& scheme) { return reverseDottedName(scheme); }

// Each key is present in the record even when the value is missing, as null. serverAuthCode
// differs: it becomes an empty text.
Json GooglePlus::userRecord(const GoogleUser& user) {
  auto valueOrNull = [](const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); };
  Json record = Json::object();
  record["email"] = valueOrNull(user.email);
  record["idToken"] = valueOrNull(user.idToken);
  record["serverAuthCode"] = user.serverAuthCode.value_or("");
  record["accessToken"] = valueOrNull(user.accessToken);
  record["refreshToken"] = valueOrNull(user.refreshToken);
  record["userId"] = valueOrNull(user.userId);
  record["displayName"] = valueOrNull(user.name);
  record["givenName"] = valueOrNull(user.givenName);
  record["familyName"] = valueOrNull(user.familyName);
  record["imageUrl"] = valueOrNull(user.imageUrl);
  return record;
}

// Returns false when it has already answered the call with an error, and true when the call has
// moved into pending_. Either way the caller must not answer it again.
bool GooglePlus::configure(HLVCall& call) {
  const Json options = call.argument(0);
  // An option that is missing or not a text counts as not given, as does each option when the
  // argument is no object.
  auto text = [&options](const char* key) -> std::optional<std::string> {
    if (!options.is_object()) return std::nullopt;
    auto it = options.find(key);
    if (it == options.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  const Json urlTypes = environment_ && environment_->bundle
                            ? environment_->bundle->objectForInfoDictionaryKey("CFBundleURLTypes")
                            : Json();
  const auto reversedId = reversedClientId(urlTypes);
  if (!reversedId) {
    call.error("Could not find REVERSED_CLIENT_ID url scheme in app .plist");
    return false;
  }
  // Parked before the client is touched, so a result finds its call however soon it comes. The
  // error above has to be answered earlier, while call still holds it.
  pending_ = std::move(call);
  GoogleSignInClient& signIn = client();
  signIn.setClientId(reverseUrlScheme(*reversedId));
  signIn.setLoginHint(text("loginHint"));
  const bool offline = options.is_object() && options.value("offline", false) == true;
  // Needs both options: a webClientId without offline set to true is ignored.
  if (const auto webClientId = text("webClientId"); webClientId && offline) signIn.setServerClientId(*webClientId);
  if (const auto domain = text("hostedDomain")) signIn.setHostedDomain(*domain);
  signIn.setPresentingWindow();
  signIn.setDelegate(this);
  if (const auto scopes = text("scopes")) {
    std::vector<std::string> list;
    size_t start = 0;
    // Splits at spaces: for "email profile" the space is at 5, so "email" is added and start
    // becomes 6; the rest, "profile", has no space after it and is added after the loop.
    for (size_t space; (space = scopes->find(' ', start)) != std::string::npos; start = space + 1)
      list.push_back(scopes->substr(start, space - start));
    list.push_back(scopes->substr(start));
    signIn.setScopes(list);
  }
  return true;
}

void GooglePlus::isAvailable(HLVCall call) { call.ok(true); }

void GooglePlus::login(HLVCall call) {
  if (configure(call)) client().signIn();
}

void GooglePlus::trySilentLogin(HLVCall call) {
  // Differs from login just in the client method; the answer again comes through signInFinished.
  if (configure(call)) client().restorePreviousSignIn();
}

void GooglePlus::logout(HLVCall call) {
  client().signOut();
  call.ok("logged out");
}

void GooglePlus::disconnect(HLVCall call) {
  // Answered at once; the revocation goes on without the page.
  call.ok("disconnected");
  client().disconnect();
}

void GooglePlus::share_unused(HLVCall) {}

// A result without a waiting call is dropped. The call is taken out and pending_ cleared before
// answering, so a second result cannot answer it twice and a login started by the answer can park
// its own call.
void GooglePlus::signInFinished(const std::optional<GoogleUser>& user, const std::string& error) {
  if (!pending_) return;
  auto call = std::move(*pending_);
  pending_.reset();
  if (user) return call.ok(userRecord(*user));
  call.error(error);
}

void GooglePlus::handleOpenURL(const Notification&) {}

void GooglePlus::handleOpenURLWithApplicationSourceAndAnnotation(const Notification& notification) {
  if (!notification.object.is_object()) return;
  auto url = notification.object.find("url");
  if (url == notification.object.end() || !url->is_string()) return;
  const std::string text = url->get<std::string>();
  // The scheme is the text before the first colon; without a colon it is the whole text.
  const std::string scheme = text.substr(0, text.find(':'));
  const Json urlTypes = environment_ && environment_->bundle
                            ? environment_->bundle->objectForInfoDictionaryKey("CFBundleURLTypes")
                            : Json();
  const auto reversedId = reversedClientId(urlTypes);
  // Other URLs the app is opened with are left alone: the scheme must equal the reversed client
  // ID. The flag is cleared before the client gets the URL, so a repeated notification is not
  // passed on.
  if (reversedId && scheme == *reversedId && isSigningIn_) {
    isSigningIn_ = false;
    client().handleURL(text);
  }
}

}  // namespace halvane
