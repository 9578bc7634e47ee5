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
  // A folder that does not exist yet is an empty library, not a refusal.
  std::optional<std::string> accessError() override;
  // A new file "<stem><n>.<extension>" in the folder (created when missing),
  // written completely before it appears under its name.
  HLVPhotoLibraryAnswer<std::string> addPicture(const std::string& bytes, const std::string& extension) override;
  std::optional<std::filesystem::path> browseFolder() const override { return folder_; }

 private:
  // An error text when the folder cannot be read.
  std::optional<std::string> folderError() const;
  std::filesystem::path folder_;
};

}  // namespace halvane
