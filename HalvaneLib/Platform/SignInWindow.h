#pragma once
// The native "Continue in your browser" window shown while a sign-in runs
// in the system browser: a title, a line of text and a Cancel button, over
// the host window.
//
// Thread rule: main thread; `cancelled` runs on the main thread, at most
// once, and never after close().
#include <functional>
#include <string>

namespace halvane {

struct SignInWindowText {
  std::string title;    // "Continue in your browser"
  std::string message;  // what to do there
  std::string cancel;   // the button's label
};

class SignInWindow {
 public:
  virtual ~SignInWindow() = default;
  // Shows the window (replacing one already shown).
  virtual void show(const SignInWindowText& text, std::function<void()> cancelled) = 0;
  // Closes it; nothing when none is shown.
  virtual void close() = 0;
};

}  // namespace halvane
