/*
 * Keeps the push service's state in one JSON record saved in the app's defaults, and delivers
 * messages that come from a server stream or from the "push" verb. Both sources end in receive(),
 * which drops known ids and then either queues an in-app message or builds a notification record.
 * A notification passes the permission and disable checks, may be put to the foreground handler,
 * and then reaches the desktop display. Clicks come back through activate(), which holds them
 * until an opened handler is set. The stream runs only after start() and once updateSubscription()
 * finds its conditions met.
 */
#include "LocalPushServicePrivate.h"

#include "HLVAppServices.h"
#include "HLVJSON.h"
#include "Platform/HostWindow.h"
#include "Platform/HttpClient.h"
#include "Platform/Logger.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <random>

namespace halvane {

namespace {

// Bounds the saved list of received ids. The oldest go first, so a message whose id has dropped
// off the list would be accepted again.
constexpr std::size_t kRememberedIds = 500;

// Joins two draws of 32 bits each. The cast comes before the shift because shifting a 32-bit value
// by 32 is undefined.
uint64_t random64() {
  static thread_local std::random_device entropy;
  return (static_cast<uint64_t>(entropy()) << 32) ^ entropy();
}

// A value of the wrong type is treated like a missing one, so callers can read records from
// outside without type errors being thrown.
std::string stringOr(const Json& record, const char* key, std::string fallback = {}) {
  if (record.is_object() && record.contains(key) && record.at(key).is_string()) return record.at(key).get<std::string>();
  return fallback;
}

Json nullIfEmpty(const Json& record, const char* key) {
  const std::string value = stringOr(record, key);
  return value.empty() ? Json() : Json(value);
}

}  // namespace

// Zero padding keeps the length at 32 hex digits even when a half starts with zeros.
std::string randomHexId() { return fmt::format("{:016x}{:016x}", random64(), random64()); }

// Builds a version 4 UUID by overwriting its fixed bits. The last 16 bits of the high half get the
// version digit, so 0xABCD becomes 0x4BCD. The top two bits of the low half become 10, so a
// leading digit F turns into B.
std::string randomUUID() {
  uint64_t high = random64(), low = random64();
  high = (high & ~0xF000ull) | 0x4000ull;
  low = (low & ~(0xC000ull << 48)) | (0x8000ull << 48);
  return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", high >> 32, (high >> 16) & 0xFFFF, high & 0xFFFF,
                     low >> 48, low & 0xFFFFFFFFFFFFull);
}

// Derives the topic from both ids, so the same pair gives the same topic on every run. Characters
// outside letters, digits, '-' and '_' become '-': "my.app" gives "my-app_" and then the
// subscription id without its dashes. With a UUID the longest result is 31 + 1 + 32 = 64
// characters.
std::string pushTopicFor(const std::string& appId, const std::string& subscriptionId) {
  std::string topic;
  for (char c : appId) {
    if (topic.size() == 31) break;
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    topic += kept ? c : '-';
  }
  topic += '_';
  for (char c : subscriptionId) {
    if (c != '-') topic += c;
  }
  return topic;
}

// Accepts two forms: an envelope whose text is JSON with a "halvane-push" object, or any other
// text, which becomes the body of a plain notification. Parsing runs without exceptions, so broken
// JSON also ends up as plain text.
std::optional<Json> messageFromStream(const Json& streamed) {
  if (!streamed.is_object()) return std::nullopt;
  const std::string text = stringOr(streamed, "message");
  const std::string streamId = stringOr(streamed, "id");
  // The envelope is encoded again on its way to the page: its nesting is
  // checked on the text first, so that walk stays bounded.
  const Json body = HLVJSON::withinNestingLimit(text) ? Json::parse(text, nullptr, false) : Json();
  Json message;
  if (body.is_object() && body.contains("halvane-push") && body["halvane-push"].is_object()) {
    message = body["halvane-push"];
  } else {
    message = Json{{"title", stringOr(streamed, "title")}, {"body", text}};
  }
  // The message's own id wins over the stream's. With neither, the message is dropped here;
  // receive() would give it a fresh random id, and a repeat could not be recognised.
  if (stringOr(message, "id").empty()) {
    if (streamId.empty()) return std::nullopt;
    message["id"] = streamId;
  }
  return message;
}

