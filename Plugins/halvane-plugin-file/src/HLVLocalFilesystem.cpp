/*
 * Implements a file system whose paths live below one native root directory. An operation
 * typically turns the URL's full path into a native path with filesystemPathForFullPath, which
 * cannot climb above the root, then asks a refusal helper whether the optional confinement permits
 * the access, and only then touches the disk. Refusal helpers return 0 for permission or the error
 * code to send back. Results go out as plugin results, with entries built by makeEntryForPath;
 * copying, reading and metadata answer through a callback that is invoked before the method
 * returns when the source is local. The root and the confinement are the state that the operations
 * share.
 */
#include "HLVLocalFilesystem.h"

#include "HLVURL.h"
#include "Platform/Logger.h"
#include "Platform/Files.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace halvane {

namespace {

// Accepts a JSON boolean or a number, where nonzero means true. A missing key or another type,
// such as the string "true", counts as false.
bool optionFlag(const Json& options, const char* key) {
  if (!options.is_object()) return false;
  auto it = options.find(key);
  if (it == options.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  return false;
}

// Resolves "." and ".." inside the file system: the result never climbs
// above its root. Returns "" for the root, else "/a/b".
std::string confinedPath(const std::string& fullPath) {
  std::vector<std::string> kept;
  std::size_t start = 0;
  // The bound is inclusive so that the piece after the last "/" is handled too, even when it is
  // empty. "/a/../../b/./c" gives "/b/c": the second ".." finds nothing left to remove and is
  // dropped.
  while (start <= fullPath.size()) {
    std::size_t end = fullPath.find('/', start);
    if (end == std::string::npos) end = fullPath.size();
    std::string component = fullPath.substr(start, end - start);
    if (component == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!component.empty() && component != ".") {
      kept.push_back(std::move(component));
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& component : kept) out += "/" + component;
  return out;
}

// Translates an errno value from a copy or move into a file error code. Anything not listed, for
// example ENOTEMPTY, becomes INVALID_MODIFICATION_ERR.
int copyMoveErrorCode(const std::error_code& error) {
  switch (error.value()) {
    case EIO:
    case EFBIG:
      return NOT_READABLE_ERR;
    case ENOSPC:
    case EDQUOT:
      return QUOTA_EXCEEDED_ERR;
    case EACCES:
    case EPERM:
    case EROFS:
      return NO_MODIFICATION_ALLOWED_ERR;
    default:
      return INVALID_MODIFICATION_ERR;
  }
}

// Follows symbolic links, so a link to a directory counts as a directory. Errors count as false.
bool isDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Looks at the entry itself without following a link, so a dangling symbolic link still exists and
// can be removed or block a new name.
bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// A move that also works across devices. rename replaces an existing file
// (or empty directory) at `to` in one step; across devices the item is
// first copied to a temporary name beside `to` and then renamed over it, so
// a move that fails leaves whatever `to` held in place.
void moveItem(const fs::path& from, const fs::path& to, std::error_code& ec) {
  fs::rename(from, to, ec);
  // Success and ordinary failures both end here; only a move between devices goes on to the copy.
  if (ec.value() != EXDEV) return;
  ec.clear();
  fs::path staged;
  for (unsigned attempt = 0;; ++attempt) {
    // For a target "b.txt" and process 123 the first candidate is ".b.txt.moving-123-0". Being in
    // the target's own directory, it can later be renamed over the target without crossing
    // devices.
    staged = to.parent_path() / fmt::format(".{}.moving-{}-{}", to.filename().string(), ::getpid(), attempt);
    if (!fs::exists(fs::symlink_status(staged, ec))) break;
    // The search for a free name is bounded, so leftovers from earlier moves cannot keep it going
    // forever.
    if (ec || attempt > 100) {
      if (!ec) ec = std::make_error_code(std::errc::file_exists);
      return;
    }
  }
  std::error_code ignored;
  fs::copy(from, staged, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (!ec) fs::rename(staged, to, ec);
  if (ec) {
    // Clears away a partial copy with a separate error code, so the cause of the failure stays in
    // ec.
    fs::remove_all(staged, ignored);
    return;
  }
  // The source goes last, once the complete copy stands under its final name.
  fs::remove_all(from, ec);
}

}  // namespace

// Trailing slashes are stripped from the root, except for "/" itself, because the prefix
// comparison and the joining of paths below rely on a root without one.
HLVLocalFilesystem::HLVLocalFilesystem(std::string name, fs::path root) : fsRoot_(root.string()) {
  setName(std::move(name));
  while (fsRoot_.size() > 1 && fsRoot_.back() == '/') fsRoot_.pop_back();
}

// Drops the query part, resolves the path inside the root and puts the root in front. With root
// "/data", "/x/../../etc" becomes "/data/etc". A root of "/" is not prepended, which avoids a
// leading "//".
std::string HLVLocalFilesystem::filesystemPathForFullPath(const std::string& fullPath) const {
  const std::string inside = confinedPath(hlvStripQueryParameters(fullPath));
  if (inside.empty()) return fsRoot_;
  return fsRoot_ == "/" ? inside : fsRoot_ + inside;
}

// The reverse mapping, done on text alone; a path outside the root gives none. With root "/" the
// result has no leading slash ("/etc/hosts" gives "etc/hosts"), otherwise it has one.
// URLforFullPath accepts both forms.
std::optional<std::string> HLVLocalFilesystem::fullPathForFileSystemPath(const std::string& path) const {
  if (fsRoot_ == "/") {
    if (path.empty() || path.front() != '/') return std::nullopt;
    return path.substr(1);
  }
  if (path == fsRoot_) return std::string();
  // The character after the prefix must be "/", or a root "/data" would also claim "/data2/x".
  if (path.size() > fsRoot_.size() && path.compare(0, fsRoot_.size(), fsRoot_) == 0 && path[fsRoot_.size()] == '/') {
    return path.substr(fsRoot_.size());
  }
  return std::nullopt;
}

std::optional<HLVFilesystemURL> HLVLocalFilesystem::URLforFullPath(const std::optional<std::string>& fullPath) const {
  if (!fullPath) return std::nullopt;
  const std::string escaped = hlvLegacyURLEscape(*fullPath);
  const std::string text = !escaped.empty() && escaped.front() == '/'
                               ? "hlvfile://localhost/" + name() + escaped
                               : "hlvfile://localhost/" + name() + "/" + escaped;
  return HLVFilesystemURL::fileSystemURLWithString(text);
}

std::optional<fs::path> HLVLocalFilesystem::filesystemPathForURL(const HLVFilesystemURL& url) {
  if (!url.fullPath) return std::nullopt;
  return fs::path(filesystemPathForFullPath(*url.fullPath));
}

// A path outside the root has no full path, and URLforFullPath passes that on as no URL.
std::optional<HLVFilesystemURL> HLVLocalFilesystem::URLforFilesystemPath(const fs::path& path) {
  return URLforFullPath(fullPathForFileSystemPath(path.string()));
}

bool HLVLocalFilesystem::isRootPath(const std::string& nativePath) const { return nativePath == fsRoot_; }

// Without a confinement nothing is refused; the two write checks below follow the same rule.
int HLVLocalFilesystem::readRefusal(const std::string& nativePath) const {
  if (!confinement_) return 0;
  return confinement_->mayRead(nativePath) ? 0 : SECURITY_ERR;
}

// Tells a location that may be read but not changed (NO_MODIFICATION_ALLOWED_ERR) from one that is
// out of bounds altogether (SECURITY_ERR).
int HLVLocalFilesystem::writeRefusal(const std::string& nativePath) const {
  if (!confinement_) return 0;
  switch (confinement_->access(nativePath)) {
    case PathConfinement::Access::Writable:
      return 0;
    case PathConfinement::Access::ReadOnly:
      return NO_MODIFICATION_ALLOWED_ERR;
    case PathConfinement::Access::Outside:
      break;
  }
  return SECURITY_ERR;
}

// Removing or moving an entry changes the directory that holds it, so the parent is what must be
// writable: for "/data/a.txt" the check is made on "/data". A path without a last name, such as
// "/", is checked itself.
int HLVLocalFilesystem::entryWriteRefusal(const std::string& nativePath) const {
  if (!confinement_) return 0;
  const fs::path entry(nativePath);
  if (!entry.has_filename() || entry.parent_path() == entry) return writeRefusal(nativePath);
  return writeRefusal(entry.parent_path().string());
}

// Builds the JSON description of an entry without requiring that it exists. The flag decides
// isFile, isDirectory and the trailing slash of fullPath, so callers must pass the right kind.
Json HLVLocalFilesystem::makeEntryForPath(const std::string& fullPath, bool isDirectoryFlag) {
  Json entry = Json::object();
  const std::string name = hlvLastPathComponent(hlvStripQueryParameters(fullPath));
  std::string path = fullPath;
  if (isDirectoryFlag && (path.empty() || path.back() != '/')) path += '/';
  entry["isFile"] = !isDirectoryFlag;
  entry["isDirectory"] = isDirectoryFlag;
  entry["fullPath"] = path;
  entry["name"] = name;
  entry["filesystemName"] = this->name();
  const std::string native = filesystemPathForFullPath(path);
  std::string url = fileURLFromPath(native);
  // This slash depends on what is on disk, not on the flag.
  if (isDirectory(native) && url.back() != '/') url += '/';
  entry["nativeURL"] = transformURL(url);
  return entry;
}

// Gives none both for a refused path and for a missing one; callers that must tell these apart
// check readRefusal first, as entryForLocalURI does.
std::optional<Json> HLVLocalFilesystem::makeEntryForLocalURL(const HLVFilesystemURL& url) {
  if (!url.fullPath) return std::nullopt;
  const std::string native = filesystemPathForFullPath(*url.fullPath);
  if (readRefusal(native) != 0 || !exists(native)) return std::nullopt;
  return makeEntryForPath(*url.fullPath, isDirectory(native));
}

HLVPluginResult HLVLocalFilesystem::entryForLocalURI(const HLVFilesystemURL& url) {
  if (url.fullPath) {
    if (const int refused = readRefusal(filesystemPathForFullPath(*url.fullPath))) {
      return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, refused);
    }
  }
  if (auto entry = makeEntryForLocalURL(url)) {
    return HLVPluginResult::resultWithStatusMessageAsDictionary(HLVCommandStatus_OK, std::move(*entry));
  }
  return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, NOT_FOUND_ERR);
}

HLVPluginResult HLVLocalFilesystem::getFileForURL(const HLVFilesystemURL& directory, const std::string& requestedPath,
                                                  const Json& options) {
  const bool create = optionFlag(options, "create");
  const bool exclusive = optionFlag(options, "exclusive");
  const bool getDir = optionFlag(options, "getDir");
  // A colon anywhere in the requested path is rejected before any path is built.
  if (requestedPath.find(':') != std::string::npos) {
    return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, ENCODING_ERR);
  }

