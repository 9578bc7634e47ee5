/*
 * Runs one toast at a time, from the request to its closing event. show() checks the options,
 * closes the previous toast, has the layer draw the new one and answers OK. The end of the fade-in
 * starts the timer; the timer, a tap, hide() or the next show() then leads to finish(), which
 * sends the closing event. Callbacks hold plugin and toast weakly and check `finished`, so a late
 * one does nothing.
 */
#include "Toast.h"

#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"

namespace halvane {

HLV_REGISTER_PLUGIN(Toast, {{"show", &Toast::show}, {"hide", &Toast::hide}});

// One toast's own state: what its events say and where they go.
struct Toast::Shown {
  std::optional<int> box;  // none: nothing drawn (no message, or no layer)
  std::optional<HLVCall> call;  // answered OK at once, then its one event
  std::optional<std::string> message;
  std::optional<Json> data;
  std::chrono::milliseconds duration{0};
  bool finished = false;
};

void Toast::setHostEnvironment(const HLVHostEnvironment& environment) {
  layer_ = environment.service<ToastLayer>();
  dispatcher_ = &environment.mainDispatcher;
  if (auto verbs = environment.service<EventVerbs>()) {
    // The reporter captures a bare `this`, so its registration must not outlive the plugin's
    // working state; dispose() drops it first.
    stateReporter_ = verbs->addStateReporter("toast", [this]() -> Json {
      if (!current_) return nullptr;
      Json state = Json::object();
      state["message"] = current_->message ? Json(*current_->message) : Json();
      state["drawn"] = current_->box.has_value();
      return state;
    });
  }
}

void Toast::dispose() {
  stateReporter_.reset();
  if (current_ && current_->box && layer_) layer_->hide(*current_->box);
  // Marked without going through finish(): disposal sends no closing event, and a timer still
  // pending finds the flag set.
  if (current_) current_->finished = true;
  current_.reset();
  HLVPlugin::dispose();
}

void Toast::show(HLVCall call) {
  Json options = call.argument(0);
  // Options that are not an object become an empty one, which has no position and so ends in the
  // error below.
  if (!options.is_object()) options = Json::object();
  const Json position = options.is_object() && options.contains("position") ? options["position"] : Json();
  if (!toastPositionIsValid(position)) return call.error(kToastInvalidPosition);
  auto toast = std::make_shared<Shown>();
  // Moved only after the position check, which still needs `call` to answer the error.
  toast->call = std::move(call);
  if (options.contains("message") && options["message"].is_string()) toast->message = options["message"].get<std::string>();
  if (options.contains("data") && !options["data"].is_null()) toast->data = options["data"];
  // Negative durations count as 0: "-5" is timed as 0 ms.
  toast->duration = std::chrono::milliseconds(std::max(0LL, toastDurationMs(options.value("duration", Json()))));

  // The toast shown so far goes, and answers for itself.
  if (current_) finish(current_, "hide");
  current_ = toast;

  if (toast->message && layer_) {
    ToastBox box;
    box.message = *toast->message;
    box.style = toastStyleFrom(options.value("styling", Json::object()));
    box.position = position.get<std::string>();
    const Json shift = options.value("addPixelsY", Json(0));
    box.addPixelsY = shift.is_number() ? shift.get<double>() : 0;
    std::weak_ptr<HLVPlugin> weak = weak_from_this();
    std::weak_ptr<Shown> weakToast = toast;
    toast->box = layer_->show(
        box,
        [weak, weakToast] {
          // The layer may run this inside show(), before `box` is assigned; that works because
          // startTimer() only posts.
          auto self = std::static_pointer_cast<Toast>(weak.lock());
          auto shown = weakToast.lock();
          if (self && shown && !shown->finished) self->startTimer(shown);
        },
        [weak, weakToast] {
          auto self = std::static_pointer_cast<Toast>(weak.lock());
          auto shown = weakToast.lock();
          if (self && shown && !shown->finished) self->finish(shown, "touch");
        });
  } else {
    startTimer(toast);  // nothing to fade in: timed from now
  }

  if (toast->call) toast->call->event(HLVCommandStatus_OK, nullptr);
}

void Toast::startTimer(const std::shared_ptr<Shown>& toast) {
  if (!dispatcher_) return;
  std::weak_ptr<HLVPlugin> weak = weak_from_this();
  dispatcher_->postDelayed(toast->duration, [weak, weakToast = std::weak_ptr<Shown>(toast)] {
    auto self = std::static_pointer_cast<Toast>(weak.lock());
    auto shown = weakToast.lock();
    if (self && shown && !shown->finished) self->finish(shown, "hide");
  });
}

void Toast::finish(std::shared_ptr<Shown> toast, const char* event) {
  if (toast->finished) return;
  // Set before anything else, so a second way of ending the same toast returns at the check above
  // and the event goes out once.
  toast->finished = true;  // its timer and tap are spent
  if (toast->box && layer_) layer_->hide(*toast->box);
  if (current_ == toast) current_.reset();
  if (toast->call) toast->call->finish(HLVPluginResult(HLVCommandStatus_OK, toastEvent(toast->message, event, toast->data)));
}

void Toast::hide(HLVCall call) {
  if (current_) finish(current_, "hide");
  call.ok();
}

}  // namespace halvane
