/*
 * Creates services on demand and runs the packages' contributions in a repeatable order. Providers
 * are collected in one shared list, and provideAll lets them fill a registry; a later get then
 * ends in resolve, which turns a stored factory into a stored instance.
 */
#include "ServiceRegistry.h"

#include <algorithm>

namespace halvane {

std::shared_ptr<void> ServiceRegistry::resolve(std::type_index type) {
  std::lock_guard lock(mutex_);
  auto it = single_.find(type);
  if (it == single_.end()) return nullptr;
  if (it->second.instance || !it->second.factory) return it->second.instance;
  // Made once, under the lock: a second thread asking meanwhile waits for
  // this one instead of making another.
  auto factory = std::move(it->second.factory);
  auto made = factory(*this);
  it = single_.find(type);  // the factory may have provided or withdrawn services
  if (!made) {
    if (it != single_.end() && !it->second.factory) single_.erase(it);
    return nullptr;
  }
  // The factory may have withdrawn its own type, so the slot is made again if needed.
  if (it == single_.end()) it = single_.emplace(type, Slot{}).first;
  it->second.instance = made;
  it->second.factory = nullptr;
  return made;
}

ServiceProviders& ServiceProviders::shared() {
  // Built on first use, so registrars in other source files can call it during static
  // initialization in whatever order they run.
  static ServiceProviders instance;
  return instance;
}

void ServiceProviders::add(std::string name, Layer layer, Provider provider) {
  std::lock_guard lock(mutex_);
  entries_.push_back(Entry{std::move(name), layer, std::move(provider)});
}

void ServiceProviders::provideAll(ServiceRegistry& registry) const {
  std::vector<Entry> entries;
  {
    std::lock_guard lock(mutex_);
    // Providers run on a copy, without the mutex: one that calls add() does not deadlock, but its
    // entry waits for the next provideAll.
    entries = entries_;
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.layer != b.layer) return a.layer == Layer::Portable;
    return a.name < b.name;
  });
  for (const auto& entry : entries) entry.provider(registry);
}

std::vector<std::string> ServiceProviders::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& entry : entries_) names.push_back(entry.name);
  return names;
}

}  // namespace halvane
