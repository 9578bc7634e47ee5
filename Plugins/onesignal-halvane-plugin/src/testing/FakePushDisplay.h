/*
 * Both fakes only store what they are given, in public fields, so nothing happens until a test
 * acts. Calling `clicked` leaves the message showing; it ends when the code under test calls
 * dismiss().
 */
#pragma once
// A PushDisplay and an InAppPresenter that keep what they were asked to
// show; a test clicks through `activate` and the presenter's callbacks.
#include "InAppPresenter.h"
#include "PushDisplay.h"

#include <vector>

namespace halvane::testing {

struct FakePushDisplay final : PushDisplay {
  std::vector<PushNotice> shown;
  std::vector<std::string> withdrawn;
  ActivationHandler handler;

  void show(const PushNotice& notice) override { shown.push_back(notice); }
  void withdraw(const std::string& id) override { withdrawn.push_back(id); }
  void setActivationHandler(ActivationHandler value) override { handler = std::move(value); }
  void activate(const std::string& id, const std::string& button = "") {
    // Ids are not checked against `shown`, so a test can also click a notice that does not exist.
    if (handler) handler(id, button);
  }
};

struct FakeInAppPresenter final : InAppPresenter {
  std::vector<Json> presented;
  std::function<void(const std::string&)> clicked;
  std::function<void()> dismissed;
  bool showing = false;

  void present(const Json& message, std::function<void(const std::string&)> onClick,
               std::function<void()> onDismiss) override {
    presented.push_back(message);
    clicked = std::move(onClick);
    dismissed = std::move(onDismiss);
    showing = true;
  }
  void dismiss() override {
    if (!showing) return;
    showing = false;
    // `showing` and `dismissed` are reset first, so the callback may present the next message.
    if (auto done = std::exchange(dismissed, nullptr)) done();
  }
};

}  // namespace halvane::testing
