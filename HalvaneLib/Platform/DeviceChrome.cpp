/*
 * Models the status bar and soft keyboard of a device for a web view and tells observers about
 * changes. Methods that change something store the new state first, then call a change hook and,
 * for keyboard, bar height and tap events, the subscribed observers, so that both read the new
 * values. Web focus events drive the keyboard through editableFocusChanged, which delays closing;
 * the registered verbs call the same public methods and report the state as JSON.
 */
#include "DeviceChrome.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace halvane {

DeviceProfile DeviceProfile::phone() {
  DeviceProfile profile;
  profile.name = "phone";
  profile.statusBar = true;
  profile.softKeyboard = true;
  return profile;
}

DeviceProfile DeviceProfile::desktop() { return DeviceProfile{}; }

// The subscription holds the slot and the chrome refers to it weakly. The flag is needed besides:
// notify keeps a slot alive during its call, so an observer that unsubscribes itself and then
// triggers another event would still be reachable, and only `active` stops it.
struct DeviceChrome::Subscription::Slot {
  DeviceChrome::Observer observer;
  bool active = true;
};

// Observers are held weakly by the chrome: a dropped subscription is skipped,
// and one dropped while an event is delivered is not called after that.
struct DeviceChromeObservers {
  std::vector<std::weak_ptr<DeviceChrome::Subscription::Slot>> slots;
};

void DeviceChrome::Subscription::reset() {
  if (slot_) slot_->active = false;
  slot_.reset();
}

DeviceChrome::DeviceChrome(DeviceProfile profile, MainDispatcher& dispatcher)
    : profile_(std::move(profile)), dispatcher_(dispatcher), observers_(std::make_shared<DeviceChromeObservers>()) {
  statusBarHeight_ = profile_.statusBar ? profile_.statusBarHeight : 0;
  // The web view starts directly below the bar, or at 0 for a profile without one. Later height
  // changes do not move it; that takes setWebViewTop.
  webViewTop_ = statusBarHeight_;
  keyArea_ = profile_.keyboardHeight;
}

DeviceChrome::~DeviceChrome() { *alive_ = false; }

// The returned subscription is what keeps the observer registered, so the caller has to hold on to
// it. Slots of dropped subscriptions are cleared out here, which keeps the list from growing.
DeviceChrome::Subscription DeviceChrome::subscribe(Observer observer) {
  Subscription subscription;
  subscription.slot_ = std::make_shared<Subscription::Slot>();
  subscription.slot_->observer = std::move(observer);
  auto& slots = observers_->slots;
  slots.erase(std::remove_if(slots.begin(), slots.end(), [](const auto& slot) { return slot.expired(); }), slots.end());
  slots.push_back(subscription.slot_);
  return subscription;
}

template <typename F>
void DeviceChrome::notify(F&& call) {
  // Iterating over a copy keeps the loop valid when an observer's call changes the list. An
  // observer added during an event is first called for the next one.
  const auto slots = observers_->slots;  // an observer may subscribe or leave meanwhile
  for (const auto& weak : slots) {
    auto slot = weak.lock();
    if (slot && slot->active) call(slot->observer);
  }
}

void DeviceChrome::setStatusBarHidden(bool hidden) {
  if (statusBarHidden_ == hidden) return;
  statusBarHidden_ = hidden;
  if (profile_.statusBar) statusBarChanged();
}

Rect DeviceChrome::statusBarFrame() const {
  // The stored height survives hiding, so showing the bar again brings back the same frame.
  if (statusBarHidden()) return Rect{0, 0, 0, 0};
  return Rect{0, 0, bounds().width, statusBarHeight_};
}

double DeviceChrome::safeAreaTopInset() const { return statusBarHidden() ? 0 : statusBarHeight_; }

void DeviceChrome::setStatusBarStyle(int style) {
  if (statusBarStyle_ == style) return;
  statusBarStyle_ = style;
  if (profile_.statusBar) statusBarChanged();
}

