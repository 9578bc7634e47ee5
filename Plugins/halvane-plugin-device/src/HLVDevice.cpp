/*
 * Builds the device record and keeps the installation's UUID. getDeviceInfo answers with
 * deviceProperties(), which joins the facts read through source_ with fixed values and the stored
 * identifier. setHostEnvironment fills both shared members and should run first: without it the
 * facts still come from the real system files, but every record carries a new UUID that is not
 * saved.
 */
#include "HLVDevice.h"

#include "HLVAppServices.h"
#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"

#include <cstdio>
#include <random>

namespace halvane {

HLV_REGISTER_PLUGIN(HLVDevice, {{"getDeviceInfo", &HLVDevice::getDeviceInfo}});

std::string makeRandomUUID() {
  std::random_device entropy;
  // Two 32-bit draws form the 64-bit seed; the cast comes before the shift because shifting a
  // 32-bit value by 32 is undefined.
  std::mt19937_64 generator((static_cast<uint64_t>(entropy()) << 32) ^ entropy());
  uint64_t high = generator(), low = generator();
  // The third group is the low 16 bits of high: 0xABCD becomes 0x4BCD.
  high = (high & ~0xF000ull) | 0x4000ull;                         // version 4
  // Only the top two bits change, so 0xFFFF in the fourth group becomes 0xBFFF.
  low = (low & ~(0xC000ull << 48)) | (0x8000ull << 48);            // RFC 4122 variant
  // 32 digits, 4 hyphens and the terminating NUL.
  char text[37];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
  return text;
}

void HLVDevice::setHostEnvironment(const HLVHostEnvironment& environment) {
  source_ = environment.service<DeviceFactsSource>();
  if (!source_) source_ = std::make_shared<SystemDeviceFactsSource>();
  defaults_ = appUserDefaults(environment);
}

std::string HLVDevice::uniqueAppInstanceIdentifier() {
  if (!defaults_) return makeRandomUUID();
  // An empty stored text counts as missing and is replaced.
  if (auto stored = defaults_->string(kHLVUUIDKey); stored && !stored->empty()) return *stored;
  std::string uuid = makeRandomUUID();
  defaults_->set(kHLVUUIDKey, uuid);
  defaults_->synchronize();
  return uuid;
}

Json HLVDevice::deviceProperties() {
  const DeviceFacts facts = source_ ? readDeviceFacts(*source_) : readDeviceFacts(SystemDeviceFactsSource());
  Json record = Json::object();
  record["manufacturer"] = facts.manufacturer;
  record["model"] = facts.model;
  record["platform"] = "Linux";
  record["version"] = facts.version;
  record["uuid"] = uniqueAppInstanceIdentifier();
  record["halvane"] = kHalvaneVersion;
  record["isVirtual"] = false;
  return record;
}

void HLVDevice::getDeviceInfo(HLVCall call) {
  if (!call.canAnswer()) return;
  call.ok(deviceProperties());
}

}  // namespace halvane
