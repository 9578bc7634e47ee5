#include "DeviceFacts.h"

#include <sys/utsname.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace halvane {

namespace {

constexpr std::size_t kMaxFileBytes = 64 * 1024;

// Trimmed of whitespace and of the NUL bytes device-tree strings end with.
std::string trimmed(std::string text) {
  const char* blank = " \t\r\n\v\f";
  const auto nul = text.find('\0');
  if (nul != std::string::npos) text.erase(nul);
  const auto first = text.find_first_not_of(blank);
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(blank);
  return text.substr(first, last - first + 1);
}

std::string firstOf(const DeviceFactsSource& source, std::initializer_list<const char*> paths) {
  for (const char* path : paths) {
    if (auto bytes = source.readFile(path)) {
      std::string value = trimmed(*bytes);
      if (!value.empty()) return value;
    }
  }
  return {};
}

// The value of KEY=value in an os-release file, unquoted (shell-style
// double or single quotes, backslash escapes inside double quotes).
std::string osReleaseValue(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    line = trimmed(line);
    if (line.rfind(key + "=", 0) != 0) continue;
    std::string value = line.substr(key.size() + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      const char quote = value.front();
      std::string inner = value.substr(1, value.size() - 2);
      if (quote == '\'') return inner;
      std::string unescaped;
      for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '\\' && i + 1 < inner.size()) ++i;
        unescaped += inner[i];
      }
      return unescaped;
    }
    return value;
  }
  return {};
}

}  // namespace

std::optional<std::string> SystemDeviceFactsSource::readFile(const std::filesystem::path& path) const {
  std::ifstream file(root_ / path.relative_path(), std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes;
  bytes.resize(kMaxFileBytes);
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (file.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bytes;
}

std::string SystemDeviceFactsSource::kernelRelease() const {
  struct utsname names {};
  return uname(&names) == 0 ? std::string(names.release) : std::string();
}

DeviceFacts readDeviceFacts(const DeviceFactsSource& source) {
  DeviceFacts facts;
  const std::string treeModel = firstOf(source, {"/proc/device-tree/model", "/sys/firmware/devicetree/base/model"});
  facts.manufacturer = firstOf(source, {"/sys/class/dmi/id/sys_vendor"});
  if (facts.manufacturer.empty()) facts.manufacturer = treeModel;
  facts.model = firstOf(source, {"/sys/class/dmi/id/product_name"});
  if (facts.model.empty()) facts.model = treeModel;

  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (auto text = source.readFile(file)) {
      facts.version = osReleaseValue(*text, "VERSION_ID");
      break;  // the first file that exists is the one in force
    }
  }
  if (facts.version.empty()) facts.version = trimmed(source.kernelRelease());

  for (std::string* value : {&facts.manufacturer, &facts.model, &facts.version}) {
    if (value->empty()) *value = "unknown";
  }
  return facts;
}

}  // namespace halvane
