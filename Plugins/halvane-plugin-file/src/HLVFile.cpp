/*
 * Serves the page's file actions by routing them to a list of named file systems.
 * setHostEnvironment supplies the folders, then pluginInitialize builds the path confinement and
 * fills fileSystems_, whose order is also the numbering used by requestFileSystem. An action
 * typically turns its URL argument into a file system URL, finds the file system by name and
 * forwards the operation, answering the call once. Reads, writes, moves and copies run in the
 * background with their own copies of what they need; the other actions answer directly. Native
 * paths are checked against confinement_ before they are handed out or probed.
 */
#include "HLVFile.h"

#include "HLVAppURLMapping.h"
#include "HLVAssetLibraryFilesystem.h"
#include "HLVBridgeHost.h"
#include "HLVCommandDelegate.h"
#include "HLVLocalFilesystem.h"
#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"
#include "HLVURL.h"
#include "Platform/Base64.h"
#include "Platform/Logger.h"
#include "Platform/Text.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace fs = std::filesystem;

namespace halvane {

// Ties action names to members; renaming a method leaves the action name as it is only if the
// string here is kept.
HLV_REGISTER_PLUGIN(HLVFile, {{"requestFileSystem", &HLVFile::requestFileSystem},
                              {"requestAllFileSystems", &HLVFile::requestAllFileSystems},
                              {"requestAllPaths", &HLVFile::requestAllPaths},
                              {"resolveLocalFileSystemURI", &HLVFile::resolveLocalFileSystemURI},
                              {"_getLocalFilesystemPath", &HLVFile::_getLocalFilesystemPath},
                              {"getFile", &HLVFile::getFile},
                              {"getDirectory", &HLVFile::getDirectory},
                              {"getParent", &HLVFile::getParent},
                              {"getFileMetadata", &HLVFile::getFileMetadata},
                              {"setMetadata", &HLVFile::setMetadata},
                              {"remove", &HLVFile::remove},
                              {"removeRecursively", &HLVFile::removeRecursively},
                              {"moveTo", &HLVFile::moveTo},
                              {"copyTo", &HLVFile::copyTo},
                              {"readEntries", &HLVFile::readEntries},
                              {"readAsText", &HLVFile::readAsText},
                              {"readAsDataURL", &HLVFile::readAsDataURL},
                              {"readAsArrayBuffer", &HLVFile::readAsArrayBuffer},
                              {"readAsBinaryString", &HLVFile::readAsBinaryString},
                              {"write", &HLVFile::write},
                              {"truncate", &HLVFile::truncate},
                              {"testFileExists", &HLVFile::testFileExists},
                              {"testDirectoryExists", &HLVFile::testDirectoryExists},
                              {"getFreeDiskSpace", &HLVFile::getFreeDiskSpace}});

namespace {

std::mutex gFilePluginMutex;
// Held weakly so that this global does not keep the plugin alive. It is empty until
// pluginInitialize runs and expires with the plugin, so callers of filePlugin must expect null.
std::weak_ptr<HLVFile> gFilePlugin;

constexpr const char* kConfigurationError =
    "File plugin configuration error: Please set iosPersistentFileLocation in config.xml to one of \"library\" (for "
    "new applications) or \"compatibility\" (for compatibility with previous versions)";
constexpr const char* kDefaultExtraFileSystems = "library,library-nosync,documents,documents-nosync,cache,bundle,root";

// Reads a number leniently: fractions are cut off (3.9 gives 3), booleans become 1 or 0, and other
// types, including a numeric string such as "5", give 0.
std::int64_t intArgument(const HLVInvokedUrlCommand& command, std::size_t index) {
  const Json value = command.argumentAtIndex(index);
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) return static_cast<std::int64_t>(value.get<std::uint64_t>());
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // NaN is the one value not equal to itself. It has to be caught here because clamp would let
    // it through and converting it to an integer is undefined.
    if (!(number == number)) return 0;
    // Converting a double outside the int64 range is undefined, so it is clamped first; the bounds
    // lie just inside the limit of about 9.22e18. An argument of 1e30 becomes 9200000000000000000.
    return static_cast<std::int64_t>(std::clamp(number, -9.2e18, 9.2e18));
  }
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  return 0;
}

std::string directoryURL(const fs::path& path) {
  std::string url = fileURLFromPath(path);
  if (url.back() != '/') url += '/';
  return url;
}

