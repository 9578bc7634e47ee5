// The device record from fake system files, and the installation UUID kept
// in the app's user defaults.
#include "FakeDeviceFactsSource.h"
#include "HLVAppServices.h"
#include "HLVDevice.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace halvane {
namespace {

using testing::FakeDeviceFactsSource;
using testing::PluginRig;

// The fake source looks files up by their exact path text, so these constants must match the paths
// readDeviceFacts asks for, character by character.
const char* kVendor = "/sys/class/dmi/id/sys_vendor";
const char* kProduct = "/sys/class/dmi/id/product_name";
const char* kTreeModel = "/proc/device-tree/model";
const char* kOsRelease = "/etc/os-release";

// Each case gives the fake source only the files it lists, so every other path reads as missing
// and the fallback order decides the result.
TEST(DeviceFacts, ComeFromDmiTheDeviceTreeOsReleaseOrTheKernel) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    DeviceFacts expected;
  };
  // The device-tree text is built with an explicit length of 23, 22 characters and the NUL,
  // because building it from the literal alone would stop before the NUL. In the blank-vendor case
  // the fallback works per field: "Board" replaces only the manufacturer, while the model stays
  // "Box".
  const std::vector<Case> cases = {
      {"laptop with DMI and quoted VERSION_ID",
       {{kVendor, "LENOVO\n"}, {kProduct, "20XW0055GE\n"}, {kOsRelease, "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"}},
       {"LENOVO", "20XW0055GE", "12"}},
      {"phone with a device tree (NUL-terminated) and no DMI",
       {{kTreeModel, std::string("Pine64 PinePhone (1.2)\0", 23)}, {kOsRelease, "VERSION_ID=24.04\n"}},
       {"Pine64 PinePhone (1.2)", "Pine64 PinePhone (1.2)", "24.04"}},
      {"device tree under /sys/firmware, single-quoted version",
       {{"/sys/firmware/devicetree/base/model", "Raspberry Pi 4 Model B Rev 1.4"}, {kOsRelease, "VERSION_ID='11'"}},
       {"Raspberry Pi 4 Model B Rev 1.4", "Raspberry Pi 4 Model B Rev 1.4", "11"}},
      {"DMI wins over a device tree; blank DMI vendor falls back",
       {{kVendor, "  \n"}, {kProduct, "Box"}, {kTreeModel, "Board"}, {"/usr/lib/os-release", "VERSION_ID=\"3.19\""}},
       {"Board", "Box", "3.19"}},
      {"rolling release without VERSION_ID: the kernel release",
       {{kVendor, "QEMU"}, {kProduct, "Standard PC"}, {kOsRelease, "NAME=Arch\nVERSION=rolling\n"}},
       {"QEMU", "Standard PC", "6.1.0-test"}},
      {"nothing readable at all", {}, {"unknown", "unknown", "6.1.0-test"}},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, as all cases share the same expectations.
    SCOPED_TRACE(c.name);
    FakeDeviceFactsSource source;
    source.files = c.files;
    const DeviceFacts facts = readDeviceFacts(source);
    EXPECT_EQ(facts.manufacturer, c.expected.manufacturer);
    EXPECT_EQ(facts.model, c.expected.model);
    EXPECT_EQ(facts.version, c.expected.version);
    // Checks the paths that were asked for, not only the result, so a lookup that found nothing
    // would fail here too.
    for (const auto& path : source.asked) {
      EXPECT_EQ(path.find("machine-id"), std::string::npos) << path;
      EXPECT_EQ(path.find("product_uuid"), std::string::npos) << path;
      EXPECT_EQ(path.find("serial"), std::string::npos) << path;
    }
  }

  // With neither a VERSION_ID nor a kernel release, the last fallback is left.
  FakeDeviceFactsSource noVersion;
  noVersion.files = {{kOsRelease, "ID=x\n"}};
  noVersion.release = "";
  EXPECT_EQ(readDeviceFacts(noVersion).version, "unknown");
}

// The paths asked for are absolute, yet the file found is the one below the temporary root. The
// kernel release comes from the running system, so the test can only require that it is not empty.
TEST(DeviceFacts, TheSystemSourceReadsBelowItsRoot) {
  testing::TempDir root("device-root");
  std::filesystem::create_directories(root.path() / "sys/class/dmi/id");
  std::ofstream(root.path() / "sys/class/dmi/id/sys_vendor") << "Framework\n";
  SystemDeviceFactsSource source(root.path());
  EXPECT_EQ(source.readFile("/sys/class/dmi/id/sys_vendor"), "Framework\n");
  EXPECT_EQ(source.readFile("/sys/class/dmi/id/product_name"), std::nullopt);
  EXPECT_FALSE(source.kernelRelease().empty());
}

