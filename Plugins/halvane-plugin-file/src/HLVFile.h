#pragma once
// "File": the file service. A registry of named file systems (temporary,
// persistent, assets-library and the extra roots), the page's file actions,
// and operations other plugins call directly (the transfer and HTTP plugins
// find the service with getCommandInstance("File")).
#include "HLVFileSystem.h"
#include "HLVHostEnvironment.h"
#include "HLVInvokedUrlCommand.h"
#include "HLVPhotoLibrary.h"
#include "HLVPlugin.h"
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

class HLVFile : public HLVPlugin, public HLVHostEnvironmentUser {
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
  void requestFileSystem(const HLVInvokedUrlCommand& command);
  void requestAllFileSystems(const HLVInvokedUrlCommand& command);
  void requestAllPaths(const HLVInvokedUrlCommand& command);
  void resolveLocalFileSystemURI(const HLVInvokedUrlCommand& command);
  void _getLocalFilesystemPath(const HLVInvokedUrlCommand& command);
  void getFile(const HLVInvokedUrlCommand& command);
  void getDirectory(const HLVInvokedUrlCommand& command);
  void getParent(const HLVInvokedUrlCommand& command);
  void getFileMetadata(const HLVInvokedUrlCommand& command);
  void setMetadata(const HLVInvokedUrlCommand& command);
  void remove(const HLVInvokedUrlCommand& command);
  void removeRecursively(const HLVInvokedUrlCommand& command);
  void moveTo(const HLVInvokedUrlCommand& command);
  void copyTo(const HLVInvokedUrlCommand& command);
  void readEntries(const HLVInvokedUrlCommand& command);
  void readAsText(const HLVInvokedUrlCommand& command);
  void readAsDataURL(const HLVInvokedUrlCommand& command);
  void readAsArrayBuffer(const HLVInvokedUrlCommand& command);
  void readAsBinaryString(const HLVInvokedUrlCommand& command);
  void write(const HLVInvokedUrlCommand& command);
  void truncate(const HLVInvokedUrlCommand& command);
  void testFileExists(const HLVInvokedUrlCommand& command);
  void testDirectoryExists(const HLVInvokedUrlCommand& command);
  void getFreeDiskSpace(const HLVInvokedUrlCommand& command);

  // --- Operations for other plugins (any thread once initialised) ------------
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
  std::optional<Resolved> resolveArgument(const HLVInvokedUrlCommand& command, std::size_t index);
  void send(const HLVInvokedUrlCommand& command, const HLVPluginResult& result);
  // Runs the work in the background; its result is sent unless the
  // service is gone by then.
  void inBackground(const HLVInvokedUrlCommand& command, std::function<HLVPluginResult()> work);
  enum class ReadForm { Text, DataURL, ArrayBuffer, BinaryString };
  void readAs(const HLVInvokedUrlCommand& command, ReadForm form, std::size_t startIndex);
  void transfer(const HLVInvokedUrlCommand& command, bool copy);
  Json rootRecords() const;

  std::vector<std::shared_ptr<HLVFileSystem>> fileSystems_;
  std::string rootDocsPath_;
  std::string appLibraryPath_;
  std::string appTempPath_;
  std::optional<SandboxPaths> sandbox_;
  std::filesystem::path bundlePath_;
  // The folders the local file systems may reach; set with the sandbox.
  std::shared_ptr<const PathConfinement> confinement_;
  MainDispatcher* mainDispatcher_ = nullptr;
  std::shared_ptr<HLVPhotoLibrary> photoLibrary_;
};

}  // namespace halvane
