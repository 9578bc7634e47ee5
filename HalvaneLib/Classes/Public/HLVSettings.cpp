/*
 * Stores preferences as JSON values and converts them on reading, so one stored value can be asked
 * for as raw JSON, text, a flag or a number. Setter, getters and removal lower-case the key alike
 * before touching the map; a path that skipped this would miss entries. The typed readers differ
 * in how they treat a value of the wrong kind.
 */
#include "HLVSettings.h"

#include "Platform/Logger.h"
#include "Platform/Text.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace halvane {

std::optional<Json> HLVSettings::halvaneSettingForKey(std::string_view key) const {
  auto it = values_.find(asciiLowercase(key));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> HLVSettings::halvaneStringSettingForKey(std::string_view key) const {
  auto it = values_.find(asciiLowercase(key));
  if (it == values_.end() || !it->second.is_string()) return std::nullopt;
  return it->second.get<std::string>();
}

bool HLVSettings::halvaneBoolSettingForKey(std::string_view key, bool defaultValue) const {
  auto it = values_.find(asciiLowercase(key));
  if (it == values_.end()) {
    logf("The preference key \"{}\" is not defined and will default to \"{}\"", key, defaultValue ? "TRUE" : "FALSE");
    return defaultValue;
  }
  const Json& value = it->second;
  switch (value.type()) {
    case Json::value_t::string: {
      const std::string text = asciiLowercase(value.get_ref<const std::string&>());
      // Only these four spellings count after lower-casing: "TRUE" is true, while "yes" or " true"
      // with a leading space gives the default.
      if (text == "true" || text == "1") return true;
      if (text == "false" || text == "0") return false;
      return defaultValue;
    }
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: {
      // Integers and floats are compared as double, so 1 and 1.0 both read as true; 2 gives the
      // default.
      const double number = value.get<double>();
      if (number == 1) return true;
      if (number == 0) return false;
      return defaultValue;
    }
    default:
      return defaultValue;
  }
}

double HLVSettings::halvaneFloatSettingForKey(std::string_view key, double defaultValue) const {
  auto it = values_.find(asciiLowercase(key));
  if (it == values_.end()) return defaultValue;
  const Json& value = it->second;
  if (value.is_string()) {
    // strtof semantics (leading white space skipped, longest numeric prefix,
    // else 0) in the C locale, so a decimal point reads the same whatever
    // locale the toolkit has set for the process.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // Text never falls back to the default: "1.5abc" reads as 1.5 and "abc" as 0. The locale
    // object is created once and kept for the life of the process.
    return static_cast<double>(strtof_l(value.get_ref<const std::string&>().c_str(), nullptr, cLocale));
  }
  // Going through float gives numbers the same precision as text: a stored 0.1 comes back as about
  // 0.100000001, not as the double 0.1.
  if (value.is_number()) return static_cast<double>(static_cast<float>(value.get<double>()));
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  return defaultValue;  // lists and maps have no number reading
}

void HLVSettings::setHalvaneSetting(Json value, std::string_view key) { values_[asciiLowercase(key)] = std::move(value); }

void HLVSettings::removeHalvaneSetting(std::string_view key) {
  auto it = values_.find(asciiLowercase(key));
  if (it != values_.end()) values_.erase(it);
}

}  // namespace halvane
