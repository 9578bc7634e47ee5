#pragma once
// The app's permission to show notifications and badges: one record kept by
// the host for the app (under kNotificationPermissionKey in its user
// defaults), shared by every plugin that notifies — the badge and the push
// plugin read and ask the same one.
//
// Authorization values: 0 not determined, 1 denied, 2 authorized,
// 3 provisional. "badges" is the app's badge switch.
//
// request() asks the user once, in a native dialog, while the authorization
// is not determined; after that it answers from the record without asking.
// `halvane permission <app> notifications ...` changes the record from
// outside: in the running app through its "notification-permission" verb
// (observers hear the change), else in the app's defaults file.
//
// Thread rule: main thread; `done` runs once, on the main thread.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvane {

class DialogPresenter;
class UserDefaults;

inline constexpr const char* kNotificationPermissionKey = "HLVNotificationPermission";

struct NotificationSettings {
  enum Authorization : int { NotDetermined = 0, Denied = 1, Authorized = 2, Provisional = 3 };
  int authorization = NotDetermined;
  bool badges = false;

  bool badgesAllowed() const { return authorization == Authorized && badges; }
};

// A change asked for from outside: the settings, or none for "reset" (not
// determined). Parsed from "allow|deny|provisional|reset [--badges on|off]";
// none with `error` set when the words are not that.
struct NotificationPermissionChange {
  NotificationSettings settings;
  static std::optional<NotificationPermissionChange> parse(const std::vector<std::string>& words, std::string& error);
};

class NotificationPermission {
 public:
  using Observer = std::function<void(const NotificationSettings& settings)>;

  virtual ~NotificationPermission() = default;
  virtual NotificationSettings current() const = 0;
  // Answers whether notifications are authorized after asking (or not).
  virtual void request(std::function<void(bool granted)> done) = 0;
  // Sets the record (from outside the app: the user changed the settings).
  virtual void set(const NotificationSettings& settings) = 0;

  // Observers hear every change of the record, by a request's answer or by
  // set(); the number removes one.
  int addObserver(Observer observer);
  void removeObserver(int id);

 protected:
  void notifyObservers(const NotificationSettings& settings);

 private:
  std::map<int, Observer> observers_;
  int nextObserver_ = 1;
};

// The record in the app's user defaults; the question through the dialog
// presenter (without one, an undetermined request is refused and stays
// undetermined).
class StoredNotificationPermission final : public NotificationPermission {
 public:
  StoredNotificationPermission(std::shared_ptr<UserDefaults> defaults, std::shared_ptr<DialogPresenter> dialogs,
                               std::string appName);
  NotificationSettings current() const override;
  void request(std::function<void(bool granted)> done) override;
  void set(const NotificationSettings& settings) override;

  static NotificationSettings read(const UserDefaults& defaults);
  static void write(UserDefaults& defaults, const NotificationSettings& settings);

 private:
  std::shared_ptr<UserDefaults> defaults_;
  std::shared_ptr<DialogPresenter> dialogs_;
  std::string appName_;
  bool asking_ = false;
};

}  // namespace halvane