// Builds the record used for display and handed to the page. Missing or mistyped text fields
// become empty strings, the URL becomes null, and buttons that are not objects are left out. The
// untouched message goes along as "rawPayload".
Json notificationRecordFor(const Json& message) {
  Json buttons = Json::array();
  if (message.contains("buttons") && message.at("buttons").is_array()) {
    for (const Json& button : message.at("buttons")) {
      if (button.is_object()) buttons.push_back(Json{{"id", stringOr(button, "id")}, {"text", stringOr(button, "text")}});
    }
  }
  Json data = message.contains("data") && message.at("data").is_object() ? message.at("data") : Json::object();
  Json record = Json::object();
  record["notificationId"] = stringOr(message, "id");
  record["title"] = stringOr(message, "title");
  record["body"] = stringOr(message, "body");
  record["additionalData"] = std::move(data);
  record["launchURL"] = nullIfEmpty(message, "url");
  record["actionButtons"] = std::move(buttons);
  record["rawPayload"] = message;
  return record;
}

LocalPushService::LocalPushService(const HLVHostEnvironment& environment, std::shared_ptr<PushDisplay> display,
                                   std::shared_ptr<InAppPresenter> inApp, LocalPushServiceOptions options)
    : environment_(environment),
      defaults_(appUserDefaults(environment)),
      permission_(appNotificationPermission(environment)),
      display_(std::move(display)),
      inApp_(std::move(inApp)),
      options_(options) {
  // A stored value that is not an object is ignored, and the defaults below then fill a fresh
  // state.
  if (auto stored = defaults_->object(kPushStateKey); stored && stored->is_object()) state_ = *stored;
  // Fills in missing keys only, so the subscription id and push token made on the first run are
  // kept afterwards. Other methods rely on these keys being there, some through const lookups that
  // must not miss.
  auto ensure = [this](const char* key, Json value) {
    if (!state_.contains(key)) state_[key] = std::move(value);
  };
  ensure("subscriptionId", randomUUID());
  ensure("pushToken", randomHexId());
  ensure("tags", Json::object());
  ensure("triggers", Json::object());
  ensure("outcomes", Json::array());
  ensure("receivedIds", Json::array());
  ensure("logLevel", static_cast<int>(Warn));
  ensure("visualLogLevel", static_cast<int>(None));
  save();
  // Gives the first permission change a "from" value to report.
  lastSettings_ = permission_->current();
}

// The flag is cleared first so that callbacks still pending see it and return. The stream goes
// next, as its handler uses the service without checking the flag.
LocalPushService::~LocalPushService() {
  *alive_ = false;
  stream_.reset();
  if (locationSource_) locationSource_->stop();
  defaults_->synchronize();
  if (permissionObserverId_) permission_->removeObserver(permissionObserverId_);
}

// The state is set on the main thread and written to disk on the pool: a
// write is flushed to the disk (fsync), which on a busy disk takes longer
// than an action may keep the main thread. Writes of the whole defaults are
// serialised by UserDefaults, so the last one holds the latest state; the
// destructor writes what is still pending.
void LocalPushService::save() {
  defaults_->set(kPushStateKey, state_);
  // The job holds its own copy of the defaults handle instead of the service, so it can still run
  // after the service is destroyed.
  environment_.backgroundPool.post([defaults = defaults_] { defaults->synchronize(); });
}

// ---- start-up ----

void LocalPushService::setWrapperType(const std::string& type) { state_["wrapperType"] = type; }

