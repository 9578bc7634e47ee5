#pragma once
// A file system over one local directory (its root). Every native path it
// touches is the root joined with a full path whose ".." components have
// been resolved first, so nothing outside the root is read, written or
// removed through it. With a confinement set, every action also stays
// inside the app's own folders once links are followed: a path outside
// them answers SECURITY_ERR, a change inside a read-only one (the bundle)
// NO_MODIFICATION_ALLOWED_ERR.
#include "HLVFileSystem.h"
#include "Platform/PathConfinement.h"

#include <cstdint>
#include <memory>

namespace halvane {

class HLVLocalFilesystem final : public HLVFileSystem {
 public:
  // The most one read hands to a page (its answer is held in memory several
  // times over on the way); larger reads answer NOT_READABLE_ERR.
  static constexpr std::uint64_t kMaxReadBytes = std::uint64_t{512} << 20;

  // `root` without a trailing "/" (except "/" itself).
  HLVLocalFilesystem(std::string name, std::filesystem::path root);

  const std::string& fsRoot() const { return fsRoot_; }
  void setConfinement(std::shared_ptr<const PathConfinement> confinement) { confinement_ = std::move(confinement); }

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
  std::optional<HLVFilesystemURL> URLforFilesystemPath(const std::filesystem::path& path) override;
  bool offersFilesystemPaths() const override { return true; }

  // The native path of a full path: query stripped, ".." resolved inside
  // the root, joined to the root, no trailing "/".
  std::string filesystemPathForFullPath(const std::string& fullPath) const;
  // The full path of a native path under the root (a whole-component
  // prefix match), or none.
  std::optional<std::string> fullPathForFileSystemPath(const std::string& path) const;
  std::optional<HLVFilesystemURL> URLforFullPath(const std::optional<std::string>& fullPath) const;

  // The MIME type of an existing file ("application/octet-stream" when the
  // extension is unknown), or none when nothing exists at the path.
  static std::optional<std::string> mimeTypeForFileAtPath(const std::string& path);

  // Whether a directory may be copied or moved to the destination path
  // (refused into itself or below it).
  static bool canCopyMoveSrc(const std::string& source, const std::string& destination);

 private:
  bool isRootPath(const std::string& nativePath) const;
  HLVPluginResult removeAt(const std::string& nativePath, bool recursive);

  // 0 when the path may be read (or changed), else the error code.
  int readRefusal(const std::string& nativePath) const;
  int writeRefusal(const std::string& nativePath) const;
  // For removing or moving an entry itself: judged by its folder, so a
  // link may be removed whatever it points to.
  int entryWriteRefusal(const std::string& nativePath) const;

  std::string fsRoot_;
  std::shared_ptr<const PathConfinement> confinement_;
};

}  // namespace halvane
