#pragma once
// "File": the file service. A registry of named file systems (temporary,
// persistent, assets-library and the extra roots), the page's file actions,
// and the app's FileSystems, through which the plugins that take a file
// (HTTP, transfer, opener, mail) resolve what a page hands them.
#include "HLVFileSystem.h"
#include "HLVHostEnvironment.h"
#include "HLVCall.h"
#include "HLVPhotoLibrary.h"
#include "HLVPlugin.h"
#include "Platform/FileSystems.h"
#include "Platform/PathConfinement.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvane {

// The service cannot start: the configuration asks for something invalid.
class HLVFileConfigurationError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class HLVFile : public HLVPlugin, public HLVHostEnvironmentUser, public FileSystems {
 public:
  void setHostEnvironment(const HLVHostEnvironment& environment) override;
  // Throws HLVFileConfigurationError for an unknown persistent location.
  void pluginInitialize() override;

  // The file service that initialised last, or none.
  static std::shared_ptr<HLVFile> filePlugin();

  // The photo library of the "assets-library" file system is the host's
  // HLVPhotoLibrary service. Without one the file system is still listed;
  // a read of it answers SECURITY_ERR (2) and its metadata IO_EXCEPTION,
  // both saying there is no photo library.

  // --- Actions --------------------------------------------------------------
  void requestFileSystem(HLVCall call);
  void requestAllFileSystems(HLVCall call);
  void requestAllPaths(HLVCall call);
  void resolveLocalFileSystemURI(HLVCall call);
  void _getLocalFilesystemPath(HLVCall call);
  void getFile(HLVCall call);
  void getDirectory(HLVCall call);
  void getParent(HLVCall call);
  void getFileMetadata(HLVCall call);
  void setMetadata(HLVCall call);
  void remove(HLVCall call);
  void removeRecursively(HLVCall call);
  void moveTo(HLVCall call);
  void copyTo(HLVCall call);
  void readEntries(HLVCall call);
  void readAsText(HLVCall call);
  void readAsDataURL(HLVCall call);
  void readAsArrayBuffer(HLVCall call);
  void readAsBinaryString(HLVCall call);
  void write(HLVCall call);
  void truncate(HLVCall call);
  void testFileExists(HLVCall call);
  void testDirectoryExists(HLVCall call);
  void getFreeDiskSpace(HLVCall call);

  // --- FileSystems (any thread once initialised) -------------------------------
  std::optional<std::filesystem::path> localPath(std::string_view reference, Access access) const override;
  std::optional<std::string> listedURL(const std::filesystem::path& path) const override;
  std::optional<Json> entryFor(std::string_view reference) const override;

  // --- Operations of the file family (any thread once initialised) ------------
  std::optional<HLVFilesystemURL> fileSystemURLforArg(const std::string& text) const;
  std::optional<HLVFilesystemURL> fileSystemURLforLocalPath(const std::string& path) const;
  std::shared_ptr<HLVFileSystem> filesystemForURL(const HLVFilesystemURL& url) const;
  std::shared_ptr<HLVFileSystem> fileSystemByName(const std::string& name) const;
  std::optional<std::filesystem::path> filesystemPathForURL(const HLVFilesystemURL& url) const;
  std::optional<Json> makeEntryForURL(const std::string& url) const;
  std::optional<Json> makeEntryForLocalURL(const HLVFilesystemURL& url) const;
  std::optional<Json> makeEntryForPath(const std::string& fullPath, const std::string& fileSystemName,
                                       bool isDirectory) const;
  std::optional<Json> getDirectoryEntry(const std::string& nativePath, bool isDirectory) const;
  // Whether a local path, once links and ".." are resolved, lies in the
  // app's own folders (the sandbox; for reading, the bundle too). Other
  // plugins ask before they read or write a file a page named. False
  // before the sandbox is known.
  bool mayReadLocalPath(const std::filesystem::path& path) const;
  bool mayWriteLocalPath(const std::filesystem::path& path) const;
  static std::optional<std::string> getMimeTypeFromPath(const std::optional<std::string>& path);
  // Only during start-up (the registry is read without a lock afterwards).
  void registerFilesystem(std::shared_ptr<HLVFileSystem> fileSystem);

  const std::vector<std::shared_ptr<HLVFileSystem>>& fileSystems() const { return fileSystems_; }
  const std::string& rootDocsPath() const { return rootDocsPath_; }
  const std::string& appLibraryPath() const { return appLibraryPath_; }
  const std::string& appTempPath() const { return appTempPath_; }
  MainDispatcher* mainDispatcher() const { return mainDispatcher_; }

 private:
  struct Resolved {
    HLVFilesystemURL url;
    std::shared_ptr<HLVFileSystem> fileSystem;
  };
  // The URL argument and its file system; none (after answering ERROR
  // with 5) when it is not a string or names no registered file system.
  // The file system URL of a text argument; none after answering ENCODING_ERR.
  std::optional<Resolved> resolveArgument(HLVCall& call, std::size_t index);
  // Runs the work in the background; its result is sent unless the
  // service is gone by then.
  void inBackground(HLVCall call, std::function<HLVPluginResult()> work);
  enum class ReadForm { Text, DataURL, ArrayBuffer, BinaryString };
  void readAs(HLVCall call, ReadForm form, std::size_t startIndex);
  void getEntry(HLVCall& call, const Json& options);
  void transfer(HLVCall call, bool copy);
  Json rootRecords() const;

  std::vector<std::shared_ptr<HLVFileSystem>> fileSystems_;
  std::string rootDocsPath_;
  std::string appLibraryPath_;
  std::string appTempPath_;
  std::optional<SandboxPaths> sandbox_;
  std::filesystem::path bundlePath_;
  // The app scheme ("app") and its web folder, for the scheme's URLs; the
  // engine sets the scheme before the plugins start.
  std::optional<std::string> appScheme_;
  std::filesystem::path wwwFolder_;
  // The folders the local file systems may reach; set with the sandbox.
  std::shared_ptr<const PathConfinement> confinement_;
  MainDispatcher* mainDispatcher_ = nullptr;
  std::shared_ptr<HLVPhotoLibrary> photoLibrary_;
};

}  // namespace halvane
