/*
 * Delivers named notifications synchronously to registered handlers. A registration is an Entry
 * shared between the center's list and the Observation handed to the caller, and a running post
 * holds further references. mutex_ guards the list and an entry's gate guards its delivery; no
 * code here waits for a gate while holding mutex_, so a handler may post, add or remove observers.
 */
#include "NotificationCenter.h"

#include <algorithm>

namespace halvane {

struct NotificationCenter::Observation::Entry {
  std::string name;
  const void* sender;
  Handler handler;
  // Not owned. reset() dereferences it, so the center must outlive its active observations.
  NotificationCenter* center;
  // Held while the handler runs and while the observation is removed, so that
  // removal from another thread waits for a running delivery to end.
  std::recursive_mutex gate;
  bool alive = true;
};

void NotificationCenter::Observation::reset() {
  if (!entry_) return;
  // Emptying entry_ first makes a second reset(), or the destructor after it, do nothing.
  auto entry = std::move(entry_);
  {
    std::lock_guard gate(entry->gate);
    entry->alive = false;
  }
  auto* center = entry->center;
  std::lock_guard lock(center->mutex_);
  auto& entries = center->entries_;
  // The local entry, declared before lock, still holds a reference, so the handler and its
  // captures cannot be destroyed here while mutex_ is held.
  entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
}

bool NotificationCenter::Observation::active() const { return entry_ != nullptr; }

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter center;
  return center;
}

NotificationCenter::Observation NotificationCenter::addObserver(std::string name, const void* sender,
                                                                Handler handler) {
  auto entry = std::make_shared<Observation::Entry>();
  entry->name = std::move(name);
  entry->sender = sender;
  entry->handler = std::move(handler);
  entry->center = this;
  std::lock_guard lock(mutex_);
  entries_.push_back(entry);
  return Observation(std::move(entry));
}

void NotificationCenter::post(const Notification& notification) {
  // Filled under mutex_ and called after it is released. An observer added by a handler misses
  // this post; one removed meanwhile is skipped by the alive check.
  std::vector<std::shared_ptr<Observation::Entry>> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_) {
      // A post with a null sender reaches only entries registered for every sender.
      if (entry->name == notification.name && (entry->sender == nullptr || entry->sender == notification.sender)) {
        matching.push_back(entry);
      }
    }
  }
  for (const auto& entry : matching) {
    std::lock_guard gate(entry->gate);
    if (entry->alive) entry->handler(notification);
  }
}

void NotificationCenter::post(std::string name, const void* sender, Json object) {
  post(Notification{std::move(name), sender, std::move(object)});
}

size_t NotificationCenter::observerCount(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(
      std::count_if(entries_.begin(), entries_.end(), [&](const auto& entry) { return entry->name == name; }));
}

}  // namespace halvane
