/*
 * Turns the files of one folder into photo assets and back: a file's path relative to the folder
 * becomes the id in an asset URL, and that id, decoded and checked, leads to the file again.
 * Reading or describing an asset first tests that the folder can be opened, then resolves the URL,
 * then touches the file. The answers keep two outcomes apart: an error text when the library or a
 * read is refused, and an empty answer when the URL names no regular file. The folder path is the
 * only state, so nothing is cached between calls.
 */
#include "HLVFolderPhotoLibrary.h"

#include "HLVURL.h"
#include "Platform/PathConfinement.h"
#include "Platform/Text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace fs = std::filesystem;

namespace halvane {

HLVFolderPhotoLibrary::HLVFolderPhotoLibrary(fs::path folder) : folder_(std::move(folder)) {}

std::optional<std::string> HLVFolderPhotoLibrary::folderError() const {
  // Opening the directory also tests read permission, which a plain stat would not.
  DIR* dir = ::opendir(folder_.c_str());
  if (!dir) return "The photo library folder " + folder_.string() + " cannot be read: " + std::strerror(errno);
  ::closedir(dir);
  return std::nullopt;
}

std::optional<std::string> HLVFolderPhotoLibrary::assetURLForFile(const fs::path& file) const {
  const fs::path normal = file.lexically_normal(), folder = folder_.lexically_normal();
  if (!isPathInside(normal, folder, false)) return std::nullopt;
  const fs::path relative = normal.lexically_relative(folder);
  std::string extension = relative.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::toupper(c); });
  // The id: the relative path with everything but unreserved characters and
  // "/" escaped, so that it never breaks the query.
  std::string id;
  // "a b/cat.jpg" becomes id=a%20b/cat.jpg with ext=JPG. A raw "&" in a name would end the id
  // early when fileForAssetURL splits the query.
  for (unsigned char c : relative.generic_string()) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      id += static_cast<char>(c);
    } else {
      appendPercentEncoded(id, c);
    }
  }
  const std::string ext = percentEncode(extension, HLVURLComponent::Query);
  return "assets-library://asset/asset." + ext + "?id=" + id + "&ext=" + ext;
}

std::optional<fs::path> HLVFolderPhotoLibrary::fileForAssetURL(const std::string& assetURL) const {
  auto parts = parseURL(assetURL);
  if (!parts || parts->scheme != "assets-library" || !parts->query) return std::nullopt;
  std::optional<std::string> id;
  std::string_view query = *parts->query;
  // Walks the "&"-separated pairs. If "id=" occurs more than once, the last one wins.
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    if (pair.substr(0, 3) == "id=") id = percentDecode(pair.substr(3));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  // A NUL byte would cut the path short once it is passed to the system as a C string.
  if (!id || id->empty() || id->find('\0') != std::string::npos) return std::nullopt;
  const fs::path relative(*id);
  if (relative.is_absolute()) return std::nullopt;
  // The test runs on the decoded path, so an escaped "%2E%2E" is caught as ".." too.
  for (const auto& component : relative) {
    if (component == ".." || component == ".") return std::nullopt;
  }
  return folder_ / relative;
}

HLVPhotoLibraryAnswer<HLVPhotoAssetInfo> HLVFolderPhotoLibrary::assetInfo(const std::string& assetURL) {
  if (auto error = folderError()) return {std::nullopt, error};
  auto file = fileForAssetURL(assetURL);
  struct stat info {};
  if (!file || ::stat(file->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  HLVPhotoAssetInfo asset;
  asset.fileName = file->filename().string();
  asset.size = static_cast<std::uint64_t>(info.st_size);
  // Whole milliseconds: 5 s and 250999999 ns give 5250.
  asset.modifiedMs =
      static_cast<double>(info.st_mtim.tv_sec) * 1000.0 + static_cast<double>(info.st_mtim.tv_nsec / 1000000);
  return {asset, std::nullopt};
}

HLVPhotoLibraryAnswer<std::string> HLVFolderPhotoLibrary::readAsset(const std::string& assetURL, std::uint64_t offset,
                                                                    std::optional<std::uint64_t> length) {
  if (auto error = folderError()) return {std::nullopt, error};
  auto file = fileForAssetURL(assetURL);
  if (!file) return {};
  const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A file that is not there is an empty answer; other failures, such as missing permission,
    // carry a text.
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return {std::nullopt, "The photo " + file->string() + " cannot be read: " + std::strerror(errno)};
  }
  struct stat info {};
  // The type is taken from the open descriptor, so it describes the very file that is read below.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return {};
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // Clamping keeps the range inside the file: size 100, offset 90 and length 20 give 10 bytes. An
  // offset at or past the end gives an empty string, which is still a success.
  const std::uint64_t available = offset < size ? size - offset : 0;
  const std::uint64_t count = std::min(length.value_or(available), available);
  std::string bytes(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd, bytes.data() + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return {std::move(bytes), std::nullopt};
}

std::optional<std::string> HLVFolderPhotoLibrary::accessError() {
  struct stat info {};
  // Only a missing folder is let through here, because addPicture creates it on demand.
  if (::stat(folder_.c_str(), &info) != 0 && errno == ENOENT) return std::nullopt;
  return folderError();
}

HLVPhotoLibraryAnswer<std::string> HLVFolderPhotoLibrary::addPicture(const std::string& bytes,
                                                                     const std::string& extension) {
  std::error_code ignored;
  fs::create_directories(folder_, ignored);
  if (auto error = folderError()) return {std::nullopt, error};
  // Written under a temporary name first, then linked to a free final name:
  // link() never replaces an existing picture, and the picture appears whole.
  std::string temporary = (folder_ / ".hlv-new-XXXXXX").string();
  // mkstemp fills in the X characters in place. The file sits in the library folder because a hard
  // link cannot cross file systems.
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return {std::nullopt, "The photo library folder cannot be written: " + std::string(std::strerror(errno))};
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool complete = written == bytes.size() && ::fsync(fd) == 0;
  // Saved at once, since close and unlink may overwrite errno.
  const int writeErrno = errno;
  ::close(fd);
  if (!complete) {
    ::unlink(temporary.c_str());
    return {std::nullopt, "The picture could not be written: " + std::string(std::strerror(writeErrno))};
  }
  const std::string stem = "photo-" + std::to_string(static_cast<long long>(std::time(nullptr)));
  // Pictures added within the same second share a stem, so a taken name leads to the next:
  // photo-1000.jpg, photo-1000-1.jpg, photo-1000-2.jpg.
  for (int n = 0; n < 10000; ++n) {
    const fs::path target = folder_ / (stem + (n ? "-" + std::to_string(n) : std::string()) + "." + extension);
    if (::link(temporary.c_str(), target.c_str()) == 0) {
      ::unlink(temporary.c_str());
      auto url = assetURLForFile(target);
      if (!url) return {std::nullopt, "The picture was saved outside the photo library"};
      return {*url, std::nullopt};
    }
    // Only a taken name is worth another try; other errors would repeat for each candidate.
    if (errno != EEXIST) break;
  }
  const int linkErrno = errno;
  ::unlink(temporary.c_str());
  return {std::nullopt, "The picture could not be added: " + std::string(std::strerror(linkErrno))};
}

}  // namespace halvane
