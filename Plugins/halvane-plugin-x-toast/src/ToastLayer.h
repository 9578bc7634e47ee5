#pragma once
// Where toast boxes are drawn: the overlay layer above the app (above the
// in-app browser when one is presented), below the keyboard and the status
// strip.
//
// Thread rule: main thread only; the callbacks run there, at most once each,
// and never after hide() of that box.
#include "ToastRules.h"

#include <functional>
#include <string>

namespace halvane {

struct ToastBox {
  std::string message;
  ToastStyle style;
  std::string position;  // "top", "center" or "bottom"
  double addPixelsY = 0;
};

class ToastLayer {
 public:
  virtual ~ToastLayer() = default;
  // Builds the box (the text measured with word wrap within 80% of the
  // view's width and height, rounded up; paddings around it), places it by
  // toastCenterY, and fades it in to the style's opacity over 0.3 s.
  // `fadedIn` runs when the fade-in ends; `tapped` when the user taps the
  // box (the box claims the tap). Answers the box's id.
  virtual int show(const ToastBox& box, std::function<void()> fadedIn, std::function<void()> tapped) = 0;
  // Fades the box out over 0.3 s from where it is, then removes it. Unknown
  // ids are ignored.
  virtual void hide(int id) = 0;
};

}  // namespace halvane