// Gives paths one comparable form: links in the existing part are resolved, dots are folded and
// trailing slashes removed, except for "/" itself. If the disk cannot be consulted, the path is
// only normalised as text. Roots and incoming file URLs both pass through here, so they can be
// matched against each other.
std::string standardised(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  std::string text = (ec ? path.lexically_normal() : canonical).string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Bytes 0..127 map to themselves; a byte above maps to the character of the
// same number.
std::string binaryString(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // Writes the two-byte UTF-8 form: byte 0xE9 becomes 0xC3 0xA9. The result is thus valid
      // UTF-8 whatever the input bytes were.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::shared_ptr<HLVFile> HLVFile::filePlugin() {
  std::lock_guard lock(gFilePluginMutex);
  return gFilePlugin.lock();
}

// Must run before pluginInitialize, which reads the sandbox, bundle path and photo library stored
// here. The dispatcher is kept as a plain pointer, so it has to outlive its use by the plugin.
void HLVFile::setHostEnvironment(const HLVHostEnvironment& environment) {
  sandbox_ = environment.sandbox;
  if (environment.bundle) bundlePath_ = environment.bundle->bundlePath();
  mainDispatcher_ = &environment.mainDispatcher;
  photoLibrary_ = environment.service<HLVPhotoLibrary>();
}

// Publishes the plugin, then registers its file systems in an order that matters. With both
// folders available, temporary is number 0, persistent 1 and assets-library 2, and the extra roots
// follow. An unknown persistent location ends the set-up with an exception.
void HLVFile::pluginInitialize() {
  {
    std::lock_guard lock(gFilePluginMutex);
    gFilePlugin = std::static_pointer_cast<HLVFile>(shared_from_this());
  }
  if (auto host = viewController()) {
    appScheme_ = host->contentScheme();
    if (!bundlePath_.empty()) wwwFolder_ = bundlePath_ / host->wwwFolderName();
  }
  // Emptying the list first keeps a repeated initialisation from registering file systems twice.
  fileSystems_.clear();
  fileSystems_.reserve(3);
  if (!sandbox_) {
    logLine("File: no sandbox folders were given; only the photo library is available.");
    registerFilesystem(std::make_shared<HLVAssetLibraryFilesystem>(kHLVAssetsLibraryScheme, photoLibrary_));
    return;
  }

  // Every local file system reaches only the app's sandbox (writable) and
  // its bundle (read-only), whatever its root and the links below it.
  auto confinement = std::make_shared<PathConfinement>();
  confinement->addWritableRoot(sandbox_->home());
  if (!bundlePath_.empty()) confinement->addReadOnlyRoot(bundlePath_);
  // Must be set before the first local file system is registered, since registerFilesystem hands
  // over whatever confinement_ holds at that moment.
  confinement_ = confinement;

  std::error_code ec;
  // Creating these folders before standardising lets links along their whole path be resolved, as
  // only the existing part of a path can be.
  fs::create_directories(sandbox_->library(), ec);
  fs::create_directories(sandbox_->documents(), ec);
  appLibraryPath_ = standardised(sandbox_->library() / "files");
  appTempPath_ = standardised(sandbox_->tmp());
  rootDocsPath_ = standardised(sandbox_->documents());
  const std::string libraryPath = standardised(sandbox_->library());

  auto settings = commandDelegate() ? commandDelegate()->settings() : nullptr;
  // Setting values are lowercased, so "Library" and "library" choose the same location. Without a
  // delegate, settings or the key, the caller's default applies.
  auto stringSetting = [&](const char* key) -> std::optional<std::string> {
    if (!settings) return std::nullopt;
    auto value = settings->halvaneStringSettingForKey(key);
    if (value) return asciiLowercase(*value);
    return std::nullopt;
  };
  const std::string location = stringSetting("iospersistentfilelocation").value_or("compatibility");

  ec.clear();
  fs::create_directories(appTempPath_, ec);
  // A failure here is logged and set-up goes on without a temporary file system.
  if (!ec && fs::is_directory(appTempPath_)) {
    registerFilesystem(std::make_shared<HLVLocalFilesystem>("temporary", appTempPath_));
  } else {
    logf("Unable to create temporary directory: {}", ec ? ec.message() : "not a directory");
  }

  if (location == "library") {
    ec.clear();
    fs::create_directories(appLibraryPath_, ec);
    if (!ec && fs::is_directory(appLibraryPath_)) {
      registerFilesystem(std::make_shared<HLVLocalFilesystem>("persistent", appLibraryPath_));
    } else {
      logf("Unable to create library directory: {}", ec ? ec.message() : "not a directory");
    }
  } else if (location == "compatibility") {
    // In this mode the persistent file system shares its root with the extra "documents" one.
    registerFilesystem(std::make_shared<HLVLocalFilesystem>("persistent", rootDocsPath_));
  } else {
    throw HLVFileConfigurationError(kConfigurationError);
  }

  registerFilesystem(std::make_shared<HLVAssetLibraryFilesystem>(kHLVAssetsLibraryScheme, photoLibrary_));

  // Extra roots.
  const std::map<std::string, std::string> roots = {
      {"library", libraryPath},
      {"library-nosync", libraryPath + "/NoCloud"},
      {"documents", rootDocsPath_},
      {"documents-nosync", rootDocsPath_ + "/NoCloud"},
      {"cache", standardised(sandbox_->caches())},
      {"bundle", bundlePath_.empty() ? std::string() : standardised(bundlePath_)},
      {"root", "/"},
  };
  const std::string extraList = stringSetting("iosextrafilesystems").value_or(kDefaultExtraFileSystems);
  std::vector<std::string> names;
  // Splits at commas: "library,cache" gives "library" and "cache". Spaces are not trimmed. The <=
  // makes an empty list or a trailing comma produce an empty name, which is logged as unrecognised
  // below.
  for (std::size_t start = 0; start <= extraList.size();) {
    std::size_t end = extraList.find(',', start);
    if (end == std::string::npos) end = extraList.size();
    names.push_back(extraList.substr(start, end - start));
    start = end + 1;
  }
  for (const char* nosync : {"library-nosync", "documents-nosync"}) {
    // Only roots named in the list are created and excluded from backup. The at() lookup cannot
    // throw, because both names are keys of the map above.
    if (std::find(names.begin(), names.end(), nosync) == names.end()) continue;
    const std::string& root = roots.at(nosync);
    ec.clear();
    fs::create_directories(root, ec);
    hlvSetExcludedFromBackup(root, true);
  }
  std::set<std::string> handled;
  for (const auto& name : names) {
    // A name listed twice is registered once, at its first position.
    if (!handled.insert(name).second) continue;
    auto root = roots.find(name);
    // The empty root covers "bundle" when the host gave no bundle path.
    if (root == roots.end() || root->second.empty()) {
      logf("Unrecognized extra filesystem identifier: {}", name);
      continue;
    }
    registerFilesystem(std::make_shared<HLVLocalFilesystem>(name, root->second));
  }
}

void HLVFile::registerFilesystem(std::shared_ptr<HLVFileSystem> fileSystem) {
  if (!fileSystem) return;
  // Only local file systems take the confinement; the photo library has no folders to confine.
  if (auto* local = dynamic_cast<HLVLocalFilesystem*>(fileSystem.get()); local && confinement_) {
    local->setConfinement(confinement_);
  }
  if (commandDelegate()) {
    // The file system is owned by this plugin, so a strong pointer in its transformer would form a
    // cycle and neither would be freed. The delegate and its transformer are looked up at each
    // call, so a transformer installed later is still used. Without one the URL is returned as it
    // came.
    std::weak_ptr<HLVPlugin> weak = weak_from_this();
    fileSystem->setUrlTransformer([weak](const std::string& url) {
      auto self = weak.lock();
      auto delegate = self ? self->commandDelegate() : nullptr;
      auto transformer = delegate ? delegate->urlTransformer() : nullptr;
      return transformer ? transformer(url) : url;
    });
  }
  fileSystems_.push_back(std::move(fileSystem));
}

// --- Operations ------------------------------------------------------------

std::optional<HLVFilesystemURL> HLVFile::fileSystemURLforArg(const std::string& text) const {
  // A file URL is first mapped to a path and then to the registered file system that covers it, so
  // it ends up in the same form as a URL naming the file system directly. It fails if no file
  // system covers the path.
  if (text.rfind("file://", 0) == 0) {
    auto path = pathFromFileURL(text);
    if (!path) return std::nullopt;
    return fileSystemURLforLocalPath(standardised(*path));
  }
  return HLVFilesystemURL::fileSystemURLWithString(text);
}

// Several roots can cover one path, and the shortest fullPath wins, which belongs to the deepest
// root. If the library gives "/Caches/a.txt" and the cache "/a.txt", the cache wins with 6
// characters against 13. On a tie the earlier registration is kept.
std::optional<HLVFilesystemURL> HLVFile::fileSystemURLforLocalPath(const std::string& path) const {
  std::optional<HLVFilesystemURL> best;
  for (const auto& fileSystem : fileSystems_) {
    if (!fileSystem->offersFilesystemPaths()) continue;
    auto url = fileSystem->URLforFilesystemPath(path);
    if (!url || !url->fullPath) continue;
    if (!best || url->fullPath->size() < best->fullPath->size()) best = std::move(url);
  }
  return best;
}

// Without a confinement, as when no sandbox was given, both checks refuse every path.
bool HLVFile::mayReadLocalPath(const fs::path& path) const { return confinement_ && confinement_->mayRead(path); }

bool HLVFile::mayWriteLocalPath(const fs::path& path) const { return confinement_ && confinement_->mayWrite(path); }

// Accepts an absolute path, a file URL, a file system URL or a URL of the app's own scheme, and
// returns the native path if the wanted access is allowed. An unknown form and a refused path both
// give nullopt, so callers cannot tell them apart.
std::optional<fs::path> HLVFile::localPath(std::string_view reference, Access access) const {
  std::optional<fs::path> path;
  if (reference.starts_with("/")) {
    path = fs::path(reference);
  } else if (auto parts = parseURL(reference)) {
    if (parts->scheme == "file") {
      path = pathFromFileURL(reference);
    } else if (parts->scheme == kHLVFilesystemURLPrefix) {
      path = filesystemPathForURL(HLVFilesystemURL::fileSystemURLWithString(std::string(reference)));
    } else if (appScheme_ && equalsIgnoringASCIICase(parts->scheme, *appScheme_)) {
      const std::string decoded = percentDecode(parts->path);
      const std::string_view prefix = kHLVAppFilePrefix;
      // App URLs come in two kinds: those with the file prefix carry an absolute native path after
      // it, and the others name a file below the www folder.
      if (decoded.starts_with(prefix)) {
        path = fs::path(decoded.substr(prefix.size()));
      } else if (!wwwFolder_.empty() && decoded.starts_with("/")) {
        // The leading slash has to go, because joining with an absolute path would replace
        // wwwFolder_ instead of extending it.
        path = wwwFolder_ / fs::path(decoded.substr(1));
      }
    }
  }
  if (!path || !path->is_absolute()) return std::nullopt;
  *path = path->lexically_normal();
  // The check comes after normalising, so "/a/b/../c" is judged as "/a/c", the same path that is
  // returned.
  const bool allowed = access == Access::Write ? mayWriteLocalPath(*path) : mayReadLocalPath(*path);
  if (!allowed) return std::nullopt;
  return path;
}

std::optional<std::string> HLVFile::listedURL(const fs::path& path) const {
  auto url = fileSystemURLforLocalPath(path.lexically_normal().string());
  if (!url) return std::nullopt;
  return url->url.value_or(url->absoluteURL());
}

// File system URLs go straight to the file system they name, so entries without a disk path, such
// as photos, work too. Other references must first pass localPath's read check.
std::optional<Json> HLVFile::entryFor(std::string_view reference) const {
  if (auto parts = parseURL(reference); parts && parts->scheme == kHLVFilesystemURLPrefix) {
    return makeEntryForURL(std::string(reference));
  }
  const auto path = localPath(reference, Access::Read);
  const auto url = path ? fileSystemURLforLocalPath(path->string()) : std::nullopt;
  return url ? makeEntryForLocalURL(*url) : std::nullopt;
}

std::shared_ptr<HLVFileSystem> HLVFile::filesystemForURL(const HLVFilesystemURL& url) const {
  if (!url.fileSystemName) return nullptr;
  return fileSystemByName(*url.fileSystemName);
}

// Names are compared exactly, case included, and the first registered match is returned.
std::shared_ptr<HLVFileSystem> HLVFile::fileSystemByName(const std::string& name) const {
  for (const auto& fileSystem : fileSystems_) {
    if (fileSystem->name() == name) return fileSystem;
  }
  return nullptr;
}

std::optional<fs::path> HLVFile::filesystemPathForURL(const HLVFilesystemURL& url) const {
  if (!url.fileSystemName) return std::nullopt;
  for (const auto& fileSystem : fileSystems_) {
    // A file system with the right name that offers no paths is passed over, not treated as the
    // answer.
    if (fileSystem->name() != *url.fileSystemName || !fileSystem->offersFilesystemPaths()) continue;
    return fileSystem->filesystemPathForURL(url);
  }
  return std::nullopt;
}

std::optional<Json> HLVFile::makeEntryForURL(const std::string& url) const {
  auto fileSystemURL = fileSystemURLforArg(url);
  if (!fileSystemURL) return std::nullopt;
  return makeEntryForLocalURL(*fileSystemURL);
}

std::optional<Json> HLVFile::makeEntryForLocalURL(const HLVFilesystemURL& url) const {
  auto fileSystem = filesystemForURL(url);
  return fileSystem ? fileSystem->makeEntryForLocalURL(url) : std::nullopt;
}

std::optional<Json> HLVFile::makeEntryForPath(const std::string& fullPath, const std::string& fileSystemName,
                                              bool isDirectory) const {
  auto fileSystem = fileSystemByName(fileSystemName);
  if (!fileSystem) return std::nullopt;
  return fileSystem->makeEntryForPath(fullPath, isDirectory);
}

// The path is matched as given, without resolving links first. The caller states whether it is a
// directory, since the disk is not consulted here.
std::optional<Json> HLVFile::getDirectoryEntry(const std::string& nativePath, bool isDirectory) const {
  auto url = fileSystemURLforLocalPath(nativePath);
  if (!url || !url->fullPath || !url->fileSystemName) return std::nullopt;
  return makeEntryForPath(*url->fullPath, *url->fileSystemName, isDirectory);
}

std::optional<std::string> HLVFile::getMimeTypeFromPath(const std::optional<std::string>& path) {
  return hlvMimeTypeFromPath(path);
}

// --- Plumbing --------------------------------------------------------------

void HLVFile::inBackground(HLVCall call, std::function<HLVPluginResult()> work) {
  std::move(call).inBackground([work = std::move(work)] {
    try {
      return work();
    } catch (const std::exception& error) {
      // Out of memory or a file system fault: the page gets an error, the host goes on.
      logError("File action failed: {}", error.what());
      return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, NOT_READABLE_ERR);
    }
  });
}

