// The push service's in-app messages and their triggers, outcomes, and the
// location prompt.
#include "LocalPushServicePrivate.h"

#include "HLVAppServices.h"
#include "HLVJSON.h"
#include "Platform/HostWindow.h"
#include "Platform/HttpClient.h"
#include "Platform/Logger.h"

#include <fmt/format.h>

namespace halvane {

// ---- in-app messages ----

void LocalPushService::setInAppMessageClickHandler(InAppClickHandler handler) { inAppClick_ = std::move(handler); }

void LocalPushService::setInAppMessageLifecycleHandler(InAppLifecycleHandler handler) {
  inAppLifecycle_ = std::move(handler);
}

// Every wanted trigger must be present and equal, and one miss rejects the message. A message
// without a "triggers" object matches at once. Both sides are compared as text: a stored string
// "5" equals a wanted number 5, since the number dumps to 5 and the string is taken without
// quotes.
bool LocalPushService::triggersMatch(const Json& message) const {
  if (!message.contains("triggers") || !message.at("triggers").is_object()) return true;
  // The const operator[] must not be given a missing key; the service's constructor puts
  // "triggers" into the state before this can run.
  const Json& current = state_["triggers"];
  for (const auto& [key, wanted] : message.at("triggers").items()) {
    if (!current.contains(key)) return false;
    const Json& have = current.at(key);
    const auto text = [](const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); };
    if (text(have) != text(wanted)) return false;
  }
  return true;
}

// Shows at most one message at a time, the oldest queued one whose triggers match. Messages that
// don't match stay queued, so this is called again whenever something may have changed: a new
// message, new triggers, the end of a pause, or a dismissal.
void LocalPushService::showNextInAppMessage() {
  if (!inApp_) inApp_ = environment_.service<InAppPresenter>();
  if (inAppShowing_ || !inApp_ || state_.value("paused", false)) return;
  for (auto it = inAppQueue_.begin(); it != inAppQueue_.end(); ++it) {
    if (!triggersMatch(*it)) continue;
    Json message = std::move(*it);
    // Erasing invalidates the iterator, which is harmless only because this branch returns instead
    // of going on with the loop.
    inAppQueue_.erase(it);
    Json shown = Json::object();
    shown["messageId"] = message.value("messageId", std::string());
    shown["title"] = message.value("title", std::string());
    shown["body"] = message.value("body", std::string());
    shown["buttons"] = message.contains("buttons") && message["buttons"].is_array() ? message["buttons"] : Json::array();
    // Set before the lifecycle handler and the presenter run, so that a call back into this method
    // from either one stops at the check above.
    inAppShowing_ = shown;
    // Shared, so that the click counts outlive this call and stay with this one message.
    auto clicked = std::make_shared<std::map<std::string, bool>>();
    if (inAppLifecycle_) inAppLifecycle_(InAppLifecycleEvent::WillDisplay, shown);
    inApp_->present(
        shown,
        [this, alive = std::weak_ptr<bool>(alive_), clicked, shown](const std::string& buttonId) {
          // The callback may run after the service is gone: the destructor clears the flag, and
          // nothing of the service may be touched before this check.
          auto flag = alive.lock();
          if (!flag || !*flag) return;
          Json button = Json::object();
          // An id that matches no button leaves an empty object, which gives a null URL, an empty
          // outcomes list and null tags.
          for (const Json& candidate : shown["buttons"]) {
            if (candidate.is_object() && candidate.value("id", std::string()) == buttonId) button = candidate;
          }
          InAppMessageAction action;
          action.clickName = buttonId;
          if (button.contains("url") && button["url"].is_string()) action.clickUrl = button["url"].get<std::string>();
          // Looking up an unseen id inserts false, so the first click on a button yields true and
          // later ones false. Each button is counted by itself.
          action.firstClick = !(*clicked)[buttonId];
          (*clicked)[buttonId] = true;
          action.closesMessage = true;
          action.json = Json{{"click_name", buttonId},
                             {"click_url", action.clickUrl ? Json(*action.clickUrl) : Json()},
                             {"first_click", action.firstClick},
                             {"closes_message", true},
                             {"outcomes", button.value("outcomes", Json::array())},
                             {"tags", button.value("tags", Json())}};
          if (button.contains("tags") && button["tags"].is_object()) sendTags(button["tags"]);
          if (inAppClick_) inAppClick_(action);
          inApp_->dismiss();
        },
        [this, alive = std::weak_ptr<bool>(alive_), shown] {
          auto flag = alive.lock();
          if (!flag || !*flag) return;
          if (inAppLifecycle_) inAppLifecycle_(InAppLifecycleEvent::WillDismiss, shown);
          // Cleared between the two events, so a DidDismiss handler that adds triggers can already
          // bring up the next message.
          inAppShowing_.reset();
          if (inAppLifecycle_) inAppLifecycle_(InAppLifecycleEvent::DidDismiss, shown);
          // Put off through later() so that the next message is not presented from inside the
          // presenter's own dismissal callback.
          later([this] { showNextInAppMessage(); });
        });
    if (inAppLifecycle_) inAppLifecycle_(InAppLifecycleEvent::DidDisplay, shown);
    return;
  }
}

