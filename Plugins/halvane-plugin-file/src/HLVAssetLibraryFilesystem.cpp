/*
 * Presents photo library assets as file system entries, for reading only. Describing an entry is
 * pure string work on the URL and asks the library nothing, so an entry can name an asset that
 * does not exist. Reads and metadata first turn the URL into its assets-library form, then look
 * the asset up through the shared library_ pointer, which may be null. The mutating and listing
 * operations answer at once with a fixed error and touch no state. Results go either into the
 * return value or into the callback, which runs before the method returns.
 */
#include "HLVAssetLibraryFilesystem.h"

#include "HLVURL.h"
#include "Platform/Logger.h"

namespace halvane {

namespace {
constexpr const char* kNoLibrary = "The photo library is not available.";
// Counted without the slash that follows, so the rest of the URL keeps its leading slash.
constexpr std::size_t kHlvfileAssetsPrefixLength = 34;  // "hlvfile://localhost/assets-library"
}  // namespace

HLVAssetLibraryFilesystem::HLVAssetLibraryFilesystem(std::string name, std::shared_ptr<HLVPhotoLibrary> library)
    : library_(std::move(library)) {
  setName(std::move(name));
}

std::string HLVAssetLibraryFilesystem::assetLibraryURLForLocalURL(const HLVFilesystemURL& url) {
  const std::string text = url.url.value_or("");
  if (url.scheme == kHLVFilesystemURLPrefix) {
    return "assets-library:/" + (text.size() > kHlvfileAssetsPrefixLength ? text.substr(kHlvfileAssetsPrefixLength) : "");
  }
  return text;
}

Json HLVAssetLibraryFilesystem::makeEntryForPath(const std::string& fullPath, bool isDirectory) {
  Json entry = Json::object();
  const std::string name = hlvLastPathComponent(fullPath);
  std::string path = fullPath;
  // Directory paths end in a slash, so "/asset" becomes "/asset/"; the name was taken from the
  // path before this.
  if (isDirectory && (path.empty() || path.back() != '/')) path += '/';
  entry["isFile"] = !isDirectory;
  entry["isDirectory"] = isDirectory;
  entry["fullPath"] = path;
  entry["name"] = name;
  entry["filesystemName"] = this->name();
  const std::string nativeURL = "assets-library:/" + path;
  // A path that does not form a parseable URL leaves the entry without a nativeURL key.
  if (parseURL(nativeURL)) entry["nativeURL"] = transformURL(nativeURL);
  return entry;
}

std::optional<Json> HLVAssetLibraryFilesystem::makeEntryForLocalURL(const HLVFilesystemURL& url) {
  return makeEntryForPath(url.fullPath.value_or(""), false);
}

HLVPluginResult HLVAssetLibraryFilesystem::entryForLocalURI(const HLVFilesystemURL& url) {
  // The dereference relies on makeEntryForLocalURL returning a value for every URL, which it does
  // here.
  return HLVPluginResult::resultWithStatusMessageAsDictionary(HLVCommandStatus_OK, *makeEntryForLocalURL(url));
}

HLVPluginResult HLVAssetLibraryFilesystem::getFileForURL(const HLVFilesystemURL&, const std::string&, const Json&) {
  return HLVPluginResult::resultWithStatusMessageAsString(HLVCommandStatus_MALFORMED_URL_EXCEPTION,
                                                          "getFile not supported for assets-library URLs.");
}

HLVPluginResult HLVAssetLibraryFilesystem::getParentForURL(const HLVFilesystemURL&) {
  return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, NOT_READABLE_ERR);
}

HLVPluginResult HLVAssetLibraryFilesystem::setMetadataForURL(const HLVFilesystemURL&, const Json&) {
  return HLVPluginResult::resultWithStatus(HLVCommandStatus_ERROR);
}

HLVPluginResult HLVAssetLibraryFilesystem::removeFileAtURL(const HLVFilesystemURL&) {
  return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, INVALID_MODIFICATION_ERR);
}

HLVPluginResult HLVAssetLibraryFilesystem::recursiveRemoveFileAtURL(const HLVFilesystemURL&) {
  return HLVPluginResult::resultWithStatusMessageAsString(HLVCommandStatus_MALFORMED_URL_EXCEPTION,
                                                          "removeRecursively not supported for assets-library URLs.");
}

