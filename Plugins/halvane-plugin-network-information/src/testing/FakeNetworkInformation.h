#pragma once
// A NetworkInformation whose state a test sets; change() tells the watcher
// (only while started, as the real one).
#include "NetworkInformation.h"

namespace halvane::testing {

struct FakeNetworkInformation final : NetworkInformation {
  NetworkState state{true, "802-11-wireless", std::nullopt};
  std::function<void()> changed;
  int starts = 0, stops = 0;

  NetworkState current() const override { return state; }
  void start(std::function<void()> callback) override {
    ++starts;
    changed = std::move(callback);
  }
  void stop() override {
    ++stops;
    changed = nullptr;
  }
  // Sets the state and tells the watcher, if any; `times` repeats the word.
  void change(NetworkState next, int times = 1) {
    state = std::move(next);
    for (int i = 0; i < times && changed; ++i) changed();
  }
  bool watching() const { return static_cast<bool>(changed); }
};

}  // namespace halvane::testing