  // Path joining: the requested path is appended as a component, "//"
  // collapse, a trailing "/" is dropped; then ".." is resolved.
  std::string joined;
  // "/docs/" joined with "a//b/" becomes "/docs/a/b". A leading "/" in the requested path
  // collapses as well, so the path stays relative to the given directory.
  for (char c : directory.fullPath.value_or("") + "/" + requestedPath) {
    if (c == '/' && !joined.empty() && joined.back() == '/') continue;
    joined += c;
  }
  if (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  auto url = URLforFullPath(hlvNormalizePath(joined));
  if (!url || !url->fullPath) return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, ENCODING_ERR);

  const std::string native = filesystemPathForFullPath(*url->fullPath);
  // Asked before the existence test, so that a refused path does not reveal whether something is
  // there. Write access matters only when an entry is about to be created.
  if (const int refused = readRefusal(native)) return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, refused);
  const bool present = exists(native);
  if (!present && create) {
    if (const int refused = writeRefusal(native)) return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, refused);
  }
  const bool directoryThere = present && isDirectory(native);

  // Without "create" the entry must already be of the kind asked for.
  if (present && !create && directoryThere != getDir) {
    return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, TYPE_MISMATCH_ERR);
  }
  if (!present && !create) return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, NOT_FOUND_ERR);
  if (present && create && exclusive) return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, PATH_EXISTS_ERR);
  if (!present && create) {
    if (getDir) {
      // Creates one level only; a missing parent makes mkdir fail and ends in ABORT_ERR.
      if (::mkdir(native.c_str(), 0777) != 0) {
        logf("error creating directory: {}", std::strerror(errno));
        return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, ABORT_ERR);
      }
    } else {
      // O_EXCL makes the open fail if something took the name after the check above, instead of
      // adopting that file as newly created.
      const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, ABORT_ERR);
      ::close(fd);
    }
  }
  return HLVPluginResult::resultWithStatusMessageAsDictionary(HLVCommandStatus_OK,
                                                              makeEntryForPath(*url->fullPath, getDir));
}

