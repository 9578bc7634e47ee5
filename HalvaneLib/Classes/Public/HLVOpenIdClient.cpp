/*
 * Signs a user in with an OpenID Connect provider through the system browser, and renews, forgets
 * or revokes a kept session. An interactive sign-in runs discovery, browser launch, redirect,
 * optional code exchange, ID token check and keyring storage, each step starting the next from its
 * callback. Its state lives in one shared Flow that flow_ points to while it is current, and it
 * ends in finishFlow, which calls the caller's callback at most once. Silent sign-in and
 * revocation use the same discovery and request helpers but carry their state in lambda captures
 * and leave flow_ alone. Callbacks that may outlive the client hold a weak pointer to alive_ and
 * test it before they touch a member.
 */
#include "HLVOpenIdClient.h"

#include "Platform/IdToken.h"
#include "Platform/Logger.h"
#include "Platform/Text.h"
#include "HLVURL.h"

#include <ctime>

namespace halvane::oidc {

// The state of one interactive sign-in. Pending request callbacks share ownership of it, so it can
// outlive its place in flow_; they test finished before going on.
struct OpenIdClient::Flow {
  SignInOptions options;
  Done done;
  // The state ties the redirect to this sign-in, and the nonce ties the ID token to it. The
  // verifier stays here until the code exchange; the browser gets just its hash.
  std::string state, nonce, verifier, redirectURI;
  // Its lifetime is that of the listening port: finishFlow releases it from a posted task.
  std::unique_ptr<LoopbackRedirect> loopback;
  Metadata metadata;
  // True while the waiting window still has to be closed. It is cleared before close() is called,
  // so the window is not closed a second time.
  bool windowShown = false;
  bool redirected = false;  // the redirect was taken: Cancel no longer applies
  // Set once and never cleared. A late callback that finds it set returns without a word, because
  // the caller already has its outcome or the client is gone.
  bool finished = false;
};

namespace {

// The unreserved characters of RFC 3986, written as ranges so that the locale has no influence,
// unlike with isalnum.
bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Bytes are read as unsigned char, so the bytes of a UTF-8 sequence are escaped one by one. A
// space is escaped like any other reserved byte and not written as "+".
std::string formComponent(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (isUnreserved(c)) out += static_cast<char>(c);
    else appendPercentEncoded(out, c);
  }
  return out;
}

bool isLoopbackHost(const std::string& host) {
  return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

// A missing member, one of another type and a value that is not an object all give the empty
// string. Callers can therefore pass the result of a failed parse and test for empty alone.
std::string jsonString(const Json& object, const char* key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Outcome failure(Error error, std::string message) {
  Outcome outcome;
  outcome.error = error;
  outcome.message = std::move(message);
  return outcome;
}

// The provider's own words for a refused request, without anything else of
// the body (which could hold a token on a server's mistake).
std::string providerError(const HttpResponse& response) {
  // A transport failure is reported first, since the status and body then say nothing about the
  // provider's decision.
  if (response.error != HttpErrorKind::None) return response.errorMessage;
  // The last argument turns parse exceptions off. A body that is not JSON gives a discarded value,
  // so both strings come out empty and the message falls back to the status. For example,
  // "invalid_grant" with the description "expired" gives "invalid_grant: expired", while an HTML
  // page with status 502 gives "the provider answered HTTP 502".
  const Json body = Json::parse(response.body.begin(), response.body.end(), nullptr, false);
  const std::string code = jsonString(body, "error");
  const std::string description = jsonString(body, "error_description");
  if (code.empty()) return "the provider answered HTTP " + std::to_string(response.status);
  return description.empty() ? code : code + ": " + description;
}

}  // namespace

OpenIdClient::OpenIdClient(MainDispatcher& main, Services services, std::string appIdentifier)
    : main_(main), services_(std::move(services)), app_(std::move(appIdentifier)) {}

// Ends a running sign-in without calling its callback. Marking the flow finished stops those
// callbacks that still share it.
OpenIdClient::~OpenIdClient() {
  *alive_ = false;
  if (flow_) {
    flow_->finished = true;
    if (flow_->windowShown && services_.window) services_.window->close();
  }
}

// The clock can be supplied through the services; otherwise it is the system time. The ID token
// checks take their current time from here.
int64_t OpenIdClient::now() const {
  return services_.now ? services_.now() : static_cast<int64_t>(std::time(nullptr));
}

// Joins the scopes with single spaces. Empty entries are skipped so that they leave no double
// space: "openid", "" and "email" give "openid email".
std::string OpenIdClient::scopeParameter(const std::vector<std::string>& scopes) {
  std::string out;
  for (const auto& scope : scopes) {
    if (scope.empty()) continue;
    if (!out.empty()) out += ' ';
    out += scope;
  }
  return out;
}

// Keeps the order of the fields and any repeated names, which is why it takes a list of pairs and
// not a map.
std::string OpenIdClient::formEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += formComponent(name) + '=' + formComponent(value);
  }
  return out;
}