// On failure the call has already been answered with ENCODING_ERR, so the caller must simply
// return; answering again would be a second answer. This covers an argument that is not a string,
// a URL that cannot be mapped and a file system name that is not registered.
std::optional<HLVFile::Resolved> HLVFile::resolveArgument(HLVCall& call, std::size_t index) {
  const Json argument = call.argument(index);
  if (argument.is_string()) {
    if (auto url = fileSystemURLforArg(argument.get<std::string>())) {
      if (auto fileSystem = filesystemForURL(*url)) return Resolved{std::move(*url), std::move(fileSystem)};
    }
  }
  call.answer(hlvFileErrorResult(HLVCommandStatus_ERROR, ENCODING_ERR));
  return std::nullopt;
}

Json HLVFile::rootRecords() const {
  Json list = Json::array();
  // Keeps the registration order, so a record's position equals the type number requestFileSystem
  // takes.
  for (const auto& fileSystem : fileSystems_) list.push_back(fileSystem->makeEntryForPath("/", true));
  return list;
}

// --- Actions: file systems and URLs ------------------------------------------

void HLVFile::requestFileSystem(HLVCall call) {
  // A negative number turns into a huge unsigned one, so type -1 fails the range check below
  // instead of indexing before the list.
  const auto type = static_cast<std::uint64_t>(intArgument(call.command(), 0));
  const auto size = static_cast<std::uint64_t>(intArgument(call.command(), 1));
  if (type >= fileSystems_.size()) {
    logLine("No filesystem of type requested");
    call.answer(hlvFileErrorResult(HLVCommandStatus_ERROR, NOT_FOUND_ERR));
    return;
  }
  // The quota test is skipped when the free space cannot be determined. Without a sandbox
  // rootDocsPath_ is empty and the space is measured at "/".
  if (auto free = hlvFreeDiskSpace(rootDocsPath_.empty() ? "/" : rootDocsPath_); free && *free < size) {
    call.answer(hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, QUOTA_EXCEEDED_ERR));
    return;
  }
  const auto& fileSystem = fileSystems_[type];
  Json answer = Json::object();
  answer["name"] = fileSystem->name();
  answer["root"] = fileSystem->makeEntryForPath("/", true);
  call.answer(HLVPluginResult::resultWithStatusMessageAsDictionary(HLVCommandStatus_OK, std::move(answer)));
}

