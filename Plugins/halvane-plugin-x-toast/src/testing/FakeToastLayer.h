#pragma once
// A toast layer that draws nothing: it records the boxes, and a test ends
// their fade-in or taps them by hand.
#include "ToastLayer.h"

#include <map>

namespace halvane::testing {

struct FakeToastLayer final : ToastLayer {
  struct Box {
    ToastBox box;
    std::function<void()> fadedIn, tapped;
    bool hidden = false;
  };
  int show(const ToastBox& box, std::function<void()> fadedIn, std::function<void()> tapped) override {
    boxes[++last] = Box{box, std::move(fadedIn), std::move(tapped)};
    return last;
  }
  void hide(int id) override {
    if (auto found = boxes.find(id); found != boxes.end()) found->second.hidden = true;
  }
  // The box ends its fade-in / is tapped.
  void fadeIn(int id) { boxes.at(id).fadedIn(); }
  void tap(int id) { boxes.at(id).tapped(); }
  std::map<int, Box> boxes;
  int last = 0;
};

}  // namespace halvane::testing
