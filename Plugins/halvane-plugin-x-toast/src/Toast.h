#pragma once
// "Toast": a short message in a rounded, shadowed box over the app for a
// while; the page hears when it was tapped or went away.
//
// "show" [options]: options {message, duration, position, addPixelsY, data,
// styling} (ToastRules.h). A position other than "top", "center", "bottom"
// answers ERROR kToastInvalidPosition and shows nothing. Otherwise OK (no
// message, callback kept), then exactly one event for that toast, without
// the kept flag: {"message", "event": "touch", "data"} when tapped, or
// {"message", "event": "hide", "data"} when it goes — by its timer (which
// starts when the fade-in ends), by "hide", or by the next "show". Each
// toast's events are built from its own options, and a removed toast's
// timer is cancelled, so it never answers for the toast after it. "data"
// is left out without data. A "show" without "message" shows nothing,
// answers OK and sends its "hide" (without "message") after the duration.
// "hide": removes the current toast (which sends its "hide"); OK.
//
// Services: ToastLayer (without it the toasts are only timed, never drawn);
// EventVerbs, where "ui-state" gets a "toast" part: the current toast's
// message and whether it is drawn, or null.
#include "HLVHostEnvironment.h"
#include "HLVCall.h"
#include "HLVPlugin.h"
#include "Platform/EventVerbs.h"
#include "ToastLayer.h"

#include <memory>
#include <optional>
#include <string>

namespace halvane {

class Toast : public HLVPlugin, public HLVHostEnvironmentUser {
 public:
  void setHostEnvironment(const HLVHostEnvironment& environment) override;
  void dispose() override;

  void show(HLVCall call);
  void hide(HLVCall call);

  // The toast on screen (or timed, without a message), if any.
  bool hasCurrentToast() const { return current_ != nullptr; }

 private:
  struct Shown;
  void startTimer(const std::shared_ptr<Shown>& toast);
  // Takes the toast off screen and sends its one event.
  // Takes the toast by value: it may be current_, which this resets.
  void finish(std::shared_ptr<Shown> toast, const char* event);

  std::shared_ptr<ToastLayer> layer_;
  MainDispatcher* dispatcher_ = nullptr;
  std::shared_ptr<Shown> current_;
  EventVerbs::Registration stateReporter_;
};

}  // namespace halvane
