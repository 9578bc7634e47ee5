#pragma once
// The preferences of the app: a string-keyed map whose keys are stored
// lower-cased, so every lookup is case-insensitive (ASCII letters).
//
// Values read from config.xml are strings; code may store other JSON values
// with setHalvaneSetting. Thread rule: filled on the main thread at start-up,
// read-only (and so safe from any thread) afterwards.
#include "Platform/Json.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace halvane {

class HLVSettings {
 public:
  // The value stored under the lower-cased key, or nothing.
  std::optional<Json> halvaneSettingForKey(std::string_view key) const;
  // The value as text when it is a string, else nothing.
  std::optional<std::string> halvaneStringSettingForKey(std::string_view key) const;

  // "true"/"1" → true, "false"/"0" → false (any letter case); numbers 1 and
  // 0; booleans. A missing key logs that the default is used; any other
  // value answers the default silently.
  bool halvaneBoolSettingForKey(std::string_view key, bool defaultValue) const;

  // The value read as a single-precision number (leading white space
  // skipped, the longest numeric prefix taken, no prefix reads as 0),
  // widened to double; the default when the key is missing.
  double halvaneFloatSettingForKey(std::string_view key, double defaultValue) const;

  void setHalvaneSetting(Json value, std::string_view key);
  void removeHalvaneSetting(std::string_view key);

  std::size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  using Map = std::map<std::string, Json, std::less<>>;
  const Map& values() const { return values_; }

 private:
  Map values_;
};

}  // namespace halvane