HLVPluginResult HLVLocalFilesystem::getParentForURL(const HLVFilesystemURL& url) {
  // Cuts the last component off the text: "/a/b/" gives "/a", "/a" gives "/", and a name without a
  // slash gives "". Both "/" and "" stand for the root, so the root is its own parent.
  std::string parent = url.fullPath.value_or("");
  if (!parent.empty()) {
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    const std::size_t slash = parent.rfind('/');
    if (slash == std::string::npos) {
      parent.clear();
    } else {
      parent = slash == 0 ? "/" : parent.substr(0, slash);
    }
  }
  const std::string native = filesystemPathForFullPath(parent);
  if (const int refused = readRefusal(native)) return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, refused);
  if (!exists(native)) return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, NOT_FOUND_ERR);
  return HLVPluginResult::resultWithStatusMessageAsDictionary(HLVCommandStatus_OK,
                                                              makeEntryForPath(parent, isDirectory(native)));
}

HLVPluginResult HLVLocalFilesystem::setMetadataForURL(const HLVFilesystemURL& url, const Json& metadata) {
  if (!metadata.is_object() || !url.fullPath) return HLVPluginResult::resultWithStatus(HLVCommandStatus_ERROR);
  // This is the one key that is read, and it must hold a boolean or a number. Failures in this
  // method are answered with a bare error status without a file error code.
  auto it = metadata.find("com.apple.MobileBackup");
  if (it == metadata.end() || !(it->is_number() || it->is_boolean())) {
    return HLVPluginResult::resultWithStatus(HLVCommandStatus_ERROR);
  }
  const bool excluded = it->is_boolean() ? it->get<bool>() : it->get<double>() != 0;
  if (writeRefusal(filesystemPathForFullPath(*url.fullPath)) != 0) {
    return HLVPluginResult::resultWithStatus(HLVCommandStatus_ERROR);
  }
  if (!hlvSetExcludedFromBackup(filesystemPathForFullPath(*url.fullPath), excluded)) {
    return HLVPluginResult::resultWithStatus(HLVCommandStatus_ERROR);
  }
  return HLVPluginResult::resultWithStatus(HLVCommandStatus_OK);
}