void DeviceChrome::setStatusBarBackground(bool shown, std::optional<Color> color) {
  backgroundShown_ = shown;
  backgroundColor_ = std::move(color);
  if (profile_.statusBar) statusBarChanged();
}

void DeviceChrome::tapStatusBar() {
  notify([](Observer& observer) {
    if (observer.statusBarTapped) observer.statusBarTapped();
  });
}

// Negative heights become 0. There is no early return for an equal height: observers are told of a
// frame change on every call.
void DeviceChrome::setStatusBarHeight(double height) {
  statusBarHeight_ = std::max(0.0, height);
  if (profile_.statusBar) statusBarChanged();
  notify([](Observer& observer) {
    if (observer.statusBarFrameChanged) observer.statusBarFrameChanged();
  });
}

void DeviceChrome::setWebViewTop(double y) {
  if (webViewTop_ == y) return;
  webViewTop_ = y;
  layoutChanged();
}

double DeviceChrome::keyboardHeight() const {
  if (!keyboardVisible_) return 0;
  // With a key area of 300 and an accessory bar of 40, this is 340 with the bar, 300 without it,
  // and 0 while the keyboard is closed.
  return keyArea_ + (accessoryBarShown_ ? profile_.accessoryBarHeight : 0);
}

// Also used on an open keyboard to change its height, so observers are told each time. Without a
// height, the key area goes back to the profile's, not to the last one used. The total is read
// after the state is set, since keyboardHeight gives 0 for a closed keyboard.
void DeviceChrome::showKeyboard(std::optional<double> height) {
  ++focusGeneration_;  // a pending close is overtaken
  keyArea_ = std::max(0.0, height.value_or(profile_.keyboardHeight));
  keyboardVisible_ = true;
  keyboardChanged();
  const double total = keyboardHeight();
  notify([total](Observer& observer) {
    if (observer.keyboardWillShow) observer.keyboardWillShow(total);
  });
}

void DeviceChrome::hideKeyboard() {
  ++focusGeneration_;
  if (!keyboardVisible_) return;
  keyboardVisible_ = false;
  keyboardChanged();
  notify([](Observer& observer) {
    if (observer.keyboardWillHide) observer.keyboardWillHide();
  });
}

void DeviceChrome::setAccessoryBarShown(bool shown) {
  if (accessoryBarShown_ == shown) return;
  accessoryBarShown_ = shown;
  // While the keyboard is closed, the choice is only stored and counts in the height at the next
  // show. While it is open, the height changes, which observers learn through keyboardWillShow.
  if (!keyboardVisible_) return;
  keyboardChanged();
  const double total = keyboardHeight();
  notify([total](Observer& observer) {
    if (observer.keyboardWillShow) observer.keyboardWillShow(total);
  });
}

void DeviceChrome::setKeyboardDark(bool dark) {
  if (keyboardDark_ == dark) return;
  keyboardDark_ = dark;
  if (keyboardVisible_) keyboardChanged();
}

// Focus set by a script opens the keyboard only if scriptFocusOpens_ allows it, but any focus
// cancels a pending close, so a keyboard that is already open stays.
void DeviceChrome::editableFocusChanged(bool focused, bool userInitiated) {
  if (!profile_.softKeyboard) return;
  if (focused) {
    ++focusGeneration_;
    if (!keyboardVisible_ && (userInitiated || scriptFocusOpens_)) showKeyboard();
    return;
  }
  if (!keyboardVisible_) return;
  // Focus moving from one field to another leaves one and enters the other,
  // in either order across frames: close only when nothing took it.
  const unsigned generation = ++focusGeneration_;
  dispatcher_.postDelayed(kFocusSettleTime, [this, alive = std::weak_ptr<bool>(alive_), generation] {
    // The weak pointer is tested first, because the chrome may be gone when the task runs and
    // focusGeneration_ is a member of it.
    if (alive.expired() || generation != focusGeneration_) return;
    hideKeyboard();
  });
}