// Supplies known facts to a rig with just the Device plugin. The facts member is created by its
// initializer before the constructor body runs, so the body can fill it and hand it on.
struct DeviceRig : PluginRig {
  DeviceRig() : PluginRig(PluginsMap{{"Device", "HLVDevice"}}) {
    facts->files = {{kVendor, "Framework"}, {kProduct, "Laptop 13"}, {kOsRelease, "VERSION_ID=\"12\"\n"}};
    // Provided under the interface type, because the plugin asks for the service by
    // DeviceFactsSource and not by the fake's own type.
    services->provide<DeviceFactsSource>(facts);
  }
  Json info() {
    auto answer = call("Device", "getDeviceInfo", Json::array());
    EXPECT_EQ(answer.status, HLVCommandStatus_OK);
    EXPECT_FALSE(answer.keepCallback);
    return answer.message;
  }
  std::shared_ptr<FakeDeviceFactsSource> facts = std::make_shared<FakeDeviceFactsSource>();
};

TEST(Device, AnswersTheRecordInItsKeyOrder) {
  DeviceRig rig;
  const Json record = rig.info();
  std::vector<std::string> keys;
  // Collected in iteration order and compared as a list, so a reordered, added or lost key fails
  // the test.
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"manufacturer", "model", "platform", "version", "uuid", "halvane", "isVirtual"}));
  EXPECT_EQ(record["manufacturer"], "Framework");
  EXPECT_EQ(record["model"], "Laptop 13");
  EXPECT_EQ(record["platform"], "Linux");
  EXPECT_EQ(record["version"], "12");
  EXPECT_EQ(record["halvane"], "7.1.1");
  EXPECT_EQ(record["isVirtual"], false);
  // The fixed 4 is the version digit; [89AB] are the four values the first digit of the fourth
  // group can take once its two top bits are set to 10.
  EXPECT_TRUE(std::regex_match(record["uuid"].get<std::string>(),
                               std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << record["uuid"];
}

TEST(Device, TheUuidIsStoredFlushedAndKeptAcrossRestartsButNotAcrossDataHomes) {
  DeviceRig first;
  const std::string uuid = first.info()["uuid"];
  // The second request must find the stored value instead of making another.
  EXPECT_EQ(first.info()["uuid"], uuid);

  // Flushed at once: the defaults file on disk already holds it.
  const auto file = first.environment.sandbox.userDefaultsFile();
  // Reads the file directly, since a value still held only in memory would not show up here.
  std::ifstream in(file);
  const Json onDisk = Json::parse(in);
  // A missing key yields "", which fails the comparison instead of throwing.
  EXPECT_EQ(onDisk.value(kHLVUUIDKey, ""), uuid);

  // A restart: a new host reading the same defaults file.
  DeviceRig restarted;
  // Replaces the defaults before the first request, so this rig's plugin finds the UUID written by
  // the first one.
  restarted.services->provide<UserDefaults>(std::make_shared<UserDefaults>(file));
  EXPECT_EQ(restarted.info()["uuid"], uuid);

  // A new data home (removed and installed again): a new identifier.
  DeviceRig reinstalled;
  // This rig keeps its own defaults, where no UUID is stored yet.
  EXPECT_NE(reinstalled.info()["uuid"], uuid);
}

TEST(AppUserDefaults, OneObjectPerHostOnTheSandboxFile) {
  PluginRig rig(PluginRig::PluginsMap{});
  auto first = appUserDefaults(rig.environment);
  // Compares the pointers: both callers must share one object, not two with equal contents.
  EXPECT_EQ(appUserDefaults(rig.environment), first);
  EXPECT_EQ(first->file(), rig.environment.sandbox.userDefaultsFile());
  // Two plugins writing their keys through it keep both.
  first->set("a", 1);
  appUserDefaults(rig.environment)->set("b", 2);
  // Asserted, because the checks below are meaningless if the write failed.
  ASSERT_TRUE(first->synchronize());
  // A separate object has to load the values from the file, so it cannot pass on what first holds
  // in memory.
  UserDefaults reread(first->file());
  EXPECT_EQ(reread.integer("a"), 1);
  EXPECT_EQ(reread.integer("b"), 2);
}

}  // namespace
}  // namespace halvane
