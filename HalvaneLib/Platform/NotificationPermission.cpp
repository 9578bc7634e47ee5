/*
 * Keeps the app's notification permission as one record in user defaults, asks the user while it
 * is undetermined, and tells observers when it is set. current() reads the record again at each
 * call instead of caching it. Both set() and an answered request() write first and notify
 * afterwards. Parsing command words is separate and stores nothing.
 */
#include "NotificationPermission.h"

#include "Dialogs.h"
#include "UserDefaults.h"

namespace halvane {

std::optional<NotificationPermissionChange> NotificationPermissionChange::parse(const std::vector<std::string>& words,
                                                                              std::string& error) {
  // Set in advance so that the early returns leave with it; it is cleared only once all words are
  // accepted.
  error = "expected allow|deny|provisional|reset [--badges on|off]";
  if (words.empty()) return std::nullopt;
  NotificationPermissionChange change;
  const std::string& choice = words[0];
  if (choice == "allow") {
    change.settings = {NotificationSettings::Authorized, true};
  } else if (choice == "deny") {
    change.settings = {NotificationSettings::Denied, false};
  } else if (choice == "provisional") {
    change.settings = {NotificationSettings::Provisional, true};
  } else if (choice != "reset") {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "--badges" && i + 1 < words.size() && (words[i + 1] == "on" || words[i + 1] == "off")) {
      // ++i consumes the value word. "allow --badges off" starts as Authorized with badges true
      // and ends with badges false; a trailing "--badges" fails the bounds test and is refused.
      change.settings.badges = words[++i] == "on";
    } else {
      return std::nullopt;
    }
  }
  error.clear();
  return change;
}

int NotificationPermission::addObserver(Observer observer) {
  const int id = nextObserver_++;
  observers_.emplace(id, std::move(observer));
  return id;
}

void NotificationPermission::removeObserver(int id) { observers_.erase(id); }

// Walks a copy, so an observer removed during the round is still called for this change, and one
// added during it is not.
void NotificationPermission::notifyObservers(const NotificationSettings& settings) {
  const auto observers = observers_;  // an observer may remove itself
  for (const auto& [id, observer] : observers) {
    if (observer) observer(settings);
  }
}

StoredNotificationPermission::StoredNotificationPermission(std::shared_ptr<UserDefaults> defaults,
                                                           std::shared_ptr<DialogPresenter> dialogs,
                                                           std::string appName)
    : defaults_(std::move(defaults)), dialogs_(std::move(dialogs)), appName_(std::move(appName)) {}

NotificationSettings StoredNotificationPermission::read(const UserDefaults& defaults) {
  NotificationSettings settings;
  const auto record = defaults.object(kNotificationPermissionKey);
  if (!record || !record->is_object()) return settings;
  // A missing field becomes null, fails the type check below and leaves the setting at its
  // default.
  const Json authorization = record->value("authorization", Json());
  if (authorization.is_number_integer()) {
    const auto value = authorization.get<int64_t>();
    // Checked as 64 bits before narrowing: 4294967298 cast straight to a 32-bit int would become
    // 2, which is Authorized.
    if (value >= NotificationSettings::NotDetermined && value <= NotificationSettings::Provisional) {
      settings.authorization = static_cast<int>(value);
    }
  }
  const Json badges = record->value("badges", Json());
  settings.badges = badges.is_boolean() && badges.get<bool>();
  return settings;
}

void StoredNotificationPermission::write(UserDefaults& defaults, const NotificationSettings& settings) {
  defaults.set(kNotificationPermissionKey, Json{{"authorization", settings.authorization}, {"badges", settings.badges}});
  defaults.synchronize();
}

void StoredNotificationPermission::set(const NotificationSettings& settings) {
  if (!defaults_) return;
  write(*defaults_, settings);
  notifyObservers(settings);
}

NotificationSettings StoredNotificationPermission::current() const {
  return defaults_ ? read(*defaults_) : NotificationSettings{};
}

void StoredNotificationPermission::request(std::function<void(bool granted)> done) {
  const NotificationSettings settings = current();
  if (settings.authorization != NotificationSettings::NotDetermined) {
    // Provisional answers false here, as Denied does.
    return done(settings.authorization == NotificationSettings::Authorized);
  }
  if (!dialogs_ || !defaults_ || asking_) return done(false);
  // Set before the dialog is presented: if the presenter answered at once, setting it afterwards
  // would leave it true and later requests would be refused.
  asking_ = true;
  AlertRequest alert;
  alert.title = "“" + appName_ + "” would like to send you notifications";
  alert.message = "Notifications may include alerts and badges on the app's icon.";
  alert.buttons = {"Don't Allow", "Allow"};
  // The callback uses this, so the object must live until the dialog is answered.
  dialogs_->presentAlert(alert, [this, done = std::move(done)](int button, std::string) {
    asking_ = false;
    NotificationSettings answered;
    if (button == 1) {
      answered = {NotificationSettings::Authorized, true};
    } else if (button == 0) {
      answered = {NotificationSettings::Denied, false};
    }  // dismissed otherwise: still undetermined, asked again next time
    if (answered.authorization != NotificationSettings::NotDetermined) {
      write(*defaults_, answered);
      notifyObservers(answered);
    }
    // Comes last, so the record is already written when the caller hears the answer.
    done(button == 1);
  });
}

}  // namespace halvane