void HLVFile::requestAllFileSystems(HLVCall call) {
  call.answer(HLVPluginResult::resultWithStatusMessageAsArray(HLVCommandStatus_OK, rootRecords()));
}

void HLVFile::requestAllPaths(HLVCall call) {
  if (!sandbox_) {
    call.answer(HLVPluginResult::resultWithStatusMessageAsDictionary(HLVCommandStatus_OK, Json::object()));
    return;
  }
  const fs::path library = standardised(sandbox_->library());
  std::error_code ec;
  // The two data folders are created on request, before their URLs are given out. NoCloud is also
  // excluded from backup, and errors from creating them do not stop the answer.
  fs::create_directories(library / "Cloud", ec);
  ec.clear();
  fs::create_directories(library / "NoCloud", ec);
  hlvSetExcludedFromBackup(library / "NoCloud", true);
  Json paths = Json::object();
  // directoryURL ends each of these URLs with a slash, so a file name can be appended directly.
  paths["applicationDirectory"] = directoryURL(bundlePath_.empty() ? fs::path("/") : fs::path(standardised(bundlePath_)));
  paths["applicationStorageDirectory"] = directoryURL(standardised(sandbox_->home()));
  paths["dataDirectory"] = directoryURL(library / "NoCloud");
  paths["syncedDataDirectory"] = directoryURL(library / "Cloud");
  paths["documentsDirectory"] = directoryURL(standardised(sandbox_->documents()));
  paths["cacheDirectory"] = directoryURL(standardised(sandbox_->caches()));
  paths["tempDirectory"] = directoryURL(appTempPath_.empty() ? standardised(sandbox_->tmp()) : appTempPath_);
  call.answer(HLVPluginResult::resultWithStatusMessageAsDictionary(HLVCommandStatus_OK, std::move(paths)));
}