Json DeviceChrome::state() const {
  auto colorJson = [](const std::optional<Color>& color) -> Json {
    if (!color) return nullptr;
    return Json::array({color->red, color->green, color->blue, color->alpha});
  };
  // Taken from the frame, so the reported height is 0 while the bar is hidden.
  const Rect strip = statusBarFrame();
  return Json{{"profile", profile_.name},
              {"statusBar",
               {{"present", profile_.statusBar},
                {"hidden", statusBarHidden()},
                {"height", strip.height},
                {"style", statusBarStyle_ == 0 ? "dark-text" : "light-text"},
                {"background", backgroundShown_},
                {"backgroundColor", colorJson(backgroundColor_)}}},
              {"webViewTop", webViewTop_},
              {"safeAreaTop", safeAreaTopInset()},
              {"keyboard",
               {{"present", profile_.softKeyboard},
                {"visible", keyboardVisible_},
                {"height", keyboardHeight()},
                {"accessoryBar", accessoryBarShown_},
                {"dark", keyboardDark_},
                {"scriptFocusOpens", scriptFocusOpens_}}}};
}

namespace {
// A finite, non-negative number, or none.
std::optional<double> parseLength(const std::string& text) {
  // strtod would consume nothing here and leave `end` at the terminator, making empty text pass as
  // 0.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The whole text must be a number: "291" passes, "12px" leaves `end` at the "p" and fails.
  // strtod also accepts "inf" and "nan" and overflows to infinity, which isfinite turns away.
  if (*end != '\0' || !std::isfinite(value) || value < 0) return std::nullopt;
  return value;
}
}  // namespace

// The handlers keep `chrome` by reference, so they must not run after it is destroyed. Each path
// through a handler replies once; a malformed argument gets a failure reply and leaves the chrome
// unchanged.
std::vector<EventVerbs::Registration> registerDeviceChromeVerbs(EventVerbs& verbs, DeviceChrome& chrome) {
  std::vector<EventVerbs::Registration> registrations;
  registrations.push_back(verbs.add(
      "keyboard-show", "[HEIGHT]", "open the soft keyboard (key area HEIGHT, default 291)",
      [&chrome](const EventVerbs::Call& call, EventVerbs::Reply reply) {
        // Stays empty without an argument, and showKeyboard then uses the profile's height.
        std::optional<double> height;
        if (!call.args.empty()) {
          height = parseLength(call.args[0]);
          if (!height) return reply(false, "keyboard-show: HEIGHT is a number of pixels, not " + call.args[0]);
        }
        chrome.showKeyboard(height);
        reply(true, "");
      }));
  registrations.push_back(verbs.add("keyboard-hide", "", "close the soft keyboard",
                                    [&chrome](const EventVerbs::Call&, EventVerbs::Reply reply) {
                                      chrome.hideKeyboard();
                                      reply(true, "");
                                    }));
  registrations.push_back(verbs.add("statusbar-tap", "", "tap the status bar",
                                    [&chrome](const EventVerbs::Call&, EventVerbs::Reply reply) {
                                      chrome.tapStatusBar();
                                      reply(true, "");
                                    }));
  registrations.push_back(verbs.add(
      "statusbar-height", "N", "change the status bar's height (a frame change)",
      [&chrome](const EventVerbs::Call& call, EventVerbs::Reply reply) {
        const auto height = call.args.size() == 1 ? parseLength(call.args[0]) : std::nullopt;
        if (!height) return reply(false, "statusbar-height needs one number of pixels");
        chrome.setStatusBarHeight(*height);
        reply(true, "");
      }));
  registrations.push_back(verbs.addStateReporter("chrome", [&chrome]() -> Json { return chrome.state(); }));
  return registrations;
}

}  // namespace halvane
