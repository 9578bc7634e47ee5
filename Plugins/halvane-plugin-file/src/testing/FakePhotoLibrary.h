#pragma once
// A photo library held in memory, for tests of the file service and of the
// packages that read or add pictures. `refused` makes every request fail as
// a library whose access the user refused.
#include "HLVPhotoLibrary.h"

#include <map>
#include <string>

namespace halvane::testing {

class FakePhotoLibrary final : public HLVPhotoLibrary {
 public:
  struct Asset {
    std::string fileName;
    std::string bytes;
    double modifiedMs = 0;
  };
  std::map<std::string, Asset> assets;  // by asset URL
  bool refused = false;

  HLVPhotoLibraryAnswer<HLVPhotoAssetInfo> assetInfo(const std::string& url) override {
    if (refused) return {std::nullopt, "access to the photo library was refused"};
    auto it = assets.find(url);
    if (it == assets.end()) return {};
    return {HLVPhotoAssetInfo{it->second.fileName, it->second.bytes.size(), it->second.modifiedMs}, std::nullopt};
  }
  HLVPhotoLibraryAnswer<std::string> readAsset(const std::string& url, std::uint64_t offset,
                                               std::optional<std::uint64_t> length) override {
    if (refused) return {std::nullopt, "access to the photo library was refused"};
    auto it = assets.find(url);
    if (it == assets.end()) return {};
    const std::string& bytes = it->second.bytes;
    if (offset >= bytes.size()) return {std::string(), std::nullopt};
    return {bytes.substr(offset, length.value_or(std::string::npos)), std::nullopt};
  }
  std::optional<std::string> accessError() override {
    if (refused) return "access to the photo library was refused";
    return std::nullopt;
  }
  HLVPhotoLibraryAnswer<std::string> addPicture(const std::string& bytes, const std::string& extension) override {
    if (refused) return {std::nullopt, "access to the photo library was refused"};
    const std::string name = "added" + std::to_string(assets.size() + 1) + "." + extension;
    const std::string url = "assets-library://asset/" + name;
    assets[url] = Asset{name, bytes, 0};
    return {url, std::nullopt};
  }
};

}  // namespace halvane::testing
