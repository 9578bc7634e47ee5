#pragma once
// Persistent key-value settings of one app, kept as a JSON object in a file.
//
// Writes go to memory at once and reach the file on synchronize() (and when
// the object is destroyed). The file is replaced atomically: a crash in the
// middle of a write leaves either the old or the new file, never a torn one.
//
// Thread rule: safe from any thread.
#include "Json.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace halvane {

class UserDefaults {
 public:
  // Loads the file if it exists. An unreadable or malformed file is logged
  // and set aside (renamed with a ".corrupt" suffix) rather than overwritten.
  explicit UserDefaults(std::filesystem::path file);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  std::optional<Json> object(const std::string& key) const;
  std::optional<std::string> string(const std::string& key) const;
  // Absent or of another type: the fallback.
  bool boolean(const std::string& key, bool fallback = false) const;
  int64_t integer(const std::string& key, int64_t fallback = 0) const;
  double real(const std::string& key, double fallback = 0.0) const;

  void set(const std::string& key, Json value);
  void remove(const std::string& key);

  // Writes pending changes to disk. Returns false (and logs) on failure.
  bool synchronize();

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  Json values_ = Json::object();
  bool dirty_ = false;
};

}  // namespace halvane