// Shared by the plain and the recursive removal. The refusal comes first, then the root, then
// existence, so a path out of bounds answers with the refusal whether or not it exists.
HLVPluginResult HLVLocalFilesystem::removeAt(const std::string& native, bool recursive) {
  if (const int refused = entryWriteRefusal(native)) return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, refused);
  // A root is never removed, whatever path led to it.
  if (isRootPath(native)) return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, NO_MODIFICATION_ALLOWED_ERR);
  std::error_code ec;
  if (!exists(native)) {
    if (recursive) logf("error removing filesystem entry at {}: {}", native, std::strerror(ENOENT));
    return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, NOT_FOUND_ERR);
  }
  // A plain removal takes an empty directory but not one with content.
  if (!recursive && isDirectory(native) && !fs::is_empty(native, ec)) {
    return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, INVALID_MODIFICATION_ERR);
  }
  // is_empty may have left an error behind; from here on only the removal itself decides the
  // outcome.
  ec.clear();
  if (recursive) {
    fs::remove_all(native, ec);
  } else {
    fs::remove(native, ec);
  }
  if (ec) {
    logf("error removing filesystem entry at {}: {}", native, ec.message());
    // ABORT_ERR is the fallback for causes without a code of their own.
    int code = ABORT_ERR;
    if (ec.value() == ENOENT) code = NOT_FOUND_ERR;
    if (ec.value() == EACCES || ec.value() == EPERM || ec.value() == EROFS) code = NO_MODIFICATION_ALLOWED_ERR;
    return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, code);
  }
  return HLVPluginResult::resultWithStatus(HLVCommandStatus_OK);
}

HLVPluginResult HLVLocalFilesystem::removeFileAtURL(const HLVFilesystemURL& url) {
  if (!url.fullPath) return HLVPluginResult(HLVCommandStatus_ERROR, SYNTAX_ERR);
  return removeAt(filesystemPathForFullPath(*url.fullPath), false);
}

HLVPluginResult HLVLocalFilesystem::recursiveRemoveFileAtURL(const HLVFilesystemURL& url) {
  if (!url.fullPath) return HLVPluginResult(HLVCommandStatus_ERROR, SYNTAX_ERR);
  return removeAt(filesystemPathForFullPath(*url.fullPath), true);
}

