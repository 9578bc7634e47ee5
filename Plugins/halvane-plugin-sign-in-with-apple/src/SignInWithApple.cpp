/*
 * Runs one sign-in at a time and turns its outcome into the record the page receives. signin()
 * reads the settings, parks the call in pending_, builds an OpenID request and hands it to a
 * client that is created on first use and then reused. The outcome returns through a callback,
 * which maps it to a credential or error record and passes it to answer(), where pending_ is
 * released. On the scheme route the browser's answer first enters through handleOpenURL(). The
 * attempt counter ties each callback to its own signin(), so a stale outcome can't use up a newer
 * call.
 */
#include "SignInWithApple.h"

#include "HLVCommandDelegate.h"
#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"
#include "HLVSettings.h"
#include "HLVSignInServices.h"
#include "Platform/Logger.h"

namespace halvane {

HLV_REGISTER_PLUGIN(SignInWithApple, {{"signin", &SignInWithApple::signin}});

namespace {

// The authorization error codes apps already know.
enum AuthorizationError : int64_t { Unknown = 1000, Canceled = 1001, InvalidResponse = 1002, NotHandled = 1003, Failed = 1004 };

Json nameRecord(const ApplePersonName& name, bool withPhonetic) {
  Json record = Json::object();
  record["namePrefix"] = name.namePrefix;
  record["givenName"] = name.givenName;
  record["middleName"] = name.middleName;
  record["familyName"] = name.familyName;
  record["nameSuffix"] = name.nameSuffix;
  record["nickname"] = name.nickname;
  // The nested call passes false, so a phonetic record has no phoneticRepresentation key of its
  // own and the recursion stops after one level. Without a phonetic name the key is still there,
  // as an empty object.
  if (withPhonetic) record["phoneticRepresentation"] = name.phonetic ? nameRecord(*name.phonetic, false) : Json::object();
  return record;
}

// Reads a string member without throwing: a non-object, a missing key and a value of another type
// all give an empty string, so claims and provider data can be passed in unchecked.
std::string text(const Json& object, const char* key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void SignInWithApple::setHostEnvironment(const HLVHostEnvironment& environment) { environment_.emplace(environment); }

void SignInWithApple::pluginInitialize() { logLine("SignInWithApple initialize"); }

std::vector<std::string> SignInWithApple::convertScopes(const Json& requestedScopes) {
  std::vector<std::string> scopes;
  if (!requestedScopes.is_array()) return scopes;
  for (const auto& entry : requestedScopes) {
    if (!entry.is_number()) continue;
    // Page numbers may arrive as floating point; the cast drops the fraction, so 1.0 becomes 1 and
    // gives "email". Strings such as "0" were skipped above, and duplicates are kept.
    const auto value = entry.is_number_float() ? static_cast<int64_t>(entry.get<double>()) : entry.get<int64_t>();
    if (value == 0) scopes.push_back("name");
    else if (value == 1) scopes.push_back("email");
  }
  return scopes;
}

Json SignInWithApple::credentialRecord(const AppleCredential& credential) {
  Json record = Json::object();
  record["user"] = credential.user;
  record["state"] = credential.state;
  record["fullName"] = credential.fullName ? nameRecord(*credential.fullName, true) : Json::object();
  record["email"] = credential.email;
  record["identityToken"] = credential.identityToken;
  record["authorizationCode"] = credential.authorizationCode;
  return record;
}

Json SignInWithApple::errorRecord(const std::string& error, int64_t code, const std::string& description,
                                     const std::string& failureReason) {
  Json record = Json::object();
  record["error"] = error;
  // The code travels as a string, and 0 means that there is none: 1001 becomes "1001", 0 becomes
  // "".
  record["code"] = code == 0 ? std::string() : std::to_string(code);
  record["localizedDescription"] = description;
  record["localizedFailureReason"] = failureReason;
  return record;
}

AppleCredential SignInWithApple::credentialFrom(const oidc::Session& session) {
  AppleCredential credential;
  credential.user = text(session.claims, "sub");
  credential.email = text(session.claims, "email");
  credential.identityToken = session.idToken;
  credential.authorizationCode = session.code;
  // The provider sends the name once, on the first sign-in, beside the token.
  if (auto user = session.redirectParameters.find("user"); user != session.redirectParameters.end()) {
    // Parsing with exceptions off turns malformed text into a discarded value. That is not an
    // object, so the name stays unset and text() returns an empty e-mail.
    const Json record = Json::parse(user->second, nullptr, false);
    if (record.is_object() && record.contains("name") && record["name"].is_object()) {
      ApplePersonName name;
      name.givenName = text(record["name"], "firstName");
      name.middleName = text(record["name"], "middleName");
      name.familyName = text(record["name"], "lastName");
      credential.fullName = name;
    }
    // The e-mail claim of the ID token takes precedence; the one in the "user" field only fills a
    // gap.
    if (credential.email.empty()) credential.email = text(record, "email");
  }
  return credential;
}

void SignInWithApple::answer(bool ok, const Json& record) {
  // Without a waiting call there is nothing to answer. Clearing pending_ after the answer keeps a
  // call from being answered twice.
  if (!pending_) return;
  pending_->answer(HLVPluginResult(ok ? HLVCommandStatus_OK : HLVCommandStatus_ERROR, record));
  pending_.reset();
}

void SignInWithApple::signin(HLVCall call) {
  const Json options = call.argument(0);
  logLine("SignInWithApple signin()");
  auto settings = commandDelegate() ? commandDelegate()->settings() : nullptr;
  auto setting = [&](const char* key) {
    // A missing delegate, missing settings and an unset key all read as an empty string, so the
    // checks below need only empty().
    auto value = settings ? settings->halvaneStringSettingForKey(key) : std::nullopt;
    return value.value_or("");
  };
  const std::string clientId = setting("SignInWithAppleClientId");
  const std::string redirect = setting("SignInWithAppleRedirectURI");
  if (clientId.empty() || redirect.empty() || !environment_) {
    logLine("SignInWithApple signin() ignored because SignInWithAppleClientId or SignInWithAppleRedirectURI is not set");
    return call.error(errorRecord("PLUGIN_ERROR", 0, "", ""));
  }
  // From here on the call belongs to pending_ and must be answered through answer(); its argument
  // was copied into options before the move.
  pending_ = std::move(call);

  oidc::SignInOptions request;
  request.issuer = setting("SignInWithAppleIssuer");
  if (request.issuer.empty()) request.issuer = "https://appleid.apple.com";
  request.clientId = clientId;
  request.responseType = "code id_token";
  request.exchangeCode = false;
  request.keepRefreshToken = false;
  request.scopes = {"openid"};
  bool scopesAsked = false;
  if (options.is_object() && options.contains("requestedScopes")) {
    for (auto& scope : convertScopes(options["requestedScopes"])) request.scopes.push_back(scope);
    // "openid" is already in the list, so a size above 1 means that at least one requested scope
    // survived conversion. A request for [7] alone leaves the size at 1 and counts as none asked.
    scopesAsked = request.scopes.size() > 1;
  }
  if (redirect == "loopback") {
    request.redirect = oidc::SignInOptions::Redirect::Loopback;
    request.loopbackPath = "/signinwithapple";
  } else {
    request.redirect = oidc::SignInOptions::Redirect::Scheme;
    request.schemeRedirectURI = redirect;
    request.schemeReturnURL = setting("SignInWithAppleReturnURL");
    if (request.schemeReturnURL.empty() && environment_->bundle) {
      const Json types = environment_->bundle->objectForInfoDictionaryKey("CFBundleURLTypes");
      // Each level of the bundle's URL types is checked before use. If no scheme is found, the
      // return URL stays empty.
      if (types.is_array() && !types.empty() && types[0].is_object()) {
        const Json schemes = types[0].value("CFBundleURLSchemes", Json::array());
        if (schemes.is_array() && !schemes.empty() && schemes[0].is_string())
          request.schemeReturnURL = schemes[0].get<std::string>() + ":/signinwithapple";
      }
    }
  }
  // The answer comes as a form POST whenever scopes are asked (the provider
  // requires it) and on the loopback route (a fragment never reaches a server).
  if (scopesAsked || request.redirect == oidc::SignInOptions::Redirect::Loopback) request.responseMode = "form_post";
  request.window.title = "Sign in with Apple";

  if (!client_) {
    client_ = std::make_unique<oidc::OpenIdClient>(environment_->mainDispatcher, signInServices(*environment_),
                                                   environment_->bundle ? environment_->bundle->bundleIdentifier() : "");
  }
  // A newer "signin" replaces this one; the replaced one's cancelled answer
  // would reach the newer command's callback, so it is dropped.
  const uint64_t attempt = ++attempt_;
  client_->signIn(request, [this, attempt](oidc::Outcome outcome) {
    if (attempt != attempt_) return;
    if (outcome.ok()) return answer(true, credentialRecord(credentialFrom(outcome.session)));
    // Failed (1004) stands for all errors the switch doesn't name.
    int64_t code = Failed;
    switch (outcome.error) {
      case oidc::Error::Cancelled: code = Canceled; break;
      case oidc::Error::Invalid: code = InvalidResponse; break;
      case oidc::Error::NoBrowser: code = NotHandled; break;
      default: break;
    }
    logf(" error => {} ", outcome.message);
    answer(false, errorRecord("ASAUTHORIZATION_ERROR", code, outcome.message, ""));
  });
}

void SignInWithApple::handleOpenURL(const Notification& notification) {
  // Before the first signin() there is no client, so an opened URL is ignored, as is a
  // notification whose object isn't a string.
  if (client_ && notification.object.is_string()) client_->handleRedirectURL(notification.object.get<std::string>());
}

}  // namespace halvane