void HLVFile::resolveLocalFileSystemURI(HLVCall call) {
  const Json argument = call.command().argumentAtIndex(0);
  std::optional<HLVFilesystemURL> url;
  if (argument.is_string()) {
    // The argument is encoded before it is parsed; one that cannot be encoded is answered like an
    // unknown URL, with ENCODING_ERR.
    if (auto encoded = hlvEncodePath(argument.get<std::string>())) url = fileSystemURLforArg(*encoded);
  }
  auto fileSystem = url ? filesystemForURL(*url) : nullptr;
  if (!fileSystem) {
    call.answer(hlvFileErrorResult(HLVCommandStatus_ERROR, ENCODING_ERR));
    return;
  }
  call.answer(fileSystem->entryForLocalURI(*url));
}

void HLVFile::_getLocalFilesystemPath(HLVCall call) {
  const Json argument = call.command().argumentAtIndex(0);
  std::optional<fs::path> path;
  if (argument.is_string()) {
    if (auto url = fileSystemURLforArg(argument.get<std::string>())) path = filesystemPathForURL(*url);
  }
  // A path outside the readable roots gets the same message as a URL that cannot be resolved, so
  // the answer does not reveal which case applied.
  if (!path || !mayReadLocalPath(*path)) {
    call.answer(HLVPluginResult::resultWithStatusMessageAsString(HLVCommandStatus_ERROR, "Cannot resolve URL to a file"));
    return;
  }
  call.answer(HLVPluginResult::resultWithStatusMessageAsString(HLVCommandStatus_OK, path->string()));
}

