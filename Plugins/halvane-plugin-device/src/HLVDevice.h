#pragma once
// "Device": one record describing the device, in this key order:
// manufacturer, model, platform ("Linux"), version, uuid, halvane, isVirtual.
//
// "uuid" identifies this installation: a random UUID kept under "HLVUUID" in
// the app's user defaults, made and flushed on first use. It survives
// restarts; a new data home (the app removed and installed again) gets a new
// one. It is never derived from the machine (no machine-id, no DMI UUID).
//
// The facts come from the DeviceFactsSource service, or from the real
// system files when none is provided.
#include "DeviceFacts.h"
#include "HLVHostEnvironment.h"
#include "HLVCall.h"
#include "HLVPlugin.h"
#include "Platform/Json.h"
#include "Platform/UserDefaults.h"

#include <memory>
#include <string>

namespace halvane {

inline constexpr const char* kHLVUUIDKey = "HLVUUID";
inline constexpr const char* kHalvaneVersion = "7.1.1";

class HLVDevice : public HLVPlugin, public HLVHostEnvironmentUser {
 public:
  void setHostEnvironment(const HLVHostEnvironment& environment) override;

  void getDeviceInfo(HLVCall call);

  Json deviceProperties();
  std::string uniqueAppInstanceIdentifier();

 private:
  std::shared_ptr<DeviceFactsSource> source_;
  std::shared_ptr<UserDefaults> defaults_;
};

// A random (version 4) UUID in its standard text form, upper case.
std::string makeRandomUUID();

}  // namespace halvane
