/*
 * Counts pulses instead of vibrating, so tests can assert on them.
 */
#pragma once
#include "Haptics.h"

namespace halvane::testing {

struct FakeHaptics final : Haptics {
  int pulses = 0;
  void pulse() override { ++pulses; }
};

}  // namespace halvane::testing
