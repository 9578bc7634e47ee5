#include "HLVTimer.h"

#include "HLVSettings.h"
#include "Platform/Logger.h"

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
  const std::string key = HLVSettings::lowercase(name);
  if (items_.count(key)) {
    logf("Timer called '{}' already exists.", name);
    return;
  }
  items_[key] = HLVTimerItem{name, std::chrono::steady_clock::now(), {}};
}

void HLVTimer::remove(const std::string& name) {
  auto it = items_.find(HLVSettings::lowercase(name));
  if (it == items_.end()) {
    logf("Timer called '{}' does not exist.", name);
    return;
  }
  it->second.ended = std::chrono::steady_clock::now();
  it->second.log();
  items_.erase(it);
}

bool HLVTimer::contains(const std::string& name) const { return items_.count(HLVSettings::lowercase(name)) > 0; }

}  // namespace halvane
