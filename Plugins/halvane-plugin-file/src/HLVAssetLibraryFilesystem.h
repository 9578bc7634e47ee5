#pragma once
// "assets-library": read-only access to the photo library. Assets are named
// by assets-library:// URLs or the same path under
// hlvfile://localhost/assets-library. Describing, reading and metadata work;
// everything that would create, change, list or delete is refused.
#include "HLVFileSystem.h"
#include "HLVPhotoLibrary.h"

#include <memory>

namespace halvane {

class HLVAssetLibraryFilesystem final : public HLVFileSystem {
 public:
  // Without a library every read and metadata request fails as a refused
  // library access.
  HLVAssetLibraryFilesystem(std::string name, std::shared_ptr<HLVPhotoLibrary> library);

  // The assets-library URL of a file-system URL.
  static std::string assetLibraryURLForLocalURL(const HLVFilesystemURL& url);

  HLVPluginResult entryForLocalURI(const HLVFilesystemURL& url) override;
  HLVPluginResult getFileForURL(const HLVFilesystemURL& directory, const std::string& requestedPath,
                                const Json& options) override;
  HLVPluginResult getParentForURL(const HLVFilesystemURL& url) override;
  HLVPluginResult setMetadataForURL(const HLVFilesystemURL& url, const Json& metadata) override;
  HLVPluginResult removeFileAtURL(const HLVFilesystemURL& url) override;
  HLVPluginResult recursiveRemoveFileAtURL(const HLVFilesystemURL& url) override;
  HLVPluginResult readEntriesAtURL(const HLVFilesystemURL& url) override;
  HLVPluginResult truncateFileAtURL(const HLVFilesystemURL& url, std::uint64_t position) override;
  HLVPluginResult writeToFileAtURL(const HLVFilesystemURL& url, std::string_view data, bool append) override;
  void copyFileToURL(const HLVFilesystemURL& destination, const std::string& newName, HLVFileSystem& sourceFileSystem,
                     const HLVFilesystemURL& source, bool copy, const ResultCallback& callback) override;
  void readFileAtURL(const HLVFilesystemURL& url, std::int64_t start, std::int64_t end,
                     const ReadCallback& callback) override;
  void getFileMetadataForURL(const HLVFilesystemURL& url, const ResultCallback& callback) override;
  std::optional<Json> makeEntryForLocalURL(const HLVFilesystemURL& url) override;
  Json makeEntryForPath(const std::string& fullPath, bool isDirectory) override;
  std::optional<std::filesystem::path> filesystemPathForURL(const HLVFilesystemURL& url) override;
  bool offersFilesystemPaths() const override { return true; }

 private:
  std::shared_ptr<HLVPhotoLibrary> library_;
};

}  // namespace halvane
