#pragma once
// Where the device record comes from: world-readable system files (DMI,
// device tree, os-release) and the kernel release. Never the serial number,
// the DMI product UUID or /etc/machine-id: those identify the machine to
// anyone who reads them and are not the app's to hand out.
//
// Thread rule: any thread.
#include <filesystem>
#include <optional>
#include <string>

namespace halvane {

class DeviceFactsSource {
 public:
  virtual ~DeviceFactsSource() = default;
  // The file's bytes, or none when it is missing or unreadable.
  virtual std::optional<std::string> readFile(const std::filesystem::path& path) const = 0;
  // uname's release ("6.1.0-13-amd64").
  virtual std::string kernelRelease() const = 0;
};

// Reads the real files (optionally below another root, for a chroot-like
// test tree) and uname().
class SystemDeviceFactsSource final : public DeviceFactsSource {
 public:
  explicit SystemDeviceFactsSource(std::filesystem::path root = "/") : root_(std::move(root)) {}
  std::optional<std::string> readFile(const std::filesystem::path& path) const override;
  std::string kernelRelease() const override;

 private:
  std::filesystem::path root_;
};

struct DeviceFacts {
  std::string manufacturer;
  std::string model;
  std::string version;
};

// manufacturer: DMI sys_vendor, or the device-tree model on machines
// without DMI (boards and phones); model: DMI product_name, or the
// device-tree model; version: os-release VERSION_ID, or the kernel release.
// What cannot be found is "unknown".
DeviceFacts readDeviceFacts(const DeviceFactsSource& source);

}  // namespace halvane
