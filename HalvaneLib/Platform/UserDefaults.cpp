/*
 * Keeps one app's settings as a JSON object in memory, loaded once by the constructor and guarded
 * by a mutex. The typed getters go through object(), which copies the value out under the lock, so
 * they inspect it without holding the lock. Changes set dirty_, and synchronize() writes the whole
 * object only when that flag is set.
 */
#include "UserDefaults.h"

#include "Files.h"
#include "Logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace halvane {

namespace fs = std::filesystem;

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)) {
  std::error_code ec;
  if (!fs::exists(file_, ec)) return;
  std::ifstream in(file_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, a syntax error gives a discarded value, which the check below catches. An
  // empty file ends up there too.
  Json parsed = Json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (in.bad() || parsed.is_discarded() || !parsed.is_object()) {
    fs::path aside = file_.string() + ".corrupt";
    fs::rename(file_, aside, ec);
    logError("ERROR: user defaults file {} is not a JSON object; moved aside to {}", file_.string(), aside.string());
    return;
  }
  values_ = std::move(parsed);
}

UserDefaults::~UserDefaults() { synchronize(); }

std::optional<Json> UserDefaults::object(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
  auto value = object(key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

bool UserDefaults::boolean(const std::string& key, bool fallback) const {
  auto value = object(key);
  return value && value->is_boolean() ? value->get<bool>() : fallback;
}

int64_t UserDefaults::integer(const std::string& key, int64_t fallback) const {
  auto value = object(key);
  // No conversion between types: a stored 3.0 or "3" gives the fallback.
  return value && value->is_number_integer() ? value->get<int64_t>() : fallback;
}

double UserDefaults::real(const std::string& key, double fallback) const {
  auto value = object(key);
  // Integers count as numbers here, so a stored 3 reads as 3.0.
  return value && value->is_number() ? value->get<double>() : fallback;
}

void UserDefaults::set(const std::string& key, Json value) {
  std::lock_guard lock(mutex_);
  values_[key] = std::move(value);
  dirty_ = true;
}

void UserDefaults::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  // The erase stands on the left of || so that it runs even when dirty_ is already set.
  dirty_ = values_.erase(key) > 0 || dirty_;
}

bool UserDefaults::synchronize() {
  std::lock_guard lock(mutex_);
  if (!dirty_) return true;
  // The replace handler writes U+FFFD for invalid UTF-8 in a string, where the default one would
  // throw, even out of the destructor.
  const std::string error = writeFileAtomically(file_, values_.dump(2, ' ', false, Json::error_handler_t::replace));
  if (!error.empty()) {
    logError("ERROR: cannot save user defaults: {}", error);
    // dirty_ stays set, so the next call tries again.
    return false;
  }
  dirty_ = false;
  return true;
}

}  // namespace halvane