// --- Actions: entries --------------------------------------------------------

void HLVFile::getFile(HLVCall call) {
  const Json options = call.command().argumentAtIndex(2, Json::object());
  getEntry(call, options);
}

void HLVFile::getDirectory(HLVCall call) {
  // Setting a key needs a JSON object, so the argument is requested as one, with an empty object
  // as the default. The getDir flag is what separates this action from getFile once both reach
  // getEntry.
  Json options = call.command().argumentAtIndex(2, Json::object(), HLVArgumentKind::Object);
  options["getDir"] = 1;
  getEntry(call, options);
}

// Takes the call by reference because both callers keep ownership. The requested path falls back
// to an empty string.
void HLVFile::getEntry(HLVCall& call, const Json& options) {
  auto resolved = resolveArgument(call, 0);
  if (!resolved) return;
  const Json path = call.command().argumentAtIndex(1, "", HLVArgumentKind::String);
  call.answer(resolved->fileSystem->getFileForURL(resolved->url, path.get<std::string>(), options));
}

void HLVFile::getParent(HLVCall call) {
  if (auto resolved = resolveArgument(call, 0)) call.answer(resolved->fileSystem->getParentForURL(resolved->url));
}

void HLVFile::getFileMetadata(HLVCall call) {
  auto resolved = resolveArgument(call, 0);
  if (!resolved) return;
  // The callback refers to the local call, so the file system has to invoke it before
  // getFileMetadataForURL returns.
  resolved->fileSystem->getFileMetadataForURL(resolved->url, [&](HLVPluginResult result) { call.answer(std::move(result)); });
}

void HLVFile::setMetadata(HLVCall call) {
  auto resolved = resolveArgument(call, 0);
  if (!resolved) return;
  call.answer(resolved->fileSystem->setMetadataForURL(resolved->url, call.command().argumentAtIndex(1)));
}

void HLVFile::remove(HLVCall call) {
  auto resolved = resolveArgument(call, 0);
  if (!resolved) return;
  // A URL with a missing or empty fullPath is refused here, before the file system sees it.
  if (resolved->url.fullPath.value_or("").empty()) {
    call.answer(hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, NO_MODIFICATION_ALLOWED_ERR));
    return;
  }
  call.answer(resolved->fileSystem->removeFileAtURL(resolved->url));
}

void HLVFile::removeRecursively(HLVCall call) {
  auto resolved = resolveArgument(call, 0);
  if (!resolved) return;
  if (resolved->url.fullPath.value_or("").empty()) {
    call.answer(hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, NO_MODIFICATION_ALLOWED_ERR));
    return;
  }
  call.answer(resolved->fileSystem->recursiveRemoveFileAtURL(resolved->url));
}

