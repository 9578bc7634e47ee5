#pragma once
// What the parts of the local push service share.
#include "LocalPushService.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

namespace halvane {

inline int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Runs the task on a later turn of the main loop, unless the service is
// gone by then.
template <typename F>
void LocalPushService::later(F&& task) {
  environment_.mainDispatcher.post([alive = std::weak_ptr<bool>(alive_), task = std::forward<F>(task)]() mutable {
    if (auto flag = alive.lock(); flag && *flag) task();
  });
}

}  // namespace halvane
