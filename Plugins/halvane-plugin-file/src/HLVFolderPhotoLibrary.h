#pragma once
// A photo library kept as a folder of files (on Linux the user's Pictures
// folder). Each file is one asset; its asset URL is stable:
//   assets-library://asset/asset.<EXT>?id=<path inside the folder, escaped>&ext=<EXT>
// with EXT the file's extension in upper case. An asset URL never reaches a
// file outside the folder.
#include "HLVPhotoLibrary.h"

#include <filesystem>

namespace halvane {

class HLVFolderPhotoLibrary final : public HLVPhotoLibrary {
 public:
  explicit HLVFolderPhotoLibrary(std::filesystem::path folder);

  const std::filesystem::path& folder() const { return folder_; }
  // The asset URL of a file inside the folder, or none.
  std::optional<std::string> assetURLForFile(const std::filesystem::path& file) const;
  // The file an asset URL names (whether or not it exists), or none when the
  // URL is not an asset URL of this library.
  std::optional<std::filesystem::path> fileForAssetURL(const std::string& assetURL) const;

  HLVPhotoLibraryAnswer<HLVPhotoAssetInfo> assetInfo(const std::string& assetURL) override;
  HLVPhotoLibraryAnswer<std::string> readAsset(const std::string& assetURL, std::uint64_t offset,
                                               std::optional<std::uint64_t> length) override;

 private:
  // An error text when the folder cannot be read.
  std::optional<std::string> folderError() const;
  std::filesystem::path folder_;
};

}  // namespace halvane
