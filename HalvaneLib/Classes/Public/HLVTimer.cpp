/*
 * Times named stretches of work: add records a start, remove takes the end, logs the difference
 * and forgets the entry, so a name can be used again afterwards. The steady clock keeps results
 * unaffected by changes to the system time.
 */
#include "HLVTimer.h"

#include "Platform/Logger.h"
#include "Platform/Text.h"

namespace halvane {

void HLVTimerItem::log() const {
  const double ms = std::chrono::duration<double, std::milli>(ended - started).count();
  logf("[HLVTimer][{}] {:f}ms", name, ms);
}

HLVTimer& HLVTimer::sharedInstance() {
  static HLVTimer timer;
  return timer;
}

void HLVTimer::add(const std::string& name) {
  const std::string key = asciiLowercase(name);
  if (items_.count(key)) {
    // A second start leaves the first start time running; "Load" and "LOAD" are the same timer.
    logf("Timer called '{}' already exists.", name);
    return;
  }
  items_[key] = HLVTimerItem{name, std::chrono::steady_clock::now(), {}};
}

void HLVTimer::remove(const std::string& name) {
  auto it = items_.find(asciiLowercase(name));
  if (it == items_.end()) {
    logf("Timer called '{}' does not exist.", name);
    return;
  }
  it->second.ended = std::chrono::steady_clock::now();
  it->second.log();
  items_.erase(it);
}

bool HLVTimer::contains(const std::string& name) const { return items_.count(asciiLowercase(name)) > 0; }

}  // namespace halvane