// Merges into the stored triggers: an existing key is overwritten and others are kept. Queued
// messages are then tried again, as one may match now.
void LocalPushService::addTriggers(const Json& triggers) {
  if (!triggers.is_object()) return;
  for (const auto& [key, value] : triggers.items()) state_["triggers"][key] = value;
  save();
  showNextInAppMessage();
}

void LocalPushService::removeTriggersForKeys(const std::vector<std::string>& keys) {
  for (const auto& key : keys) state_["triggers"].erase(key);
  save();
}

// Null stands for an unknown key, so a trigger stored as null looks the same to the caller.
Json LocalPushService::triggerValue(const std::string& key) {
  const Json& triggers = state_["triggers"];
  return triggers.contains(key) ? triggers.at(key) : Json();
}

// Pausing only holds back the next message; one already on display stays.
void LocalPushService::pauseInAppMessages(bool pause) {
  state_["paused"] = pause;
  save();
  if (!pause) showNextInAppMessage();
}

// ---- outcomes ----

Json LocalPushService::outcome(const std::string& name, double weight) {
  // Appends the event to the stored list and returns a copy, so later changes to the stored entry
  // do not reach the caller's event.
  Json event = Json::object();
  event["name"] = name;
  event["session"] = "unattributed";
  event["weight"] = weight;
  event["timestamp"] = nowSeconds();
  state_["outcomes"].push_back(event);
  save();
  return event;
}

void LocalPushService::sendOutcome(const std::string& name, Success success) {
  const Json event = outcome(name, 0);
  later([success, event] {
    if (success) success(event);
  });
}

// Only entries flagged "unique" count as sent before, so an earlier sendOutcome with the same name
// does not block this one. The list is part of the saved state, so the check also covers outcomes
// stored by earlier runs.
void LocalPushService::sendUniqueOutcome(const std::string& name, Success success) {
  for (const Json& sent : state_["outcomes"]) {
    if (sent.value("name", std::string()) == name && sent.value("unique", false)) {
      later([success] {
        if (success) success(nullptr);  // counted once already
      });
      return;
    }
  }
  Json event = outcome(name, 0);
  // The entry just appended by outcome() is the last one; nothing may be pushed between the two
  // lines.
  state_["outcomes"].back()["unique"] = true;
  save();
  later([success, event] {
    if (success) success(event);
  });
}

void LocalPushService::sendOutcomeWithValue(const std::string& name, double value, Success success) {
  const Json event = outcome(name, value);
  later([success, event] {
    if (success) success(event);
  });
}

// ---- location ----

// The desktop asks the user when an app first wants its location (GeoClue's
// agent): the permission is whether a location came back. One question at a
// time; the answer is kept in the state as "locationPermission".
void LocalPushService::promptLocation() {
  if (locationSource_) return;  // already asking
  auto source = environment_.service<LocationSource>();
  if (!source) {
    logf("push: location permission not asked: this desktop has no location service");
    return;
  }
  // Holding the source keeps it alive until its answer and makes a second prompt return early
  // meanwhile.
  locationSource_ = source;
  source->start([this, alive = std::weak_ptr<bool>(alive_)](std::optional<HLVLocation> fix) {
    if (auto flag = alive.lock(); !flag || !*flag) return;
    state_["locationPermission"] = fix ? "authorized" : "denied";
    save();
    logf("push: location permission {}", fix ? "authorized (GeoClue gave a location)"
                                             : "denied (GeoClue gave no location)");
    // Stopped from the main loop: the source is still inside its own callback here.
    later([this] {
      if (locationSource_) locationSource_->stop();
      locationSource_.reset();
    });
  });
}

void LocalPushService::setLocationShared(bool shared) {
  state_["locationShared"] = shared;
  save();
}

bool LocalPushService::isLocationShared() { return state_.value("locationShared", false); }

}  // namespace halvane