HLVPluginResult HLVLocalFilesystem::readEntriesAtURL(const HLVFilesystemURL& url) {
  const std::string native = filesystemPathForFullPath(url.fullPath.value_or(""));
  if (const int refused = readRefusal(native)) return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, refused);
  std::error_code ec;
  fs::directory_iterator it(native, ec);
  // Any failure to open the directory is reported as not found, also when the path is a plain
  // file.
  if (ec) return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, NOT_FOUND_ERR);
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename().string());
  }
  // The system lists entries in no particular order; sorting by bytes makes the answer repeatable,
  // with "B" before "a".
  std::sort(names.begin(), names.end());
  Json entries = Json::array();
  for (const auto& itemName : names) {
    // For the native root "/" the prefix is left empty, so the child is "/name" and not "//name".
    const std::string child = (native == "/" ? "" : native) + "/" + itemName;
    if (auto full = fullPathForFileSystemPath(child)) entries.push_back(makeEntryForPath(*full, isDirectory(child)));
  }
  return HLVPluginResult::resultWithStatusMessageAsArray(HLVCommandStatus_OK, std::move(entries));
}

HLVPluginResult HLVLocalFilesystem::truncateFileAtURL(const HLVFilesystemURL& url, std::uint64_t position) {
  const std::string native = filesystemPathForFullPath(url.fullPath.value_or(""));
  if (const int refused = writeRefusal(native)) return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, refused);
  // Opened without O_CREAT, so truncating does not bring a file into being; when the open fails,
  // the reported length is 0.
  const int fd = ::open(native.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return HLVPluginResult::resultWithStatusMessageAsNSInteger(HLVCommandStatus_OK, 0);
  // A length the platform cannot apply (beyond its limits, or a negative
  // one passed as unsigned) is refused instead of being reported as done.
  if (position > static_cast<std::uint64_t>(INT64_MAX) || ::ftruncate(fd, static_cast<off_t>(position)) != 0) {
    ::close(fd);
    return hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, INVALID_MODIFICATION_ERR);
  }
  // After a successful ftruncate the file is exactly as long as the position, so the offset
  // returned by the seek is the new length. Growing a 10 byte file to 20 fills the gap with zero
  // bytes.
  const off_t offset = ::lseek(fd, static_cast<off_t>(position), SEEK_SET);
  ::fsync(fd);
  ::close(fd);
  return HLVPluginResult::resultWithStatusMessageAsNSInteger(HLVCommandStatus_OK, offset < 0 ? 0 : offset);
}

HLVPluginResult HLVLocalFilesystem::writeToFileAtURL(const HLVFilesystemURL& url, std::string_view data, bool append) {
  if (!url.fullPath) return hlvFileErrorResult(HLVCommandStatus_ERROR, NOT_FOUND_ERR);
  // Returns before the open, so writing nothing neither creates a file nor empties an existing
  // one, even without append.
  if (data.empty()) return HLVPluginResult::resultWithStatusMessageAsNSInteger(HLVCommandStatus_OK, 0);
  const std::string native = filesystemPathForFullPath(*url.fullPath);
  if (const int refused = writeRefusal(native)) return hlvFileErrorResult(HLVCommandStatus_ERROR, refused);
  const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
  if (fd < 0) return hlvFileErrorResult(HLVCommandStatus_ERROR, INVALID_MODIFICATION_ERR);
  std::size_t written = 0;
  // write may take only part of the data or be interrupted by a signal, so it is repeated from
  // where it stopped. The file is changed in place: after a failure it can hold just the first
  // part of the data.
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  const bool closed = ::close(fd) == 0;
  if (written != data.size() || !closed) return hlvFileErrorResult(HLVCommandStatus_ERROR, INVALID_MODIFICATION_ERR);
  return HLVPluginResult::resultWithStatusMessageAsNSInteger(HLVCommandStatus_OK, static_cast<std::int64_t>(written));
}

// Guards against putting a directory inside itself. For "/r/a" into "/r/a/b" the piece examined is
// "a/", whose slash means refusal; for "/r/ab" it is "a", which passes. Equal paths pass too, so
// the caller has to reject them beforehand.
bool HLVLocalFilesystem::canCopyMoveSrc(const std::string& source, const std::string& destination) {
  if (destination.find(source) == std::string::npos || source.empty()) return true;
  const std::size_t from = source.size() - 1;
  const std::size_t length = destination.size() >= source.size() ? destination.size() - source.size() : 0;
  if (from >= destination.size()) return true;
  return destination.substr(from, length).find('/') == std::string::npos;
}

