/*
 * Stands in for the push service with no logic of its own. Setters go through record(), which only
 * adds to `calls`; one-shot requests go through wait(), which adds to `calls` and also parks their
 * callbacks in `pending`. A test then uses take() to fetch a request and calls one of its
 * callbacks. Getters record the call and answer at once from public fields that the test sets, and
 * no setter changes those fields.
 */
#pragma once
// An HLVPushService that records every call and keeps every answer for the
// test to give, in any order: `calls` lists (operation, arguments); one-shot
// requests wait in `pending` until the test answers them; handlers and
// observers are kept for the test to call as the service would.
#include "HLVPushService.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace halvane::testing {

struct FakePushService final : HLVPushService {
  // Which callbacks are filled depends on the operation: the two permission prompts have only
  // `response`, getTags and the outcomes only `success`, the others `success` and `failure`.
  struct Pending {
    std::string operation;
    Json arguments;
    Success success;
    Failure failure;
    std::function<void(bool)> response;
  };

  // Requests that wait are listed here too, and stay listed after take() has removed them from
  // `pending`.
  std::vector<std::pair<std::string, Json>> calls;
  std::deque<Pending> pending;
  std::vector<std::pair<int, std::string>> logLines;  // (level, text)

  ForegroundHandler foreground;
  OpenedHandler opened;
  std::vector<StateChangeObserver> permissionObservers, subscriptionObservers;
  std::vector<TwoStateObserver> emailObservers, smsObservers;
  InAppClickHandler inAppClick;
  InAppLifecycleHandler inAppLifecycle;

  Json state = Json{{"userId", "fake-user"}};
  Json tags = Json::object();
  Json triggers = Json::object();
  bool consentRequired = false;
  bool locationShared = false;

