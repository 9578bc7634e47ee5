/*
 * Finds the os-release text through a reader function and extracts single values from it line by
 * line, without evaluating it as a shell script.
 */
#include "Platform/OsRelease.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace halvane {

std::string osReleaseValue(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
    // The match includes the "=" and must begin the trimmed line, so key ID matches neither
    // ID_LIKE=debian nor VERSION_ID=12.
    if (line.rfind(key + "=", 0) != 0) continue;
    std::string value = line.substr(key.size() + 1);
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      const char quote = value.front();
      std::string inner = value.substr(1, value.size() - 2);
      if (quote == '\'') return inner;
      std::string unescaped;
      for (std::size_t i = 0; i < inner.size(); ++i) {
        // Skips the backslash and keeps the character after it: a\"b becomes a"b. A final
        // backslash with nothing after it stays.
        if (inner[i] == '\\' && i + 1 < inner.size()) ++i;
        unescaped += inner[i];
      }
      return unescaped;
    }
    return value;
  }
  return {};
}

std::optional<std::string> osReleaseText(const OsReleaseReader& readFile) {
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (auto text = readFile(file)) return text;
  }
  return std::nullopt;
}

std::optional<std::string> osReleaseText() {
  return osReleaseText([](const std::filesystem::path& path) -> std::optional<std::string> {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  });
}

}  // namespace halvane