std::map<std::string, std::string> OpenIdClient::formDecode(std::string_view text) {
  std::map<std::string, std::string> out;
  auto decode = [](std::string_view part) {
    // A plus sign becomes a space before the percent escapes are decoded. In the other order an
    // escaped plus would be lost: "1+2" gives "1 2", but "3%2B4" must give "3+4".
    std::string plus(part);
    for (char& c : plus)
      if (c == '+') c = ' ';
    return percentDecode(plus);
  };
  while (!text.empty()) {
    const auto amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    // Empty pairs, as in "a=1&&b=2", are skipped.
    if (!pair.empty()) {
      // Splits at the first "=" so that later ones stay in the value: "t=a=b" gives "a=b" for "t".
      // A name without "=" is kept with an empty value.
      const auto eq = pair.find('=');
      const std::string name = decode(pair.substr(0, eq));
      // The first of a repeated name wins.
      out.emplace(name, eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return out;
}

// An https address with a host is accepted. Plain http is accepted when both the endpoint and the
// issuer are http on this machine, so an https issuer cannot send the client to an http endpoint,
// not even a local one.
bool OpenIdClient::endpointAllowed(const std::string& endpoint, const std::string& issuer) {
  const auto url = parseURL(endpoint);
  if (!url || url->host.empty()) return false;
  if (url->scheme == "https") return true;
  const auto issuerURL = parseURL(issuer);
  return url->scheme == "http" && isLoopbackHost(url->host) && issuerURL && issuerURL->scheme == "http" &&
         isLoopbackHost(issuerURL->host);
}

// Fetches a JSON object and hands it to the callback, or none with a reason. A refused address
// answers before this function returns, so callers must have their state in place before the call.
void OpenIdClient::fetchJson(const std::string& url, const std::string& issuer,
                             std::function<void(std::optional<Json>, std::string)> then) {
  if (!endpointAllowed(url, issuer)) return then(std::nullopt, "refused a provider address that is not https: " + url);
  HttpRequest request;
  request.url = url;
  request.headers = {{"Accept", "application/json"}};
  request.idleTimeout = std::chrono::seconds(30);
  services_.http->start(
      std::move(request),
      {nullptr,
       [alive = std::weak_ptr<bool>(alive_), url, then = std::move(then)](HttpResponse response) {
         // The continuations capture the client itself, so after its destruction they must be
         // dropped and not called with an error.
         if (alive.expired()) return;
         if (response.error != HttpErrorKind::None) return then(std::nullopt, url + ": " + response.errorMessage);
         if (response.status != 200)
           return then(std::nullopt, url + " answered HTTP " + std::to_string(response.status));
         Json body = Json::parse(response.body.begin(), response.body.end(), nullptr, false);
         // This also catches a body that did not parse, because a discarded value is not an
         // object.
         if (!body.is_object()) return then(std::nullopt, url + " did not answer a JSON object");
         then(std::move(body), "");
       }},
      main_);
}

// The address is not checked here. Callers pass endpoints from discover, which has already applied
// endpointAllowed to them; a new caller must keep to that.
void OpenIdClient::postForm(const std::string& url, std::vector<std::pair<std::string, std::string>> fields,
                            std::function<void(HttpResponse)> then) {
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/x-www-form-urlencoded"}};
  const std::string body = formEncode(fields);
  request.body = std::vector<HttpBodyPart>{{std::vector<uint8_t>(body.begin(), body.end())}};
  // The body can carry a code, a refresh token or the client secret, so it must not follow a
  // redirect to an unchecked address. A 3xx answer reaches the callback and counts there as a
  // refusal, not being 200.
  request.followRedirects = false;
  request.idleTimeout = std::chrono::seconds(30);
  services_.http->start(std::move(request),
                        {nullptr,
                         [alive = std::weak_ptr<bool>(alive_), then = std::move(then)](HttpResponse response) {
                           if (!alive.expired()) then(std::move(response));
                         }},
                        main_);
}

// Reads the provider's configuration and passes it on after its issuer and endpoints have been
// checked. Later steps rely on this and use the endpoints as they are.
void OpenIdClient::discover(const std::string& issuer, std::function<void(std::optional<Metadata>, Outcome)> then) {
  if (!services_.http) return then(std::nullopt, failure(Error::Network, "no HTTP client"));
  // The issuer is checked against itself, which admits https, or http on a loopback host for a
  // local provider.
  if (!endpointAllowed(issuer, issuer))
    return then(std::nullopt, failure(Error::Invalid, "the issuer must be an https address: " + issuer));
  // Trailing slashes are dropped for building the address alone, so an issuer ending in "/t/" is
  // asked at "/t/.well-known/openid-configuration". The comparison below still uses the issuer as
  // given.
  std::string base = issuer;
  while (!base.empty() && base.back() == '/') base.pop_back();
  fetchJson(base + "/.well-known/openid-configuration", issuer,
            [issuer, then = std::move(then)](std::optional<Json> document, std::string error) {
              if (!document) return then(std::nullopt, failure(Error::Network, std::move(error)));
              Metadata metadata{jsonString(*document, "issuer"), jsonString(*document, "authorization_endpoint"),
                                jsonString(*document, "token_endpoint"), jsonString(*document, "jwks_uri"),
                                jsonString(*document, "revocation_endpoint")};
              // A missing or non-boolean member leaves the default of the metadata in place.
              if (auto promise = document->find("authorization_response_iss_parameter_supported");
                  promise != document->end() && promise->is_boolean())
                metadata.issInResponse = promise->get<bool>();
              // The match is exact, down to a trailing slash, because the ID token is later
              // checked against the same issuer text.
              if (metadata.issuer != issuer)
                return then(std::nullopt, failure(Error::Invalid, "the provider names another issuer"));
              // These three are required. One missing from the document is an empty string here,
              // which has no host and is refused.
              for (const std::string* endpoint : {&metadata.authorization, &metadata.token, &metadata.jwks}) {
                if (!endpointAllowed(*endpoint, issuer))
                  return then(std::nullopt,
                              failure(Error::Invalid, "refused a provider endpoint that is not https: " + *endpoint));
              }
              // Revocation is optional, so an unusable address is treated as absent and does not
              // stop a sign-in. revokeAndForget then reports that none is offered.
              if (!metadata.revocation.empty() && !endpointAllowed(metadata.revocation, issuer)) metadata.revocation.clear();
              then(std::move(metadata), {});
            });
}

// Turns false as soon as the redirect is taken, although the code exchange and token check may
// still be running.
bool OpenIdClient::isSigningIn() const { return flow_ && !flow_->finished && !flow_->redirected; }

// There is one interactive sign-in at a time: a new one first ends the current one, whose callback
// receives Cancelled before the new flow exists.
void OpenIdClient::signIn(const SignInOptions& options, Done done) {
  if (flow_) finishFlow(flow_, failure(Error::Cancelled, "The sign-in was cancelled."));
  auto flow = std::make_shared<Flow>();
  flow->options = options;
  flow->done = std::move(done);
  flow->state = randomToken();
  flow->nonce = randomToken();
  flow->verifier = randomToken(48);
  // Must come before discover, which can fail before it returns. finishFlow then finds the flow in
  // flow_ and clears it; set afterwards, a finished flow would stay there.
  flow_ = flow;
  discover(options.issuer, [this, flow](std::optional<Metadata> metadata, Outcome outcome) {
    // The sign-in was cancelled or replaced during discovery, and its callback has already been
    // called.
    if (flow->finished) return;
    if (!metadata) return finishFlow(flow, std::move(outcome));
    launch(flow, std::move(*metadata));
  });
}

// Opens the browser and sets up the ways the wait can end: redirect, window or time limit. The
// listener has to exist before the address is built, since the redirect URI comes from it.
void OpenIdClient::launch(std::shared_ptr<Flow> flow, Metadata metadata) {
  const SignInOptions& options = flow->options;
  flow->metadata = std::move(metadata);
  if (options.redirect == SignInOptions::Redirect::Loopback) {
    if (!services_.listener) return finishFlow(flow, failure(Error::Invalid, "no loopback listener"));
    std::string error;
    // The flow owns the listener, so a shared pointer in the listener's callback could form a
    // cycle that keeps both alive.
    std::weak_ptr<Flow> weak = flow;
    flow->loopback = services_.listener->listen(
        options.loopbackPath,
        [this, weak, alive = std::weak_ptr<bool>(alive_)](const LoopbackRedirectListener::Parameters& parameters) {
          auto current = weak.lock();
          return !alive.expired() && current && takeRedirect(current, parameters);
        },
        &error);
    if (!flow->loopback) return finishFlow(flow, failure(Error::Invalid, "no loopback port: " + error));
    flow->redirectURI = flow->loopback->redirectURI();
  } else {
    // Nothing listens in this case; the application passes the address it was opened with to
    // handleRedirectURL.
    flow->redirectURI = options.schemeRedirectURI;
  }

  std::vector<std::pair<std::string, std::string>> query = {
      {"response_type", options.responseType},
      {"client_id", options.clientId},
      {"redirect_uri", flow->redirectURI},
      {"scope", scopeParameter(options.scopes)},
      {"state", flow->state},
      {"nonce", flow->nonce},
      {"code_challenge", codeChallengeS256(flow->verifier)},
      {"code_challenge_method", "S256"},
  };
  if (!options.responseMode.empty()) query.emplace_back("response_mode", options.responseMode);
  // Extra parameters are appended and replace nothing, so a name already used above would be sent
  // twice.
  for (const auto& parameter : options.parameters) query.push_back(parameter);
  const std::string& endpoint = flow->metadata.authorization;
  // The endpoint may have a query of its own: one ending in "?a=1" is continued with "&", one
  // without a query gets "?".
  const std::string url = endpoint + (endpoint.find('?') == std::string::npos ? '?' : '&') + formEncode(query);

  // The browser comes before the window and the timer, so a failure here leaves neither behind.
  if (!services_.opener || !services_.opener->openURL(url))
    return finishFlow(flow, failure(Error::NoBrowser, "The system browser could not be opened."));
  logf("Sign-in: continuing in the system browser with {}", options.issuer);
  if (services_.window) {
    flow->windowShown = true;
    std::weak_ptr<Flow> weak = flow;
    services_.window->show(options.window, [this, weak, alive = std::weak_ptr<bool>(alive_)] {
      auto current = weak.lock();
      // Once the redirect is taken, this callback no longer cancels: the sign-in goes on to its
      // own result.
      if (alive.expired() || !current || current->redirected) return;
      finishFlow(current, failure(Error::Cancelled, "The sign-in was cancelled."));
    });
  }
  if (options.onBrowserOpened) options.onBrowserOpened();
  std::weak_ptr<Flow> weak = flow;
  // The timer is not withdrawn when the sign-in ends; it fires and finds nothing to do. It starts
  // after discovery and limits the wait for the redirect, not the token requests that follow.
  main_.postDelayed(options.timeLimit, [this, weak, alive = std::weak_ptr<bool>(alive_)] {
    auto current = weak.lock();
    if (alive.expired() || !current || current->redirected || current->finished) return;
    finishFlow(current, failure(Error::Cancelled, "The sign-in was cancelled: it took too long."));
  });
}

// Answers false when the address does not belong to the waiting sign-in, and also when its state
// does not match. True means it was consumed, whatever the sign-in's result.
bool OpenIdClient::handleRedirectURL(const std::string& url) {
  // The local copy keeps the flow alive while finishFlow clears flow_ further down.
  auto flow = flow_;
  if (!flow || flow->finished || flow->redirected || flow->options.redirect != SignInOptions::Redirect::Scheme)
    return false;
  // The redirect URI with its answer in the query or, for hybrid answers, the fragment.
  const std::string& expected =
      flow->options.schemeReturnURL.empty() ? flow->redirectURI : flow->options.schemeReturnURL;
  const auto cut = url.find_first_of("?#");
  // Compares just the part before "?" or "#", on both sides, so a query in the expected address
  // does not prevent a match.
  if (url.substr(0, cut) != expected.substr(0, expected.find_first_of("?#"))) return false;
  std::map<std::string, std::string> parameters;
  if (cut != std::string::npos) {
    const auto hash = url.find('#');
    // Takes the text between "?" and "#". In "app:/cb?state=s#code=c" the cut is at 7 and the hash
    // at 15, so 7 characters from position 8 give "state=s". If "#" comes first, a later "?"
    // belongs to the fragment.
    if (url[cut] == '?') parameters = formDecode(std::string_view(url).substr(cut + 1, hash == std::string::npos ? std::string::npos : hash - cut - 1));
    if (hash != std::string::npos)
      for (auto& [name, value] : formDecode(std::string_view(url).substr(hash + 1))) parameters.emplace(name, value);
  }
  return takeRedirect(flow, parameters);
}

void OpenIdClient::cancel() {
  if (flow_) finishFlow(flow_, failure(Error::Cancelled, "The sign-in was cancelled."));
}

// Both redirect routes meet here. False leaves the flow waiting; true means that the redirect was
// used up, even if the sign-in failed because of it.
bool OpenIdClient::takeRedirect(const std::shared_ptr<Flow>& flow, const std::map<std::string, std::string>& parameters) {
  if (flow != flow_ || flow->finished || flow->redirected) return false;
  auto field = [&parameters](const char* name) {
    auto it = parameters.find(name);
    return it == parameters.end() ? std::string() : it->second;
  };
  // A mismatch is ignored and does not end the flow, so a stray request cannot break a sign-in
  // whose real answer is still to come. A redirect without a state fails here too.
  if (field("state") != flow->state) {
    logLine("Sign-in: ignored a redirect whose state does not match the sign-in's");
    return false;
  }
  // Set before the window closes, so that its callback, should it run then, does not report a
  // cancellation. It also makes a second redirect be turned away.
  flow->redirected = true;
  if (flow->windowShown && services_.window) {
    flow->windowShown = false;
    services_.window->close();
  }
  const SignInOptions& options = flow->options;
  if (const std::string error = field("error"); !error.empty()) {
    const std::string description = field("error_description");
    // A user who declines at the provider is reported like one who cancels here; other codes are
    // the provider's errors.
    finishFlow(flow, failure(error == "access_denied" ? Error::Cancelled : Error::Provider,
                             description.empty() ? error : error + ": " + description));
    return true;
  }
  // RFC 9207: a present "iss" must name our issuer, and a provider that
  // promises it must send it (else the answer may come from a mix-up
  // attack). A response that carries an ID token names its issuer there,
  // which is checked with the token, so providers leave "iss" out of it.
  if (const std::string iss = field("iss"); !iss.empty() && iss != options.issuer) {
    finishFlow(flow, failure(Error::Invalid, "the redirect comes from another issuer"));
    return true;
  } else if (iss.empty() && flow->metadata.issInResponse && field("id_token").empty()) {
    finishFlow(flow, failure(Error::Invalid, "the redirect carries no issuer although the provider promises one"));
    return true;
  }
  const std::string code = field("code");
  if (code.empty()) {
    finishFlow(flow, failure(Error::Invalid, "the redirect carries no authorization code"));
    return true;
  }
  Session session;
  for (const auto& [name, value] : parameters) {
    // The rest of the redirect, such as "scope" or "iss", goes to the caller; the code, the tokens
    // and the state are held back from this map.
    if (name != "code" && name != "id_token" && name != "access_token" && name != "state")
      session.redirectParameters.emplace(name, value);
  }
  const bool hybrid = options.responseType.find("id_token") != std::string::npos;
  // The code is not exchanged here: the caller receives it in session.code. A hybrid response type
  // such as "code id_token" takes this path even when exchangeCode is set.
  if (!options.exchangeCode || hybrid) {
    // The front-channel ID token proves the code through its hash.
    session.code = code;
    session.idToken = field("id_token");
    if (session.idToken.empty()) {
      finishFlow(flow, failure(Error::Invalid, "the redirect carries no ID token"));
      return true;
    }
    verifyAndFinish(flow, std::move(session), code, flow->nonce);
    return true;
  }
  // The redirect URI must be the one sent with the authorization request. The verifier lets the
  // provider check that the code is redeemed by whoever sent the challenge.
  std::vector<std::pair<std::string, std::string>> fields = {{"grant_type", "authorization_code"},
                                                             {"code", code},
                                                             {"redirect_uri", flow->redirectURI},
                                                             {"client_id", options.clientId},
                                                             {"code_verifier", flow->verifier}};
  if (!options.clientSecret.empty()) fields.emplace_back("client_secret", options.clientSecret);
  postForm(flow->metadata.token, std::move(fields), [this, flow, session](HttpResponse response) mutable {
    if (flow->finished) return;
    // No answer at all is a Network error; an answer other than 200 is a Provider error, worded by
    // providerError.
    if (response.error != HttpErrorKind::None || response.status != 200)
      return finishFlow(flow, failure(response.error == HttpErrorKind::None ? Error::Provider : Error::Network,
                                      "The token request failed: " + providerError(response)));
    const Json body = Json::parse(response.body.begin(), response.body.end(), nullptr, false);
    session.idToken = jsonString(body, "id_token");
    session.accessToken = jsonString(body, "access_token");
    session.refreshToken = jsonString(body, "refresh_token");
    if (session.idToken.empty()) return finishFlow(flow, failure(Error::Invalid, "the token answer has no ID token"));
    // No code hash is checked, since the token came straight from the token endpoint. The nonce
    // still is.
    verifyAndFinish(flow, std::move(session), std::nullopt, flow->nonce);
  });
  return true;
}

// Both ways of getting an ID token end here. The session reaches the caller after the token has
// been verified with the provider's current keys, fetched anew for each sign-in.
void OpenIdClient::verifyAndFinish(std::shared_ptr<Flow> flow, Session session, std::optional<std::string> codeForHash,
                                   std::string nonce) {
  fetchJson(flow->metadata.jwks, flow->options.issuer,
            [this, flow, session = std::move(session), codeForHash, nonce](std::optional<Json> jwks,
                                                                            std::string error) mutable {
              if (flow->finished) return;
              if (!jwks) return finishFlow(flow, failure(Error::Network, "The provider's keys: " + error));
              IdTokenCheck check{flow->options.issuer, flow->options.clientId, nonce, codeForHash,
                                 flow->options.hostedDomain, now()};
              const IdTokenVerdict verdict = verifyIdToken(session.idToken, *jwks, check);
              if (!verdict.ok()) {
                logf("Sign-in: refused the ID token: {}", verdict.error);
                return finishFlow(flow, failure(Error::Invalid, "The sign-in was refused: " + verdict.error + "."));
              }
              session.claims = verdict.claims;
              // Storing comes first and the result second, so the caller hears of success when the
              // attempt to keep the session is over.
              keep(flow->options, session, [this, flow, session] {
                Outcome outcome;
                outcome.session = session;
                finishFlow(flow, std::move(outcome));
              });
            });
}

// Continues in the same way whether the token was stored, did not need storing or could not be
// stored: a missing keyring costs the next silent sign-in, not this one.
void OpenIdClient::keep(const SignInOptions& options, const Session& session, std::function<void()> then) {
  if (!options.keepRefreshToken || session.refreshToken.empty() || !services_.secrets) return then();
  // The subject is stored beside the token so that signInSilently can tell whether a refreshed
  // session is still the same account.
  const std::string subject = jsonString(session.claims, "sub");
  services_.secrets->store({app_, options.issuer}, subject, "Sign-in of " + app_ + " with " + options.issuer,
                           session.refreshToken,
                           [alive = std::weak_ptr<bool>(alive_), then = std::move(then)](SecretStore::Status status) {
                             if (alive.expired()) return;
                             if (status != SecretStore::Status::Ok)
                               logLine("Sign-in: no keyring is available; the session is not kept");
                             then();
                           });
}

// The common end of an interactive sign-in; the first call decides the outcome and later ones do
// nothing. The flow is taken by value because callers pass flow_ itself, which is reset below.
void OpenIdClient::finishFlow(std::shared_ptr<Flow> flow, Outcome outcome) {
  if (flow->finished) return;
  flow->finished = true;
  if (flow->windowShown && services_.window) {
    flow->windowShown = false;
    services_.window->close();
  }
  // Cleared before the callback runs, so the callback can start a new sign-in without cancelling
  // this one. The comparison keeps an older flow from clearing a newer one.
  if (flow_ == flow) flow_.reset();
  // The listener may be the caller (its accept is running): close it after.
  if (flow->loopback) main_.post([flow] { flow->loopback.reset(); });
  if (!outcome.ok()) logf("Sign-in: ended without a session: {}", outcome.message);
  // Moved out of the flow, so what the callback captured is released here even if the flow lives
  // on in a pending request.
  auto done = std::move(flow->done);
  if (done) done(std::move(outcome));
}

// Renews the kept session without a browser: lookup, discovery, refresh request, key fetch, token
// check, storage. It creates no Flow, so cancel and isSigningIn do not apply to it.
void OpenIdClient::signInSilently(const SignInOptions& options, Done done) {
  if (!services_.secrets) return done(failure(Error::NoKeyring, "No keyring is available: nothing was kept."));
  services_.secrets->lookup(
      {app_, options.issuer},
      [this, options, done = std::move(done), alive = std::weak_ptr<bool>(alive_)](SecretStore::Found found) mutable {
        if (alive.expired()) return;
        // A missing keyring and a missing entry are told apart, because signing in again helps
        // with the second but would not be remembered with the first.
        if (found.status == SecretStore::Status::Unavailable)
          return done(failure(Error::NoKeyring, "No keyring is available: nothing was kept."));
        if (found.status != SecretStore::Status::Ok || found.secret.empty())
          return done(failure(Error::NotSignedIn, "There is no previous sign-in."));
        discover(options.issuer, [this, options, found, done = std::move(done)](std::optional<Metadata> metadata,
                                                                                Outcome outcome) mutable {
          if (!metadata) return done(std::move(outcome));
          std::vector<std::pair<std::string, std::string>> fields = {{"grant_type", "refresh_token"},
                                                                     {"refresh_token", found.secret},
                                                                     {"client_id", options.clientId}};
          if (!options.clientSecret.empty()) fields.emplace_back("client_secret", options.clientSecret);
          const std::string jwksURL = metadata->jwks;
          postForm(metadata->token, std::move(fields),
                   [this, options, found, jwksURL, done = std::move(done)](HttpResponse response) mutable {
                     // Without an answer the refresh token may still be good, so it stays in the
                     // keyring for a later try.
                     if (response.error != HttpErrorKind::None)
                       return done(failure(Error::Network, "The token request failed: " + response.errorMessage));
                     if (response.status != 200) {
                       // A refused refresh token is gone for good: forget it.
                       const std::string why = providerError(response);
                       return services_.secrets->clear({app_, options.issuer}, [done = std::move(done), why](auto) {
                         done(failure(Error::NotSignedIn, "The previous sign-in is no longer valid: " + why));
                       });
                     }
                     const Json body = Json::parse(response.body.begin(), response.body.end(), nullptr, false);
                     Session session;
                     session.idToken = jsonString(body, "id_token");
                     session.accessToken = jsonString(body, "access_token");
                     session.refreshToken = jsonString(body, "refresh_token");
                     // A provider may answer without a new refresh token, in which case the old
                     // one stays in use. Without this line the session would carry none and keep
                     // would skip it.
                     if (session.refreshToken.empty()) session.refreshToken = found.secret;
                     if (session.idToken.empty())
                       return done(failure(Error::Invalid, "the refreshed session has no ID token"));
                     fetchJson(jwksURL, options.issuer,
                               [this, options, found, session, done = std::move(done)](std::optional<Json> jwks,
                                                                                       std::string error) mutable {
                                 if (!jwks) return done(failure(Error::Network, "The provider's keys: " + error));
                                 // No nonce or code hash is expected, since no authorization
                                 // request preceded this token. Issuer, client, hosted domain and
                                 // time are passed as in the interactive case.
                                 IdTokenCheck check{options.issuer, options.clientId, std::nullopt, std::nullopt,
                                                    options.hostedDomain, now()};
                                 const IdTokenVerdict verdict = verifyIdToken(session.idToken, *jwks, check);
                                 if (!verdict.ok())
                                   return done(failure(Error::Invalid, "The sign-in was refused: " + verdict.error + "."));
                                 // The refreshed token must name the subject stored with the
                                 // secret; otherwise the caller would silently change accounts.
                                 if (jsonString(verdict.claims, "sub") != found.subject)
                                   return done(failure(Error::Invalid, "The sign-in was refused: another account."));
                                 session.claims = verdict.claims;
                                 keep(options, session, [session, done = std::move(done)] {
                                   Outcome outcome;
                                   outcome.session = session;
                                   done(std::move(outcome));
                                 });
                               });
                   });
        });
      });
}

// Removes the local copy and tells the provider nothing. The status of the removal is not passed
// on.
void OpenIdClient::forget(const std::string& issuer, std::function<void()> done) {
  if (!services_.secrets) return done();
  services_.secrets->clear({app_, issuer}, [alive = std::weak_ptr<bool>(alive_), done = std::move(done)](auto) {
    if (!alive.expired()) done();
  });
}

// The local copy is cleared after the lookup whether or not the provider could be asked to revoke
// it. The outcome tells how the revocation went, not the clearing.
void OpenIdClient::revokeAndForget(const SignInOptions& options, Done done) {
  if (!services_.secrets) return done({});
  services_.secrets->lookup(
      {app_, options.issuer},
      [this, options, done = std::move(done), alive = std::weak_ptr<bool>(alive_)](SecretStore::Found found) mutable {
        if (alive.expired()) return;
        // Carries the outcome past the asynchronous clearing, so the caller is called after the
        // entry has been dealt with.
        auto forgetThen = [this, options](Done done, Outcome outcome) {
          forget(options.issuer, [done = std::move(done), outcome = std::move(outcome)]() mutable { done(std::move(outcome)); });
        };
        // With nothing kept there is nothing to revoke, which is reported as an outcome without an
        // error.
        if (found.status != SecretStore::Status::Ok || found.secret.empty()) return forgetThen(std::move(done), {});
        discover(options.issuer, [this, options, found, forgetThen, done = std::move(done)](
                                     std::optional<Metadata> metadata, Outcome outcome) mutable {
          // Two cases share this exit: failed discovery passes its own outcome on, while a
          // provider without a usable revocation address gives a Provider error.
          if (!metadata || metadata->revocation.empty())
            return forgetThen(std::move(done), metadata ? failure(Error::Provider, "The provider offers no revocation.")
                                                        : std::move(outcome));
          std::vector<std::pair<std::string, std::string>> fields = {{"token", found.secret},
                                                                     {"token_type_hint", "refresh_token"},
                                                                     {"client_id", options.clientId}};
          if (!options.clientSecret.empty()) fields.emplace_back("client_secret", options.clientSecret);
          postForm(metadata->revocation, std::move(fields),
                   [forgetThen, done = std::move(done)](HttpResponse response) mutable {
                     // Stays without an error when the provider answers 200.
                     Outcome result;
                     if (response.error != HttpErrorKind::None || response.status != 200)
                       result = failure(response.error == HttpErrorKind::None ? Error::Provider : Error::Network,
                                        "The revocation failed: " + providerError(response));
                     forgetThen(std::move(done), std::move(result));
                   });
        });
      });
}

}  // namespace halvane::oidc