  // The oldest request of that operation still waiting, taken out.
  Pending take(const std::string& operation) {
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      if (it->operation == operation) {
        // Moved out before the erase, which destroys the element. Searching from the front makes
        // two waiting requests of one operation come out in the order they were made.
        Pending found = std::move(*it);
        pending.erase(it);
        return found;
      }
    }
    // ADD_FAILURE marks the test as failed but does not leave the function, so an empty Pending is
    // returned; calling one of its empty callbacks throws std::bad_function_call.
    ADD_FAILURE() << "no pending " << operation;
    return {};
  }
  // The arguments of the calls of that operation, in order.
  std::vector<Json> callsOf(const std::string& operation) const {
    std::vector<Json> found;
    for (const auto& [name, args] : calls) {
      if (name == operation) found.push_back(args);
    }
    return found;
  }

  void record(std::string operation, Json arguments = Json::array()) {
    calls.emplace_back(std::move(operation), std::move(arguments));
  }
  void wait(std::string operation, Json arguments, Success success, Failure failure = nullptr,
            std::function<void(bool)> response = nullptr) {
    // Copies both values, because the next statement moves them into `pending`. setLanguage("de")
    // leaves ("setLanguage", ["de"]) in both lists.
    record(operation, arguments);
    pending.push_back({std::move(operation), std::move(arguments), std::move(success), std::move(failure),
                       std::move(response)});
  }
  static Json hash(const std::optional<std::string>& value) { return value ? Json(*value) : Json(); }

  void setWrapperType(const std::string& type) override { record("setWrapperType", {type}); }
  void setAppId(const std::optional<std::string>& appId) override { record("setAppId", {hash(appId)}); }
  void start(const Json& launchOptions) override { record("start", {launchOptions}); }
  void setForegroundHandler(ForegroundHandler handler) override {
    record("setForegroundHandler");
    // A later handler replaces the earlier one, whereas observers are appended to a vector, so a
    // test can tell whether the code under test registered twice.
    foreground = std::move(handler);
  }
  void setOpenedHandler(OpenedHandler handler) override {
    record("setOpenedHandler");
    opened = std::move(handler);
  }
  void setProvidesNotificationSettingsView(bool provides) override {
    record("setProvidesNotificationSettingsView", {provides});
  }
  void setLaunchURLsInApp(bool inApp) override { record("setLaunchURLsInApp", {inApp}); }
  Json deviceState() override {
    record("deviceState");
    return state;
  }
  void setLanguage(const std::string& code, Success success, Failure failure) override {
    wait("setLanguage", {code}, std::move(success), std::move(failure));
  }
  void setLogLevel(int logLevel, int visualLevel) override { record("setLogLevel", {logLevel, visualLevel}); }
  // Log lines go to their own list and not to `calls`, so a test that compares the number of calls
  // is not disturbed by logging.
  void log(int level, const std::string& message) override { logLines.emplace_back(level, message); }
  void disablePush(bool disable) override { record("disablePush", {disable}); }

  void addPermissionObserver(StateChangeObserver observer) override {
    record("addPermissionObserver");
    permissionObservers.push_back(std::move(observer));
  }
  void addSubscriptionObserver(StateChangeObserver observer) override {
    record("addSubscriptionObserver");
    subscriptionObservers.push_back(std::move(observer));
  }
  void addEmailSubscriptionObserver(TwoStateObserver observer) override {
    record("addEmailSubscriptionObserver");
    emailObservers.push_back(std::move(observer));
  }
  void addSMSSubscriptionObserver(TwoStateObserver observer) override {
    record("addSMSSubscriptionObserver");
    smsObservers.push_back(std::move(observer));
  }

  void getTags(Success success) override { wait("getTags", Json::array(), std::move(success)); }
  void sendTags(const Json& value) override { record("sendTags", {value}); }
  // Json::array is spelled out because a braced list whose elements are all two-item arrays
  // starting with a string is read as an object: for the keys "a" and "b", {Json(keys)} would
  // become {"a":"b"} instead of [["a","b"]].
  void deleteTags(const std::vector<std::string>& keys) override { record("deleteTags", Json::array({Json(keys)})); }
  void promptForPushNotifications(bool fallback, std::function<void(bool)> response) override {
    // The user's answer arrives as a bool through `response`, so success and failure are passed as
    // null.
    wait("promptForPushNotifications", {fallback}, nullptr, nullptr, std::move(response));
  }
  void registerForProvisionalAuthorization(std::function<void(bool)> response) override {
    wait("registerForProvisionalAuthorization", Json::array(), nullptr, nullptr, std::move(response));
  }
  void postNotification(const Json& notification, Success success, Failure failure) override {
    wait("postNotification", {notification}, std::move(success), std::move(failure));
  }

  bool requiresUserPrivacyConsent() override {
    record("requiresUserPrivacyConsent");
    // Reports what the test put into consentRequired; setRequiresUserPrivacyConsent() is recorded
    // but does not change it.
    return consentRequired;
  }
  void setRequiresUserPrivacyConsent(bool required) override { record("setRequiresUserPrivacyConsent", {required}); }
  void consentGranted(bool granted) override { record("consentGranted", {granted}); }

  void setEmail(const std::string& email, const std::optional<std::string>& authHash, Success success,
                Failure failure) override {
    wait("setEmail", {email, hash(authHash)}, std::move(success), std::move(failure));
  }
  void logoutEmail(Success success, Failure failure) override {
    wait("logoutEmail", Json::array(), std::move(success), std::move(failure));
  }
  void setSMSNumber(const std::string& number, const std::optional<std::string>& authHash, Success success,
                    Failure failure) override {
    wait("setSMSNumber", {number, hash(authHash)}, std::move(success), std::move(failure));
  }
  void logoutSMSNumber(Success success, Failure failure) override {
    wait("logoutSMSNumber", Json::array(), std::move(success), std::move(failure));
  }
  void setExternalUserId(const std::string& id, const std::optional<std::string>& authHash, Success success,
                         Failure failure) override {
    wait("setExternalUserId", {id, hash(authHash)}, std::move(success), std::move(failure));
  }
  void removeExternalUserId(Success success, Failure failure) override {
    wait("removeExternalUserId", Json::array(), std::move(success), std::move(failure));
  }

  void setInAppMessageClickHandler(InAppClickHandler handler) override {
    record("setInAppMessageClickHandler");
    inAppClick = std::move(handler);
  }
  void setInAppMessageLifecycleHandler(InAppLifecycleHandler handler) override {
    record("setInAppMessageLifecycleHandler");
    inAppLifecycle = std::move(handler);
  }
  void addTriggers(const Json& value) override { record("addTriggers", {value}); }
  void removeTriggersForKeys(const std::vector<std::string>& keys) override { record("removeTriggersForKeys", Json::array({Json(keys)})); }
  Json triggerValue(const std::string& key) override {
    record("triggerValue", {key});
    // An unknown key gives JSON null. The lookup uses the test's `triggers`, which addTriggers()
    // does not fill.
    return triggers.contains(key) ? triggers[key] : Json();
  }
  void pauseInAppMessages(bool pause) override { record("pauseInAppMessages", {pause}); }

  void sendOutcome(const std::string& name, Success success) override {
    // The outcome calls have no failure callback in their signature, so `failure` stays empty in
    // the waiting request.
    wait("sendOutcome", {name}, std::move(success));
  }
  void sendUniqueOutcome(const std::string& name, Success success) override {
    wait("sendUniqueOutcome", {name}, std::move(success));
  }
  void sendOutcomeWithValue(const std::string& name, double value, Success success) override {
    wait("sendOutcomeWithValue", {name, value}, std::move(success));
  }

  void promptLocation() override { record("promptLocation"); }
  void setLocationShared(bool shared) override { record("setLocationShared", {shared}); }
  bool isLocationShared() override {
    record("isLocationShared");
    return locationShared;
  }
};

}  // namespace halvane::testing
