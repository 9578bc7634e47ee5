// The push service's tags, permission prompt, posting, consent and identities
// (external id, e-mail, SMS).
#include "LocalPushServicePrivate.h"

#include "HLVAppServices.h"
#include "HLVJSON.h"
#include "Platform/HostWindow.h"
#include "Platform/HttpClient.h"
#include "Platform/Logger.h"

#include <fmt/format.h>

namespace halvane {

// ---- tags, permission, posting ----

void LocalPushService::getTags(Success success) {
  // The tags are read when the callback runs, not when getTags is called, so the answer includes
  // changes made in between.
  later([this, success] {
    if (success) success(state_["tags"]);
  });
}

void LocalPushService::sendTags(const Json& tags) {
  if (!tags.is_object()) return;
  // Merges into the stored tags: keys that are not mentioned keep their values, and the whole
  // batch is saved once at the end.
  for (const auto& [key, value] : tags.items()) {
    // Tag values are text; an empty value or null removes the tag.
    if (value.is_null() || (value.is_string() && value.get<std::string>().empty())) {
      state_["tags"].erase(key);
    } else {
      // Values that are not text are stored as their JSON text, so 5 becomes "5" and true becomes
      // "true".
      state_["tags"][key] = value.is_string() ? value.get<std::string>() : value.dump();
    }
  }
  save();
}

void LocalPushService::deleteTags(const std::vector<std::string>& keys) {
  for (const auto& key : keys) state_["tags"].erase(key);
  save();
}

void LocalPushService::promptForPushNotifications(bool, std::function<void(bool accepted)> response) {
  permission_->request([response](bool granted) {
    if (response) response(granted);
  });
}

void LocalPushService::registerForProvisionalAuthorization(std::function<void(bool accepted)> response) {
  NotificationSettings settings = permission_->current();
  // Only an undecided permission moves to provisional; an earlier refusal or full grant is left as
  // it is. The state is read again below, so the answer reflects what permission_ now holds.
  if (settings.authorization == NotificationSettings::NotDetermined) {
    settings.authorization = NotificationSettings::Provisional;
    permission_->set(settings);
  }
  const int now = permission_->current().authorization;
  const bool accepted = now == NotificationSettings::Provisional || now == NotificationSettings::Authorized;
  later([response, accepted] {
    if (response) response(accepted);
  });
}

void LocalPushService::postNotification(const Json& notification, Success success, Failure failure) {
  // Reports a failure found before anything is sent. It goes through later(), so the caller gets
  // it the same way as the other deferred answers.
  auto fail = [this, failure](Json userInfo, std::string description) {
    later([failure, userInfo, description] {
      if (failure) failure(PushError{description, userInfo});
    });
  };
  auto http = environment_.service<HttpClient>();
  if (options_.server.empty() || !isAllowedPushServer(options_.server) || !http) {
    return fail(Json::object(), "no push server to publish to");
  }
  // The targets: subscription ids of this app.
  std::vector<std::string> targets;
  // Both keys are read and their ids joined without merging, so an id under both counts as two
  // targets. A value that is not an array, or an id that is not text, is skipped.
  for (const char* key : {"include_subscription_ids", "include_player_ids"}) {
    if (notification.contains(key) && notification[key].is_array()) {
      for (const Json& id : notification[key]) {
        if (id.is_string()) targets.push_back(id.get<std::string>());
      }
    }
  }
  if (targets.empty()) {
    return fail(Json{{"returned", {{"errors", {"include_subscription_ids: no targets"}}}}}, "no targets");
  }
  const std::string appId = state_.value("appId", std::string());
  // Picks one text from a plain string or a language map: {"de": "Hallo", "en": "Hello"} gives
  // "Hello", {"de": "Hallo"} falls back to its first entry, and anything else gives an empty
  // string.
  auto text = [&](const char* key) -> std::string {
    if (!notification.contains(key)) return {};
    const Json& value = notification[key];
    if (value.is_string()) return value.get<std::string>();
    if (value.is_object() && !value.empty()) {
      if (value.contains("en") && value["en"].is_string()) return value["en"].get<std::string>();
      if (value.begin()->is_string()) return value.begin()->get<std::string>();
    }
    return {};
  };
  Json message = Json::object();
  // One id serves all targets and is also what success returns. Title and body are always present,
  // if empty, while data, url and buttons are left out unless they have the expected type.
  message["id"] = randomHexId();
  message["title"] = text("headings");
  message["body"] = text("contents");
  if (notification.contains("data") && notification["data"].is_object()) message["data"] = notification["data"];
  if (notification.contains("url") && notification["url"].is_string()) message["url"] = notification["url"];
  if (notification.contains("buttons") && notification["buttons"].is_array()) message["buttons"] = notification["buttons"];
  const std::string body = Json{{"halvane-push", message}}.dump();

  // One publish per target; the answer comes when all have answered.
  struct Progress {
    // Shared by the completions of all targets. `left` starts at the full count before the first
    // request goes out, so an early completion cannot end the operation while others are still to
    // be started.
    std::size_t left;
    std::optional<HttpResponse> failed;
    Json ids = Json::array();
  };
  auto progress = std::make_shared<Progress>(Progress{targets.size(), std::nullopt});
  for (const auto& target : targets) {
    HttpRequest request;
    request.method = "POST";
    request.url = options_.server + (options_.server.ends_with("/") ? "" : "/") + pushTopicFor(appId, target);
    if (options_.token) request.headers.emplace_back("Authorization", "Bearer " + *options_.token);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::vector<HttpBodyPart>{HttpBodyPart{std::vector<uint8_t>(body.begin(), body.end())}};
    request.idleTimeout = std::chrono::milliseconds(15000);
    HttpClient::Callbacks callbacks;
    // Holds only a weak reference to the alive flag and not `this`: a response that arrives after
    // the service has gone is dropped, and neither callback runs.
    callbacks.completion = [alive = std::weak_ptr<bool>(alive_), progress, success, failure,
                            id = message["id"]](HttpResponse response) {
      auto flag = alive.lock();
      if (!flag || !*flag) return;
      if (response.error != HttpErrorKind::None || response.status >= 400) {
        // Only the first failure is kept, and it decides the answer. With three targets and one
        // failure, the caller gets a single failure and no partial success.
        if (!progress->failed) progress->failed = std::move(response);
      }
      if (--progress->left > 0) return;
      if (!progress->failed) {
        if (success) success(Json{{"id", id}, {"recipients", progress->ids.size()}});
        return;
      }
      const HttpResponse& bad = *progress->failed;
      if (bad.error != HttpErrorKind::None) {
        if (failure) failure(PushError{bad.errorMessage, Json::object()});
        return;
      }
      const std::string text(bad.body.begin(), bad.body.end());
      // With exceptions turned off, a body that is not JSON yields a discarded value instead of
      // throwing; its raw text is then reported in its place.
      Json returned = Json::parse(text, nullptr, false);
      if (returned.is_discarded()) returned = text;
      if (failure) {
        failure(PushError{"HTTP " + std::to_string(bad.status),
                          Json{{"returned", {{"status", bad.status}, {"body", returned}}}}});
      }
    };
    progress->ids.push_back(target);
    http->start(std::move(request), std::move(callbacks), environment_.mainDispatcher);
  }
}

// ---- consent ----

bool LocalPushService::requiresUserPrivacyConsent() {
  // True only while consent is required and still outstanding. The two flags are stored
  // separately, so consent granted before it is required still counts.
  return state_.value("consentRequired", false) && !state_.value("consentGiven", false);
}

void LocalPushService::setRequiresUserPrivacyConsent(bool required) {
  state_["consentRequired"] = required;
  save();
  updateSubscription();
}

void LocalPushService::consentGranted(bool granted) {
  state_["consentGiven"] = granted;
  save();
  updateSubscription();
}

// ---- identities ----

void LocalPushService::setEmail(const std::string& email, const std::optional<std::string>& authHash, Success success,
                                Failure failure) {
  if (email.find('@') == std::string::npos) {
    later([failure, email] {
      if (failure) failure(PushError{"invalid e-mail address", Json{{"error", "invalid e-mail address: " + email}}});
    });
    return;
  }
  // The state before must be captured ahead of the writes and the state after ahead of later(), so
  // observers see exactly this change even if another follows before they run.
  const Json before = emailState();
  state_["email"] = email;
  state_["emailAuthHash"] = authHash ? Json(*authHash) : Json();
  // The user id survives a change of address; a new one is made only the first time or after a
  // logout has cleared it.
  if (!state_.contains("emailUserId") || state_["emailUserId"].is_null()) state_["emailUserId"] = randomUUID();
  save();
  const Json after = emailState();
  later([this, success, before, after] {
    if (success) success(nullptr);
    // Setting the same address again still succeeds, but observers are told only when the state
    // differs.
    if (before != after) {
      for (const auto& observer : emailObservers_) observer(before, after);
    }
  });
}

void LocalPushService::logoutEmail(Success success, Failure failure) {
  // Covers both an address never set and one already logged out, which is stored as null. Testing
  // contains() first keeps operator[] from inserting the key.
  if (!state_.contains("email") || state_["email"].is_null()) {
    later([failure] {
      if (failure) failure(PushError{"no e-mail to log out", Json{{"error", "no e-mail address is set"}}});
    });
    return;
  }
  const Json before = emailState();
  state_["email"] = nullptr;
  state_["emailUserId"] = nullptr;
  state_["emailAuthHash"] = nullptr;
  save();
  const Json after = emailState();
  later([this, success, before, after] {
    if (success) success(nullptr);
    for (const auto& observer : emailObservers_) observer(before, after);
  });
}

void LocalPushService::setSMSNumber(const std::string& number, const std::optional<std::string>& authHash,
                                    Success success, Failure failure) {
  // Accepts digits, plus, space and dash in any arrangement: "12-34" passes, "(12)34" does not.
  // The number is stored as given, without normalising, and success hands back that same text.
  if (number.empty() || number.find_first_not_of("+0123456789 -") != std::string::npos) {
    later([failure, number] {
      if (failure) failure(PushError{"invalid SMS number", Json{{"error", "invalid SMS number: " + number}}});
    });
    return;
  }
  const Json before = smsState();
  state_["sms"] = number;
  state_["smsAuthHash"] = authHash ? Json(*authHash) : Json();
  if (!state_.contains("smsUserId") || state_["smsUserId"].is_null()) state_["smsUserId"] = randomUUID();
  save();
  const Json after = smsState();
  later([this, success, before, after, number] {
    if (success) success(Json{{"success", true}, {"smsNumber", number}});
    if (before != after) {
      for (const auto& observer : smsObservers_) observer(before, after);
    }
  });
}

void LocalPushService::logoutSMSNumber(Success success, Failure failure) {
  if (!state_.contains("sms") || state_["sms"].is_null()) {
    later([failure] {
      if (failure) failure(PushError{"no SMS number to log out", Json{{"error", "no SMS number is set"}}});
    });
    return;
  }
  const Json before = smsState();
  state_["sms"] = nullptr;
  state_["smsUserId"] = nullptr;
  state_["smsAuthHash"] = nullptr;
  save();
  const Json after = smsState();
  // A number was certainly set at this point, so observers are called without comparing the
  // states, after the success answer.
  later([this, success, before, after] {
    if (success) success(Json{{"success", true}});
    for (const auto& observer : smsObservers_) observer(before, after);
  });
}

void LocalPushService::setExternalUserId(const std::string& id, const std::optional<std::string>& authHash,
                                         Success success, Failure) {
  state_["externalUserId"] = id;
  state_["externalUserIdAuthHash"] = authHash ? Json(*authHash) : Json();
  save();
  // "push" is always reported; "email" and "sms" are added only for identities currently set. With
  // just an e-mail address, the result has "push" and "email".
  Json result = {{"push", {{"success", true}}}};
  if (state_.contains("email") && !state_["email"].is_null()) result["email"] = {{"success", true}};
  if (state_.contains("sms") && !state_["sms"].is_null()) result["sms"] = {{"success", true}};
  later([success, result] {
    if (success) success(result);
  });
}

// Succeeds even when no external id was set. The result names only "push", whichever other
// identities exist.
void LocalPushService::removeExternalUserId(Success success, Failure) {
  state_["externalUserId"] = nullptr;
  state_["externalUserIdAuthHash"] = nullptr;
  save();
  later([success] {
    if (success) success(Json{{"push", {{"success", true}}}});
  });
}

}  // namespace halvane
