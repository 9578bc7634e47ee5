#pragma once
// The time source of the bridge's time slices and slow-action warnings.
// Injected so that tests can drive time by hand.
#include <chrono>
#include <functional>

namespace halvane {

using HLVClock = std::function<std::chrono::steady_clock::time_point()>;

inline HLVClock systemClock() {
  return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace halvane