void HLVFile::readEntries(HLVCall call) {
  if (auto resolved = resolveArgument(call, 0)) call.answer(resolved->fileSystem->readEntriesAtURL(resolved->url));
}

void HLVFile::moveTo(HLVCall call) { transfer(std::move(call), false); }
void HLVFile::copyTo(HLVCall call) { transfer(std::move(call), true); }

// Shared by moveTo and copyTo. The arguments are checked up front and answered directly; only the
// transfer itself goes to the background. A null source or destination gives NOT_FOUND_ERR, while
// one that cannot be resolved gives ENCODING_ERR.
void HLVFile::transfer(HLVCall call, bool copy) {
  const Json sourceArgument = call.command().argumentAtIndex(0);
  const Json destinationArgument = call.command().argumentAtIndex(1);
  if (sourceArgument.is_null() || destinationArgument.is_null()) {
    call.answer(hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, NOT_FOUND_ERR));
    return;
  }
  auto source = resolveArgument(call, 0);
  if (!source) return;
  auto destination = resolveArgument(call, 1);
  if (!destination) return;
  std::optional<std::string> newName;
  // A third argument decides the name even when it is not a string, in which case the request
  // fails below. With two arguments the source's own last component is used: "/photos/a.jpg" gives
  // "a.jpg", while a source at the root has no usable name.
  if (call.arguments().size() >= 3) {
    const Json name = call.command().argumentAtIndex(2);
    if (name.is_string()) newName = name.get<std::string>();
  } else {
    std::string last = hlvLastPathComponent(hlvStripQueryParameters(source->url.fullPath.value_or("")));
    if (!last.empty() && last != "/") newName = std::move(last);
  }
  if (!newName || newName->find(':') != std::string::npos) {
    call.answer(hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, ENCODING_ERR));
    return;
  }
  inBackground(std::move(call), [source = std::move(*source), destination = std::move(*destination), name = *newName, copy] {
    HLVPluginResult answer;
    // The destination's file system does the work and is handed the source's, which lets the two
    // differ. The callback fills a local answer, so it has to run before copyFileToURL returns.
    destination.fileSystem->copyFileToURL(destination.url, name, *source.fileSystem, source.url, copy,
                                          [&](HLVPluginResult result) { answer = std::move(result); });
    return answer;
  });
}

// --- Actions: reading and writing --------------------------------------------

void HLVFile::readAsText(HLVCall call) { readAs(std::move(call), ReadForm::Text, 2); }
void HLVFile::readAsDataURL(HLVCall call) { readAs(std::move(call), ReadForm::DataURL, 1); }
void HLVFile::readAsArrayBuffer(HLVCall call) { readAs(std::move(call), ReadForm::ArrayBuffer, 1); }
void HLVFile::readAsBinaryString(HLVCall call) { readAs(std::move(call), ReadForm::BinaryString, 1); }

void HLVFile::readAs(HLVCall call, ReadForm form, std::size_t startIndex) {
  std::optional<Resolved> resolved;
  // Text reads resolve their URL separately because they report an unresolvable one as
  // NOT_FOUND_ERR, where resolveArgument would answer ENCODING_ERR. The encoding is compared
  // without regard to case, so "UTF-8" is accepted.
  if (form == ReadForm::Text) {
    const Json argument = call.command().argumentAtIndex(0);
    if (!argument.is_string()) {
      call.answer(hlvFileErrorResult(HLVCommandStatus_ERROR, ENCODING_ERR));
      return;
    }
    auto url = fileSystemURLforArg(argument.get<std::string>());
    auto fileSystem = url ? filesystemForURL(*url) : nullptr;
    if (!fileSystem) {
      call.answer(hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, NOT_FOUND_ERR));
      return;
    }
    const Json encoding = call.command().argumentAtIndex(1);
    if (!encoding.is_string() || asciiLowercase(encoding.get<std::string>()) != "utf-8") {
      logLine("Only UTF-8 encodings are currently supported by readAsText");
      call.answer(hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, ENCODING_ERR));
      return;
    }
    resolved = Resolved{std::move(*url), std::move(fileSystem)};
  } else {
    resolved = resolveArgument(call, 0);
    if (!resolved) return;
  }
  // The range has to be read before the call is moved into inBackground.
  const std::int64_t start = intArgument(call.command(), startIndex);
  const std::int64_t end = intArgument(call.command(), startIndex + 1);
  inBackground(std::move(call), [resolved = std::move(*resolved), start, end, form] {
    HLVPluginResult answer;
    resolved.fileSystem->readFileAtURL(
        resolved.url, start, end, [&](std::optional<std::string> bytes, std::optional<std::string> mimeType, int error) {
          // Missing bytes without an error code are reported as NOT_FOUND_ERR, so the page does
          // not receive an error of 0.
          if (!bytes || error != 0) {
            answer = hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, error != 0 ? error : NOT_FOUND_ERR);
            return;
          }
          switch (form) {
            case ReadForm::Text:
              // The check applies to the slice that was read. A range that cuts a character in two
              // fails: the first byte of "é" (C3 A9) alone is not valid UTF-8.
              answer = isValidUTF8(*bytes)
                           ? HLVPluginResult::resultWithStatusMessageAsString(HLVCommandStatus_OK, std::move(*bytes))
                           : hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, ENCODING_ERR);
              break;
            case ReadForm::DataURL:
              answer = HLVPluginResult::resultWithStatusMessageAsString(
                  HLVCommandStatus_OK, "data:" + mimeType.value_or("*/*") + ";base64," + base64::encode(*bytes));
              break;
            case ReadForm::ArrayBuffer:
              answer = HLVPluginResult::resultWithStatusMessageAsArrayBuffer(
                  HLVCommandStatus_OK,
                  {reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
              break;
            case ReadForm::BinaryString:
              // Raw bytes may not be valid text, so they are converted to characters before being
              // sent as a string.
              answer = HLVPluginResult::resultWithStatusMessageAsString(HLVCommandStatus_OK, binaryString(*bytes));
              break;
          }
        });
    return answer;
  });
}

