/*
 * Works out a device's manufacturer, model and system version from small system files. Reads go
 * through a DeviceFactsSource, which keeps the order of the lookups apart from the file access. A
 * fact takes its first non-blank candidate and falls back to "unknown".
 */
#include "DeviceFacts.h"

#include "Platform/OsRelease.h"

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

// The order of the paths is their priority; an unreadable or blank file passes to the next.
std::string firstOf(const DeviceFactsSource& source, std::initializer_list<const char*> paths) {
  for (const char* path : paths) {
    if (auto bytes = source.readFile(path)) {
      std::string value = trimmed(*bytes);
      if (!value.empty()) return value;
    }
  }
  return {};
}

}  // namespace

std::optional<std::string> SystemDeviceFactsSource::readFile(const std::filesystem::path& path) const {
  // Joining an absolute path would discard root_, so the leading slash goes first: root /r turns
  // /proc/x into /r/proc/x.
  std::ifstream file(root_ / path.relative_path(), std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes;
  bytes.resize(kMaxFileBytes);
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Ending before 65536 bytes sets the fail bit but not the bad bit, so short files are accepted
  // and gcount gives their length.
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
  // The device tree has one string, so it serves both facts.
  if (facts.manufacturer.empty()) facts.manufacturer = treeModel;
  facts.model = firstOf(source, {"/sys/class/dmi/id/product_name"});
  if (facts.model.empty()) facts.model = treeModel;

  if (auto text = osReleaseText([&](const std::filesystem::path& path) { return source.readFile(path); })) {
    facts.version = osReleaseValue(*text, "VERSION_ID");
  }
  if (facts.version.empty()) facts.version = trimmed(source.kernelRelease());

  for (std::string* value : {&facts.manufacturer, &facts.model, &facts.version}) {
    if (value->empty()) *value = "unknown";
  }
  return facts;
}

}  // namespace halvane
