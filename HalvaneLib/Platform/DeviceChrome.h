#pragma once
// The device chrome around the page: what a phone draws over an app and a
// desktop window lacks — a status strip at the top, a soft keyboard that
// slides over the bottom of the page, and a layer for transient overlays
// (toasts). Stacking, bottom up: web view, in-app browser, toasts, keyboard
// panel, status strip.
//
// DeviceChrome is the portable state of it: which parts the profile has,
// what is shown, how high, and the events plugins hear (keyboard will show /
// will hide, status-bar tap, status-bar frame change). A backend draws that
// state by overriding the protected hooks and reports the user's side
// (editable focus in any web view, a tap on the strip) through the public
// calls. Without a backend, the class itself is the fake: tests drive it
// with the same calls.
//
// Profiles:
//   phone    status strip 20 high (shown), soft keyboard 291 high, +44 with
//            the accessory bar ("‹ › Done") shown
//   desktop  neither; focus never opens a keyboard. The outside-event calls
//            (showKeyboard, tapStatusBar...) still produce their events, so
//            a desktop app can be tested against them.
//
// Thread rule: main thread only; observers are called on it, synchronously.
#include "Dispatcher.h"
#include "EventVerbs.h"
#include "Json.h"
#include "WebView.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvane {

struct DeviceProfile {
  std::string name = "desktop";
  bool statusBar = false;
  bool softKeyboard = false;
  double statusBarHeight = 20;
  double keyboardHeight = 291;
  double accessoryBarHeight = 44;

  static DeviceProfile phone();
  static DeviceProfile desktop();
};

class DeviceChrome {
 public:
  // The stacking layers, bottom up.
  enum class Layer { WebView, Browser, Toasts, Keyboard, StatusBar };
  // What the keyboard's accessory bar asks for.
  enum class AccessoryAction { Previous, Next, Done };

  struct Observer {
    std::function<void(double height)> keyboardWillShow;  // the whole panel's height
    std::function<void()> keyboardWillHide;
    std::function<void()> statusBarTapped;
    std::function<void()> statusBarFrameChanged;
  };
  // Keeps an observer while it lives.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&&) noexcept = default;
    ~Subscription() { reset(); }
    void reset();
    struct Slot;

   private:
    friend class DeviceChrome;
    std::shared_ptr<Slot> slot_;
  };

  DeviceChrome(DeviceProfile profile, MainDispatcher& dispatcher);
  virtual ~DeviceChrome();
  DeviceChrome(const DeviceChrome&) = delete;
  DeviceChrome& operator=(const DeviceChrome&) = delete;

  const DeviceProfile& profile() const { return profile_; }
  [[nodiscard]] Subscription subscribe(Observer observer);

  // The area the chrome lies over (the window's content).
  virtual Rect bounds() const { return Rect{0, 0, 0, 0}; }

  // --- Status strip ---
  bool hasStatusBar() const { return profile_.statusBar; }
  // Always hidden on a profile without a status bar.
  bool statusBarHidden() const { return !profile_.statusBar || statusBarHidden_; }
  void setStatusBarHidden(bool hidden);
  // The strip's frame; zero size when hidden or absent.
  Rect statusBarFrame() const;
  // The top inset of the page's safe area: the strip's height while shown.
  double safeAreaTopInset() const;
  // 0: dark text (default), 1: light text.
  int statusBarStyle() const { return statusBarStyle_; }
  void setStatusBarStyle(int style);
  // The coloured strip drawn behind the status bar, shown or not; its colour
  // (none: the window's background).
  void setStatusBarBackground(bool shown, std::optional<Color> color);
  bool statusBarBackgroundShown() const { return backgroundShown_; }
  const std::optional<Color>& statusBarBackgroundColor() const { return backgroundColor_; }
  // A tap on the strip (the user's, or the outside-event verb's).
  void tapStatusBar();
  // The strip changes height (an in-call bar); observers hear a frame change.
  void setStatusBarHeight(double height);

  // --- Page layout ---
  // The web view's top edge below the top of the window. Initially the
  // strip's height: without a plugin saying otherwise the page lies below it.
  double webViewTop() const { return webViewTop_; }
  void setWebViewTop(double y);

  // --- Soft keyboard ---
  bool hasSoftKeyboard() const { return profile_.softKeyboard; }
  bool keyboardVisible() const { return keyboardVisible_; }
  // The panel's height while visible, accessory bar included; 0 hidden.
  double keyboardHeight() const;
  // Opens the keyboard with a key area `height` high (the profile's when
  // none) and announces it; an open keyboard changes height and announces
  // it again.
  void showKeyboard(std::optional<double> height = std::nullopt);
  // Closes an open keyboard and announces it; a closed one stays quiet.
  void hideKeyboard();
  // The accessory bar above the keys (shown by default); a change while the
  // keyboard is open announces the new height.
  bool accessoryBarShown() const { return accessoryBarShown_; }
  void setAccessoryBarShown(bool shown);
  bool keyboardDark() const { return keyboardDark_; }
  void setKeyboardDark(bool dark);
  // Whether focus set by page script (not following the user's press or
  // key) opens the keyboard too. Off by default.
  bool scriptFocusOpensKeyboard() const { return scriptFocusOpens_; }
  void setScriptFocusOpensKeyboard(bool opens) { scriptFocusOpens_ = opens; }
  // An editable element (text-like input, textarea, contenteditable) in some
  // frame of some web view gained or lost focus. Gaining it opens the
  // keyboard on a profile that has one; losing it closes the keyboard unless
  // another editable takes focus within kFocusSettleTime.
  void editableFocusChanged(bool focused, bool userInitiated);
  static constexpr std::chrono::milliseconds kFocusSettleTime{60};

  // The accessory bar's buttons; the backend moves focus or ends editing.
  virtual void accessoryAction(AccessoryAction action) { (void)action; }

  // The chrome's part of the "ui-state" record; a backend may add where it
  // draws things.
  virtual Json state() const;

  // The native container of a layer, for backends' overlay code (a GtkWidget*
  // in the GTK backend); none where the backend has no such layer.
  virtual void* layerHandle(Layer layer) const {
    (void)layer;
    return nullptr;
  }

 protected:
  // Backend hooks, called after the state has changed.
  virtual void statusBarChanged() {}
  virtual void keyboardChanged() {}
  virtual void layoutChanged() {}

 private:
  template <typename F>
  void notify(F&& call);

  DeviceProfile profile_;
  MainDispatcher& dispatcher_;
  std::shared_ptr<struct DeviceChromeObservers> observers_;
  bool statusBarHidden_ = false;
  double statusBarHeight_ = 0;
  int statusBarStyle_ = 0;
  bool backgroundShown_ = false;
  std::optional<Color> backgroundColor_;
  double webViewTop_ = 0;
  bool keyboardVisible_ = false;
  double keyArea_ = 0;
  bool accessoryBarShown_ = true;
  bool keyboardDark_ = false;
  bool scriptFocusOpens_ = false;
  unsigned focusGeneration_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The outside-event verbs of the chrome, kept while the registrations live:
//   keyboard-show [HEIGHT]  the keyboard opens (key area HEIGHT, default the profile's)
//   keyboard-hide           the keyboard closes
//   statusbar-tap           a tap on the status bar
//   statusbar-height N      the status bar changes height (a frame change)
// and the "chrome" part of "ui-state".
std::vector<EventVerbs::Registration> registerDeviceChromeVerbs(EventVerbs& verbs, DeviceChrome& chrome);

}  // namespace halvane