void HLVFile::write(HLVCall call) {
  auto resolved = resolveArgument(call, 0);
  if (!resolved) return;
  Json data = call.command().argumentAtIndex(1);
  const std::int64_t position = intArgument(call.command(), 2);
  // The lambda owns the file system pointer, URL and data, so the views passed to writeToFileAtURL
  // stay valid while it runs. Data is appended at the cut: writing "XY" at position 2 of "abcdef"
  // leaves "abXY". Strings are written as their UTF-8 bytes and binary values as they are.
  inBackground(std::move(call), [resolved = std::move(*resolved), data = std::move(data), position] {
    // Everything from the position to the old end is replaced.
    resolved.fileSystem->truncateFileAtURL(resolved.url, static_cast<std::uint64_t>(position));
    if (data.is_string()) {
      return resolved.fileSystem->writeToFileAtURL(resolved.url, data.get_ref<const std::string&>(), true);
    }
    if (data.is_binary()) {
      const auto& bytes = data.get_binary();
      return resolved.fileSystem->writeToFileAtURL(
          resolved.url, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), true);
    }
    return HLVPluginResult::resultWithStatusMessageAsString(HLVCommandStatus_ERROR, "Invalid parameter type");
  });
}

void HLVFile::truncate(HLVCall call) {
  auto resolved = resolveArgument(call, 0);
  if (!resolved) return;
  // Runs directly, not in the background. A size that is not a number counts as 0, as intArgument
  // defines.
  call.answer(resolved->fileSystem->truncateFileAtURL(resolved->url, static_cast<std::uint64_t>(intArgument(call.command(), 1))));
}

// --- Actions: native paths and space -----------------------------------------

void HLVFile::testFileExists(HLVCall call) {
  const Json path = call.command().argumentAtIndex(0);
  std::error_code ec;
  // Only the app's own folders are probed: elsewhere nothing exists.
  const bool found = path.is_string() && mayReadLocalPath(path.get<std::string>()) &&
                     fs::exists(fs::symlink_status(path.get<std::string>(), ec));
  // A missing file is a normal answer of 0 with an OK status, not an error. The link itself is
  // examined, not its target, so a dangling link counts as existing, and so does a directory.
  call.answer(HLVPluginResult::resultWithStatusMessageAsInt(HLVCommandStatus_OK, found ? 1 : 0));
}

void HLVFile::testDirectoryExists(HLVCall call) {
  const Json path = call.command().argumentAtIndex(0);
  std::error_code ec;
  // The order of the tests matters: the type check protects the string conversion, and the read
  // check comes before the disk is touched. Unlike testFileExists this follows links, so a link to
  // a directory counts. The error code keeps a failed lookup from throwing.
  const bool found =
      path.is_string() && mayReadLocalPath(path.get<std::string>()) && fs::is_directory(path.get<std::string>(), ec);
  call.answer(HLVPluginResult::resultWithStatusMessageAsInt(HLVCommandStatus_OK, found ? 1 : 0));
}

void HLVFile::getFreeDiskSpace(HLVCall call) {
  const auto free = hlvFreeDiskSpace(rootDocsPath_.empty() ? "/" : rootDocsPath_);
  // Sent as decimal text; space that cannot be determined is reported as "0".
  call.answer(HLVPluginResult::resultWithStatusMessageAsString(HLVCommandStatus_OK, std::to_string(free.value_or(0))));
}

}  // namespace halvane