// The topic depends on the app id, so a changed id closes the stream and updateSubscription()
// opens a new one. An unchanged id keeps the running stream.
void LocalPushService::setAppId(const std::optional<std::string>& appId) {
  if (!appId) return;  // the launch start knows none yet
  const bool changed = state_.value("appId", std::string()) != *appId;
  appId_ = appId;
  state_["appId"] = *appId;
  save();
  if (changed && stream_) stream_.reset();
  updateSubscription();
}

std::string LocalPushService::topic() const {
  return pushTopicFor(state_.value("appId", std::string()), state_.value("subscriptionId", std::string()));
}

// Brings the stream in line with the current conditions and can be called repeatedly: a running
// stream is left alone if still wanted and closed if not. Call it after changing anything the
// conditions read, such as the app id.
void LocalPushService::updateSubscription() {
  const bool wanted = started_ && !options_.server.empty() && isAllowedPushServer(options_.server) &&
                      !state_.value("appId", std::string()).empty() && !requiresUserPrivacyConsent();
  if (!wanted) {
    stream_.reset();
    return;
  }
  // An existing stream keeps the topic and options it was built with; to apply new ones it must be
  // reset first.
  if (stream_) return;
  NtfyStreamOptions stream;
  stream.server = options_.server;
  stream.topic = topic();
  stream.token = options_.token;
  // Resumes from the last message seen, also across restarts, since the id is in the saved state.
  if (state_.contains("lastMessageId") && state_["lastMessageId"].is_string()) {
    stream.since = state_["lastMessageId"].get<std::string>();
  }
  stream.firstBackoff = options_.firstBackoff;
  stream.maxBackoff = options_.maxBackoff;
  stream_ = std::make_unique<NtfyStream>(environment_.mainDispatcher, stream, [this](const Json& streamed) {
    if (streamed.contains("id") && streamed["id"].is_string()) {
      // The position is saved before delivery and for every streamed item with a string id, even
      // one that messageFromStream() turns down.
      state_["lastMessageId"] = streamed["id"];
      save();
    }
    if (auto message = messageFromStream(streamed)) receive(*message);
  });
  stream_->start();
}

void LocalPushService::start(const Json&) {
  // A second call would register the observers and the verb again.
  if (started_) return;
  started_ = true;
  // The window's state decides between the foreground handler and the desktop.
  auto& center = environment_.notificationCenter;
  lifecycle_.push_back(center.addObserver(kAppDidEnterBackgroundNotification, nullptr,
                                          [this](const Notification&) { background_ = true; }));
  lifecycle_.push_back(center.addObserver(kAppWillEnterForegroundNotification, nullptr,
                                          [this](const Notification&) { background_ = false; }));
  permissionObserverId_ = permission_->addObserver([this](const NotificationSettings& settings) {
    // The stored settings are replaced before any observer runs. The old ones then serve twice:
    // for the "from" permission state and to rebuild the subscription state as it was before the
    // change.
    const NotificationSettings previous = std::exchange(lastSettings_, settings);
    const Json changes = {{"from", permissionState(previous)}, {"to", permissionState(settings)}};
    for (const auto& observer : permissionObservers_) observer(changes);
    subscriptionMayHaveChanged(subscriptionStateFor(previous.authorization));
  });
  // Connects the activation handler, if a display exists already, before the stream can deliver
  // anything.
  displayReady();
  updateSubscription();
  if (auto verbs = environment_.service<EventVerbs>()) {
    pushVerb_ = verbs->add("push", "MESSAGE-JSON", "deliver a push message as the push service would (halvane push)",
                           [this](const EventVerbs::Call& call, EventVerbs::Reply reply) {
                             // Nesting is checked on the text: the record is encoded
                             // again later, and that walk must stay bounded.
                             if (!HLVJSON::withinNestingLimit(call.rest)) {
                               return reply(false, "push: the message nests deeper than 512 levels");
                             }
                             const Json message = Json::parse(call.rest, nullptr, false);
                             if (message.is_discarded() || !message.is_object()) {
                               return reply(false, "push: the message is not a JSON record");
                             }
                             const std::string id = stringOr(message, "id");
                             if (!receive(message)) return reply(true, "push: message " + id + " was delivered before");
                             // receive() adds a missing id to its own copy only, so for a message
                             // sent without one the reply says "a message".
                             reply(true, "push: delivered " + stringOr(message, "id", "a message"));
                           });
  }
}