// Copies or moves one entry under a new name. The destination is checked first, then the source,
// and the disk is changed only after these checks. Both paths are resolved by their own file
// system, since the source may have another root and confinement.
void HLVLocalFilesystem::copyFileToURL(const HLVFilesystemURL& destination, const std::string& newName,
                                       HLVFileSystem& sourceFileSystem, const HLVFilesystemURL& source, bool copy,
                                       const ResultCallback& callback) {
  // The new entry: the name joined to the destination, confined to the root.
  const std::string destinationFull = confinedPath(hlvStripQueryParameters(destination.fullPath.value_or("")));
  const std::string destinationDir = filesystemPathForFullPath(destinationFull);
  // The name is resolved together with the directory, so "../x" in "/docs" lands at "/x" and
  // cannot leave the root.
  const std::string newFull = confinedPath(destinationFull + "/" + newName);
  const std::string newPath = filesystemPathForFullPath(newFull);
  if (const int refused = writeRefusal(newPath)) {
    callback(hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, refused));
    return;
  }
  const bool newExists = exists(newPath);
  const bool newIsDirectory = newExists && isDirectory(newPath);

  if (!isDirectory(destinationDir)) {
    callback(hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, NOT_FOUND_ERR));
    return;
  }

  auto* localSource = dynamic_cast<HLVLocalFilesystem*>(&sourceFileSystem);
  if (!localSource) {
    // A source that is not local offers no native path, so its whole content is read (0 to -1) and
    // written here. The lambda holds references to locals of this method and must therefore run
    // before readFileAtURL returns.
    sourceFileSystem.readFileAtURL(source, 0, -1, [&](std::optional<std::string> bytes, std::optional<std::string>, int error) {
      if (!bytes || error != 0) {
        callback(hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, error != 0 ? error : NOT_FOUND_ERR));
        return;
      }
      // An empty string from writeFileAtomically means success.
      if (!writeFileAtomically(newPath, *bytes).empty()) {
        callback(hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, ABORT_ERR));
        return;
      }
      callback(HLVPluginResult::resultWithStatusMessageAsDictionary(HLVCommandStatus_OK, makeEntryForPath(newFull, false)));
    });
    return;
  }

  const std::string sourcePath = localSource->filesystemPathForFullPath(source.fullPath.value_or(""));
  // A copy only reads the source, while a move takes it out of its directory and needs write
  // access there.
  if (const int refused = copy ? localSource->readRefusal(sourcePath) : localSource->entryWriteRefusal(sourcePath)) {
    callback(hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, refused));
    return;
  }
  if (!exists(sourcePath)) {
    callback(hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, NOT_FOUND_ERR));
    return;
  }
  const bool sourceIsDirectory = isDirectory(sourcePath);
  auto fail = [&](int code) { callback(hlvFileErrorResult(HLVCommandStatus_IO_EXCEPTION, code)); };

  // Renaming a path onto itself would succeed without doing anything, so it is refused explicitly.
  if (newPath == sourcePath) return fail(INVALID_MODIFICATION_ERR);
  if (sourceIsDirectory && newExists && !newIsDirectory) return fail(INVALID_MODIFICATION_ERR);
  // A root is never moved away.
  if (!copy && localSource->isRootPath(sourcePath)) return fail(NO_MODIFICATION_ALLOWED_ERR);

  std::error_code ec;
  if (copy) {
    // Checked before the existence test, so a directory copied into itself is refused as an
    // invalid modification. A copy does not overwrite: a taken name is PATH_EXISTS_ERR, whereas a
    // move may replace it.
    if (sourceIsDirectory && !canCopyMoveSrc(sourcePath, newPath)) return fail(INVALID_MODIFICATION_ERR);
    if (newExists) return fail(PATH_EXISTS_ERR);
    fs::copy(sourcePath, newPath, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  } else {
    if (!sourceIsDirectory && newIsDirectory) return fail(INVALID_MODIFICATION_ERR);
    if (sourceIsDirectory && !canCopyMoveSrc(sourcePath, newPath)) return fail(INVALID_MODIFICATION_ERR);
    // An existing file or empty directory is replaced by the rename itself,
    // never removed first.
    if (newExists && newIsDirectory && !fs::is_empty(newPath, ec)) return fail(INVALID_MODIFICATION_ERR);
    // Drops whatever is_empty left, so that only the move's own error is mapped below.
    ec.clear();
    moveItem(sourcePath, newPath, ec);
  }
  if (ec) return fail(copyMoveErrorCode(ec));
  callback(HLVPluginResult::resultWithStatusMessageAsDictionary(HLVCommandStatus_OK,
                                                                makeEntryForPath(newFull, sourceIsDirectory)));
}

