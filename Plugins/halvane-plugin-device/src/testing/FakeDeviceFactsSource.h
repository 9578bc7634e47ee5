#pragma once
// A DeviceFactsSource over a table of files and a kernel release. It also
// records every path asked for, so a test can show which files are never read.
#include "DeviceFacts.h"

#include <map>
#include <string>
#include <vector>

namespace halvane::testing {

struct FakeDeviceFactsSource final : DeviceFactsSource {
  std::map<std::string, std::string> files;
  std::string release = "6.1.0-test";
  mutable std::vector<std::string> asked;

  std::optional<std::string> readFile(const std::filesystem::path& path) const override {
    asked.push_back(path.string());
    auto it = files.find(path.string());
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  std::string kernelRelease() const override { return release; }
};

}  // namespace halvane::testing