// ---- delivery ----

bool LocalPushService::receive(const Json& input) {
  // False means the input is no object or its id is already known. True means it was taken in,
  // which does not promise a visible result: the notification may still be blocked by permission
  // or suppressed by the page.
  if (!input.is_object()) return false;
  Json message = input;
  if (stringOr(message, "id").empty()) message["id"] = randomHexId();
  const std::string id = message["id"].get<std::string>();
  Json& seen = state_["receivedIds"];
  for (const Json& known : seen) {
    if (known == id) return false;
  }
  // Recorded before delivery, so the same id arriving again while handlers run is refused.
  seen.push_back(id);
  while (seen.size() > kRememberedIds) seen.erase(seen.begin());
  save();

  // The presence of "inApp" alone decides the route: such a message never becomes a desktop
  // notification, even if its content is unusable. A bare string is taken as the body.
  if (message.contains("inApp")) {
    Json inApp = message.at("inApp");
    if (inApp.is_string()) inApp = Json{{"body", inApp}};
    if (!inApp.is_object()) return true;
    if (stringOr(inApp, "messageId").empty()) inApp["messageId"] = id;
    inAppQueue_.push_back(std::move(inApp));
    showNextInAppMessage();
    return true;
  }
  deliverNotification(notificationRecordFor(message));
  return true;
}

bool LocalPushService::permitted() const {
  const int authorization = permission_->current().authorization;
  return authorization == NotificationSettings::Authorized || authorization == NotificationSettings::Provisional;
}

// Checks permission first, then the user's disable flag; a notification stopped here is logged and
// not kept for later. In the background, or without a foreground handler, it is shown directly.
void LocalPushService::deliverNotification(const Json& record) {
  const std::string id = stringOr(record, "notificationId");
  if (!permitted()) {
    log(Info, "push: notification " + id + " not shown: notifications are not allowed");
    return;
  }
  if (state_.value("pushDisabled", false)) {
    log(Info, "push: notification " + id + " not shown: push is disabled");
    return;
  }
  if (background_ || !foreground_) return show(record);
  // The page decides; without an answer in time the notification is shown.
  auto answered = std::make_shared<bool>(false);
  // The timer and the page's answer share one flag, and whichever sets it first wins; the other
  // finds it true and returns. The timer is posted before the handler is called, so an answer
  // given at once is covered too.
  environment_.mainDispatcher.postDelayed(options_.foregroundTimeLimit,
                                          [this, alive = std::weak_ptr<bool>(alive_), answered, record, id] {
                                            auto flag = alive.lock();
                                            if (!flag || !*flag || std::exchange(*answered, true)) return;
                                            log(Warn, fmt::format("push: no answer about notification {} within {} ms; shown",
                                                                  id, options_.foregroundTimeLimit.count()));
                                            show(record);
                                          });
  foreground_(PushNotification{id, record.dump()},
              [this, alive = std::weak_ptr<bool>(alive_), answered, id](std::optional<PushNotification> display) {
                // The answer may come after the service is destroyed, or after the time limit has
                // already shown the notification.
                auto flag = alive.lock();
                if (!flag || !*flag || std::exchange(*answered, true)) return;
                if (!display) return log(Info, "push: notification " + id + " suppressed by the page");
                // What is shown is the record the page hands back, which may differ from the one
                // it was given.
                const Json record = Json::parse(display->json, nullptr, false);
                if (record.is_object()) show(record);
              });
}

// Looks for the display again on each call until one is found, and sets the activation handler
// just once.
bool LocalPushService::displayReady() {
  // The backend's display may come after the launch start (it needs the running application).
  if (!display_) display_ = environment_.service<PushDisplay>();
  if (display_ && !activationSet_) {
    activationSet_ = true;
    display_->setActivationHandler([this](const std::string& id, const std::string& button) { activate(id, button); });
  }
  return display_ != nullptr;
}

