#pragma once
// Reader for XML property lists (Info.plist).
//
// Values map onto Json: dict → object (key order kept), array → array,
// string → string, integer → 64-bit integer, real → double, true/false →
// boolean, data → binary (decoded Base64), date → the ISO-8601 text of the
// file in its canonical form "YYYY-MM-DDTHH:MM:SSZ" (checked when read).
#include "Json.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace halvane {

class PropertyListError : public std::runtime_error {
 public:
  PropertyListError(std::string file, long line, const std::string& what)
      : std::runtime_error(file + ":" + std::to_string(line) + ": " + what), file_(std::move(file)), line_(line) {}
  const std::string& file() const { return file_; }
  long line() const { return line_; }

 private:
  std::string file_;
  long line_;
};

class PropertyList {
 public:
  // Throws PropertyListError naming the source and line.
  static Json parse(std::string_view xml, const std::string& sourceName = "<memory>");
  static Json parseFile(const std::filesystem::path& file);
};

}  // namespace halvane
