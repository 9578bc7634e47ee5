/*
 * Keeps the argument positions to hide for each action name, and masks them in a copy of a
 * command, leaving the caller's entry untouched.
 */
#include "HLVSecretArguments.h"

#include <map>
#include <mutex>
#include <set>

namespace halvane {
namespace {
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::set<std::size_t>> positions;
};
Registry& registry() {
  // Built on first call, because registrars in different source files run during static
  // initialisation in no fixed order.
  static Registry instance;
  return instance;
}
}  // namespace

void HLVSecretArguments::add(const std::string& action, std::initializer_list<std::size_t> positions) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.positions[action].insert(positions.begin(), positions.end());
}

Json HLVSecretArguments::redacted(const Json& entry) {
  if (!entry.is_array() || entry.size() < 4 || !entry[2].is_string() || !entry[3].is_array()) return entry;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.positions.find(entry[2].get<std::string>());
  if (it == r.positions.end()) return entry;
  Json copy = entry;
  for (std::size_t position : it->second) {
    // Positions count from 0 within the argument list. With positions 2 and 3 and three arguments,
    // only the last is masked.
    if (position < copy[3].size()) copy[3][position] = "(hidden)";
  }
  return copy;
}

}  // namespace halvane