void LocalPushService::show(const Json& record) {
  const std::string id = stringOr(record, "notificationId");
  // Kept under its id so that activate() can hand the full record to the opened handler; the
  // display itself receives only id, title, body and buttons.
  shown_[id] = record;
  if (!displayReady()) return log(Warn, "push: no desktop notifications here; notification " + id + " not shown");
  // Every field as the type it must have: a server's record is not trusted.
  PushNotice notice{id, stringOr(record, "title"), stringOr(record, "body"), {}};
  if (auto buttons = record.find("actionButtons"); buttons != record.end() && buttons->is_array()) {
    for (const Json& button : *buttons) notice.buttons.emplace_back(stringOr(button, "id"), stringOr(button, "text"));
  }
  display_->show(notice);
}

// Turns a click into an open result. An id that was not shown in this run is ignored, as there is
// no record to report.
void LocalPushService::activate(const std::string& notificationId, const std::string& buttonId) {
  auto found = shown_.find(notificationId);
  if (found == shown_.end()) return;
  if (auto window = environment_.service<HostWindow>()) window->present();
  Json action = Json::object();
  // An empty button id means the notification itself was clicked: type 0 with a null actionID. A
  // button "reply" gives type 1 and actionID "reply".
  action["type"] = buttonId.empty() ? 0 : 1;
  action["actionID"] = buttonId.empty() ? Json() : Json(buttonId);
  PushOpenResult result{Json{{"notification", found->second}, {"action", action}}.dump()};
  if (opened_) {
    opened_(result);
  } else {
    // A click can come before the page has set its handler; setOpenedHandler() delivers it then.
    heldOpens_.push_back(std::move(result));
  }
}

void LocalPushService::setForegroundHandler(ForegroundHandler handler) { foreground_ = std::move(handler); }

void LocalPushService::setOpenedHandler(OpenedHandler handler) {
  opened_ = std::move(handler);
  // Held results go out oldest first. Each is removed before its call and the handler is tested
  // each time round, so a handler that replaces or clears itself neither gets a result twice nor
  // breaks the loop.
  while (opened_ && !heldOpens_.empty()) {
    PushOpenResult result = std::move(heldOpens_.front());
    heldOpens_.pop_front();
    opened_(result);
  }
}

// ---- options and state ----

void LocalPushService::setProvidesNotificationSettingsView(bool provides) {
  state_["providesNotificationSettingsView"] = provides;
  save();
}

void LocalPushService::setLaunchURLsInApp(bool inApp) {
  state_["launchURLsInApp"] = inApp;
  save();
}

Json LocalPushService::permissionState(const NotificationSettings& settings) const {
  return Json{{"status", settings.authorization},
              {"hasPrompted", settings.authorization != NotificationSettings::NotDetermined},
              {"provisional", settings.authorization == NotificationSettings::Provisional}};
}

Json LocalPushService::subscriptionState() const { return subscriptionStateFor(permission_->current().authorization); }

// Takes the authorization as an argument so that the state before a permission change can be
// rebuilt after the change. The disable flag is read from the current state.
Json LocalPushService::subscriptionStateFor(int authorization) const {
  const bool disabled = state_.value("pushDisabled", false);
  const bool allowed =
      authorization == NotificationSettings::Authorized || authorization == NotificationSettings::Provisional;
  return Json{{"userId", state_["subscriptionId"]},
              {"pushToken", state_["pushToken"]},
              {"isSubscribed", allowed && !disabled},
              {"isPushDisabled", disabled}};
}

// Fields never set come out as null, and a stored null address counts as not subscribed, just like
// a missing one.
Json LocalPushService::emailState() const {
  return Json{{"emailUserId", state_.value("emailUserId", Json())},
              {"emailAddress", state_.value("email", Json())},
              {"isSubscribed", state_.contains("email") && !state_["email"].is_null()}};
}

