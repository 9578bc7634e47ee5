#pragma once
// A NotificationPermission whose settings and request answer a test sets.
#include "../NotificationPermission.h"

namespace halvane::testing {

struct FakeNotificationPermission final : NotificationPermission {
  NotificationSettings settings;
  bool grant = false;  // what a request answers
  int requests = 0;

  NotificationSettings current() const override { return settings; }
  void set(const NotificationSettings& value) override {
    settings = value;
    notifyObservers(value);
  }
  void request(std::function<void(bool granted)> done) override {
    ++requests;
    done(grant);
  }
};

}  // namespace halvane::testing