// Reads the bytes from start up to but not including end; a negative end means up to the end of
// the file. The callback gets either the bytes with error 0, or no bytes with an error code, and
// the MIME type in both cases.
void HLVLocalFilesystem::readFileAtURL(const HLVFilesystemURL& url, std::int64_t start, std::int64_t end,
                                       const ReadCallback& callback) {
  const std::string native = filesystemPathForFullPath(url.fullPath.value_or(""));
  const std::string mimeType = hlvMimeTypeFromPath(native).value_or("*/*");
  if (const int refused = readRefusal(native)) {
    callback(std::nullopt, mimeType, refused);
    return;
  }
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    callback(std::nullopt, mimeType, NOT_FOUND_ERR);
    return;
  }
  struct stat info {};
  std::optional<std::string> bytes;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t offset = start > 0 ? static_cast<std::uint64_t>(start) : 0;
    // The largest value stands for "no limit" and is cut down to what the file holds: with size
    // 100, start 90 and end 120, count goes from 30 to 10.
    std::uint64_t count = end < 0 ? UINT64_MAX : static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(start);
    const std::uint64_t available = offset < size ? size - offset : 0;
    count = std::min(count, available);
    // Compared after clamping, so a huge requested range over a small file is still served.
    if (count > kMaxReadBytes) {
      // More than a page can be handed at once: refused, not attempted.
      ::close(fd);
      callback(std::nullopt, mimeType, NOT_READABLE_ERR);
      return;
    }
    std::string buffer(count, '\0');
    std::size_t got = 0;
    bool failed = false;
    while (got < count) {
      const ssize_t n = ::pread(fd, buffer.data() + got, count - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      // An error discards everything read so far, but an early end of file, as when the file
      // shrinks meanwhile, keeps the shorter result.
      if (n < 0) failed = true;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (!failed) {
      buffer.resize(got);
      bytes = std::move(buffer);
    }
  }
  ::close(fd);
  // Something that opens but is not a regular file, such as a directory, arrives here without
  // bytes and is reported as not found.
  if (bytes) {
    callback(std::move(bytes), mimeType, 0);
  } else {
    callback(std::nullopt, mimeType, NOT_FOUND_ERR);
  }
}

// None means that nothing is at the path; an entry of unknown type gets the generic binary type
// instead.
std::optional<std::string> HLVLocalFilesystem::mimeTypeForFileAtPath(const std::string& path) {
  if (!exists(path)) return std::nullopt;
  return hlvMimeTypeFromPath(path).value_or("application/octet-stream");
}

void HLVLocalFilesystem::getFileMetadataForURL(const HLVFilesystemURL& url, const ResultCallback& callback) {
  const std::string native = filesystemPathForFullPath(url.fullPath.value_or(""));
  if (const int refused = readRefusal(native)) {
    callback(hlvFileErrorResult(HLVCommandStatus_ERROR, refused));
    return;
  }
  struct stat info {};
  if (::stat(native.c_str(), &info) != 0) {
    // Kept in a local because logging may change errno before the code is chosen.
    const int error = errno;
    logf("error getting metadata: {}", std::strerror(error));
    callback(hlvFileErrorResult(HLVCommandStatus_ERROR, error == ENOENT || error == ENOTDIR ? NOT_FOUND_ERR : ABORT_ERR));
    return;
  }
  Json metadata = Json::object();
  // The path is returned as the caller gave it, not in its resolved form.
  metadata["fullPath"] = url.fullPath.value_or("");
  metadata["type"] = mimeTypeForFileAtPath(native).value_or("application/octet-stream");
  metadata["name"] = hlvLastPathComponent(native);
  // The size the system records for a directory says nothing about its content, so anything but a
  // regular file reports 0.
  metadata["size"] = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : std::uint64_t{0};
  metadata["lastModifiedDate"] =
      static_cast<double>(info.st_mtim.tv_sec) * 1000.0 + static_cast<double>(info.st_mtim.tv_nsec / 1000000);
  callback(HLVPluginResult::resultWithStatusMessageAsDictionary(HLVCommandStatus_OK, std::move(metadata)));
}

}  // namespace halvane