Json LocalPushService::smsState() const {
  return Json{{"smsUserId", state_.value("smsUserId", Json())},
              {"smsNumber", state_.value("sms", Json())},
              {"isSubscribed", state_.contains("sms") && !state_["sms"].is_null()}};
}

// Compares whole records, so any differing field counts. Disabling push while permission is denied
// leaves "isSubscribed" false on both sides, but "isPushDisabled" changes and observers are told.
void LocalPushService::subscriptionMayHaveChanged(const Json& before) {
  const Json after = subscriptionState();
  if (after == before) return;
  const Json changes = {{"from", before}, {"to", after}};
  for (const auto& observer : subscriptionObservers_) observer(changes);
}

Json LocalPushService::deviceState() {
  const NotificationSettings settings = permission_->current();
  const Json subscription = subscriptionState();
  const Json email = emailState();
  const Json sms = smsState();
  Json state = Json::object();
  state["hasNotificationPermission"] = permitted();
  state["isPushDisabled"] = subscription["isPushDisabled"];
  state["isSubscribed"] = subscription["isSubscribed"];
  state["notificationPermissionStatus"] = settings.authorization;
  state["userId"] = subscription["userId"];
  state["pushToken"] = subscription["pushToken"];
  state["emailUserId"] = email["emailUserId"];
  state["emailAddress"] = email["emailAddress"];
  state["isEmailSubscribed"] = email["isSubscribed"];
  state["smsUserId"] = sms["smsUserId"];
  state["smsNumber"] = sms["smsNumber"];
  state["isSMSSubscribed"] = sms["isSubscribed"];
  state["externalUserId"] = state_.value("externalUserId", Json());
  return state;
}

// Accepts 2 to 8 characters made of letters, '-' and '_': "pt-BR" has 5 and passes, "e" is too
// short. A refused code leaves the state as it was. Either result is reported through later(), not
// from within this call.
void LocalPushService::setLanguage(const std::string& code, Success success, Failure failure) {
  // A language code: two or three letters, optionally a region ("de", "pt-BR").
  const bool valid = code.size() >= 2 && code.size() <= 8 &&
                     code.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_") == std::string::npos;
  if (!valid) {
    later([failure, code] {
      if (failure) failure(PushError{"invalid language code", Json{{"error", "invalid language code: " + code}}});
    });
    return;
  }
  state_["language"] = code;
  save();
  later([success] {
    if (success) success(nullptr);
  });
}

void LocalPushService::setLogLevel(int logLevel, int visualLevel) {
  state_["logLevel"] = logLevel;
  state_["visualLogLevel"] = visualLevel;
  save();
}

void LocalPushService::log(int level, const std::string& message) {
  // Smaller numbers are more severe. Zero and below are never logged, and neither is anything
  // above the stored level.
  if (level <= 0 || level > state_.value("logLevel", static_cast<int>(Warn))) return;
  if (level <= Error) {
    logError("{}", message);
  } else {
    logf("{}", message);
  }
}

void LocalPushService::disablePush(bool disable) {
  // Must be taken before the flag changes, or the comparison would find no difference and
  // observers would not be called.
  const Json before = subscriptionState();
  state_["pushDisabled"] = disable;
  save();
  subscriptionMayHaveChanged(before);
}

void LocalPushService::addPermissionObserver(StateChangeObserver observer) {
  permissionObservers_.push_back(std::move(observer));
}
void LocalPushService::addSubscriptionObserver(StateChangeObserver observer) {
  subscriptionObservers_.push_back(std::move(observer));
}
void LocalPushService::addEmailSubscriptionObserver(TwoStateObserver observer) {
  emailObservers_.push_back(std::move(observer));
}
void LocalPushService::addSMSSubscriptionObserver(TwoStateObserver observer) {
  smsObservers_.push_back(std::move(observer));
}

}  // namespace halvane