HLVPluginResult HLVAssetLibraryFilesystem::readEntriesAtURL(const HLVFilesystemURL&) {
  return HLVPluginResult::resultWithStatusMessageAsString(HLVCommandStatus_MALFORMED_URL_EXCEPTION,
                                                          "readEntries not supported for assets-library URLs.");
}

HLVPluginResult HLVAssetLibraryFilesystem::truncateFileAtURL(const HLVFilesystemURL&, std::uint64_t) {
  return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, NO_MODIFICATION_ALLOWED_ERR);
}

HLVPluginResult HLVAssetLibraryFilesystem::writeToFileAtURL(const HLVFilesystemURL&, std::string_view, bool) {
  return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, NO_MODIFICATION_ALLOWED_ERR);
}

void HLVAssetLibraryFilesystem::copyFileToURL(const HLVFilesystemURL&, const std::string&, HLVFileSystem&,
                                              const HLVFilesystemURL&, bool, const ResultCallback& callback) {
  callback(hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, INVALID_MODIFICATION_ERR));
}

std::optional<std::filesystem::path> HLVAssetLibraryFilesystem::filesystemPathForURL(const HLVFilesystemURL& url) {
  // This is the path part of the asset URL, not a place on disk; one trailing slash is dropped,
  // and a URL without a path gives an empty path rather than nullopt.
  std::string path = url.scheme == kHLVAssetsLibraryScheme ? url.path : url.fullPath.value_or("");
  if (!path.empty() && path.back() == '/') path.pop_back();
  return std::filesystem::path(path);
}

void HLVAssetLibraryFilesystem::readFileAtURL(const HLVFilesystemURL& url, std::int64_t start, std::int64_t end,
                                              const ReadCallback& callback) {
  const std::string assetURL = assetLibraryURLForLocalURL(url);
  if (!library_) {
    logf("Error: {}", kNoLibrary);
    callback(std::nullopt, std::nullopt, SECURITY_ERR);
    return;
  }
  auto info = library_->assetInfo(assetURL);
  std::optional<std::uint64_t> length;
  // With start 100 and end 300 the length is 200. An end at or before start leaves the length
  // unset. Subtracting as unsigned avoids signed overflow when the two are far apart.
  if (start < end) length = static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(start);
  // The asset is read only after its info was found. Otherwise the lookup's error, if there was
  // one, is carried over, so the checks below handle both steps: an error becomes SECURITY_ERR,
  // and neither error nor value becomes NOT_FOUND_ERR.
  auto bytes = info.value ? library_->readAsset(assetURL, start > 0 ? static_cast<std::uint64_t>(start) : 0, length)
                          : HLVPhotoLibraryAnswer<std::string>{std::nullopt, info.error};
  if (bytes.error) {
    logf("Error: {}", *bytes.error);
    callback(std::nullopt, std::nullopt, SECURITY_ERR);
    return;
  }
  if (!bytes.value) {
    callback(std::nullopt, std::nullopt, NOT_FOUND_ERR);
    return;
  }
  // Bytes exist only if info.value was set, so reading fileName from it is valid here.
  callback(std::move(bytes.value), hlvMimeTypeFromPath(info.value->fileName), 0);
}

void HLVAssetLibraryFilesystem::getFileMetadataForURL(const HLVFilesystemURL& url, const ResultCallback& callback) {
  if (!library_) {
    callback(HLVPluginResult::resultWithStatusMessageAsString(HLVCommandStatus_IO_EXCEPTION, kNoLibrary));
    return;
  }
  auto info = library_->assetInfo(assetLibraryURLForLocalURL(url));
  // The error is tested before the missing value, so a failed lookup is reported with its own text
  // and not as an asset that was not found.
  if (info.error) {
    callback(HLVPluginResult::resultWithStatusMessageAsString(HLVCommandStatus_IO_EXCEPTION, *info.error));
    return;
  }
  if (!info.value) {
    callback(hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, NOT_FOUND_ERR));
    return;
  }
  Json metadata = Json::object();
  metadata["size"] = info.value->size;
  // The path echoes the request, while name, size, type and date come from the library.
  metadata["fullPath"] = url.fullPath.value_or("");
  metadata["name"] = info.value->fileName;
  metadata["type"] = hlvMimeTypeFromPath(info.value->fileName).value_or("application/octet-stream");
  metadata["lastModifiedDate"] = info.value->modifiedMs;
  callback(HLVPluginResult::resultWithStatusMessageAsDictionary(HLVCommandStatus_OK, std::move(metadata)));
}

}  // namespace halvane
