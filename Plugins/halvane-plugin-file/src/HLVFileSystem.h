#pragma once
// The interface every file system of the file service implements, the file
// error codes, and the helpers the file systems share.
#include "HLVCommandDelegate.h"
#include "HLVFilesystemURL.h"
#include "HLVPluginResult.h"
#include "Platform/Json.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvane {

// File error codes (the W3C file-system numbering).
enum HLVFileError : int {
  NOT_FOUND_ERR = 1,
  SECURITY_ERR = 2,
  ABORT_ERR = 3,
  NOT_READABLE_ERR = 4,
  ENCODING_ERR = 5,
  NO_MODIFICATION_ALLOWED_ERR = 6,
  INVALID_STATE_ERR = 7,
  SYNTAX_ERR = 8,
  INVALID_MODIFICATION_ERR = 9,
  QUOTA_EXCEEDED_ERR = 10,
  TYPE_MISMATCH_ERR = 11,
  PATH_EXISTS_ERR = 12,
};

// A failure answer: the status with the code as an integer message.
inline HLVPluginResult hlvFileErrorResult(HLVCommandStatus status, int code) {
  return HLVPluginResult::resultWithStatusMessageAsInt(status, code);
}

class HLVFileSystem {
 public:
  using ResultCallback = std::function<void(HLVPluginResult)>;
  // (bytes or none, MIME type or none, file error code; 0 = success)
  using ReadCallback =
      std::function<void(std::optional<std::string> bytes, std::optional<std::string> mimeType, int error)>;
  using UrlTransformer = HLVCommandDelegate::UrlTransformer;

  virtual ~HLVFileSystem() = default;

  virtual HLVPluginResult entryForLocalURI(const HLVFilesystemURL& url) = 0;
  virtual HLVPluginResult getFileForURL(const HLVFilesystemURL& directory, const std::string& requestedPath,
                                        const Json& options) = 0;
  virtual HLVPluginResult getParentForURL(const HLVFilesystemURL& url) = 0;
  virtual HLVPluginResult setMetadataForURL(const HLVFilesystemURL& url, const Json& metadata) = 0;
  virtual HLVPluginResult removeFileAtURL(const HLVFilesystemURL& url) = 0;
  virtual HLVPluginResult recursiveRemoveFileAtURL(const HLVFilesystemURL& url) = 0;
  virtual HLVPluginResult readEntriesAtURL(const HLVFilesystemURL& url) = 0;
  virtual HLVPluginResult truncateFileAtURL(const HLVFilesystemURL& url, std::uint64_t position) = 0;
  virtual HLVPluginResult writeToFileAtURL(const HLVFilesystemURL& url, std::string_view data, bool append) = 0;
  // `copy` false moves. Calls back exactly once, before returning (the
  // work is blocking: callers run it on the background pool).
  virtual void copyFileToURL(const HLVFilesystemURL& destination, const std::string& newName,
                             HLVFileSystem& sourceFileSystem, const HLVFilesystemURL& source, bool copy,
                             const ResultCallback& callback) = 0;
  // end < 0 reads to the end. Calls back exactly once, before returning.
  virtual void readFileAtURL(const HLVFilesystemURL& url, std::int64_t start, std::int64_t end,
                             const ReadCallback& callback) = 0;
  virtual void getFileMetadataForURL(const HLVFilesystemURL& url, const ResultCallback& callback) = 0;
  virtual std::optional<Json> makeEntryForLocalURL(const HLVFilesystemURL& url) = 0;
  virtual Json makeEntryForPath(const std::string& fullPath, bool isDirectory) = 0;

  // Optional: the native path of a URL, and the URL of a native path.
  virtual std::optional<std::filesystem::path> filesystemPathForURL(const HLVFilesystemURL&) { return std::nullopt; }
  virtual std::optional<HLVFilesystemURL> URLforFilesystemPath(const std::filesystem::path&) { return std::nullopt; }
  virtual bool offersFilesystemPaths() const { return false; }

  // Set once, when the file system is registered; read from any thread after.
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  const UrlTransformer& urlTransformer() const { return urlTransformer_; }
  void setUrlTransformer(UrlTransformer transformer) { urlTransformer_ = std::move(transformer); }

 protected:
  std::string transformURL(const std::string& url) const { return urlTransformer_ ? urlTransformer_(url) : url; }

 private:
  std::string name_;
  UrlTransformer urlTransformer_;
};

// The MIME type of a path's extension: the type registry, then the fixed
// fallbacks for audio/mp4 (m4a), audio/wav and text/css. None otherwise.
std::optional<std::string> hlvMimeTypeFromPath(const std::optional<std::string>& path);

// The last path component: of "/" it is "/", of "" it is "".
std::string hlvLastPathComponent(const std::string& path);

// The path up to, not including, the first "?".
std::string hlvStripQueryParameters(const std::string& path);

// ".." components removed together with the component before them (alone
// when first); a leading "/" is kept.
std::string hlvNormalizePath(const std::string& path);

// Backup exclusion, kept as the extended attribute "user.xdg.robots.backup"
// ("false" when excluded; no attribute otherwise). False on failure.
bool hlvSetExcludedFromBackup(const std::filesystem::path& path, bool excluded, std::string* error = nullptr);
std::optional<bool> hlvIsExcludedFromBackup(const std::filesystem::path& path);

// Free bytes for an unprivileged user on the file system holding the path.
std::optional<std::uint64_t> hlvFreeDiskSpace(const std::filesystem::path& path);

}  // namespace halvane
