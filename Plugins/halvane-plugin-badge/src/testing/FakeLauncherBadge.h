/*
 * Test launcher that records every show() call in order, so tests can compare the whole sequence.
 */
#pragma once
#include "LauncherBadge.h"

#include <utility>
#include <vector>

namespace halvane::testing {

struct FakeLauncherBadge final : LauncherBadge {
  std::vector<std::pair<std::string, int64_t>> shown;
  void show(const std::string& desktopId, int64_t count) override { shown.emplace_back(desktopId, count); }
};

}  // namespace halvane::testing
