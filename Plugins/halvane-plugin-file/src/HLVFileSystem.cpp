/*
 * Path and file attribute helpers shared by the file systems. Splitting, stripping and normalising
 * paths work on the text alone, so they neither follow links nor check that anything exists. The
 * backup and free-space helpers ask the operating system and report failure through their return
 * value. No state is kept between calls.
 */
#include "HLVFileSystem.h"

#include "Platform/MimeTypes.h"
#include "Platform/Text.h"

#include <sys/statvfs.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace halvane {

namespace {
constexpr const char* kBackupAttribute = "user.xdg.robots.backup";

}  // namespace

std::optional<std::string> hlvMimeTypeFromPath(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  // Only the last component is searched for a dot, so "/a.b/readme" has no extension and gets no
  // type.
  const std::string name = hlvLastPathComponent(*path);
  const std::size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (!extension.empty()) {
    if (auto mime = mimeTypeForExtension(extension)) return mime;
  }
  // Fallbacks for what the registry does not know. The last two match anywhere in the extension,
  // so "wave" also gives audio/wav.
  const std::string lower = asciiLowercase(extension);
  if (lower == "m4a") return "audio/mp4";
  if (lower.find("wav") != std::string::npos) return "audio/wav";
  if (lower.find("css") != std::string::npos) return "text/css";
  return std::nullopt;
}

std::string hlvLastPathComponent(const std::string& path) {
  if (path.empty()) return "";
  // Trailing slashes are skipped first: for "/a/b/" end is 3 and slash is 2, which gives "b".
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  const std::size_t slash = path.rfind('/', end);
  return path.substr(slash == std::string::npos ? 0 : slash + 1, slash == std::string::npos ? end + 1 : end - slash);
}

std::string hlvStripQueryParameters(const std::string& path) {
  const std::size_t query = path.find('?');
  return query == std::string::npos ? path : path.substr(0, query);
}

std::string hlvNormalizePath(const std::string& path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string> kept;
  std::size_t start = absolute ? 1 : 0;
  // "<=" lets a trailing "/" yield a final empty component, so "/a/" stays "/a/". Empty components
  // and "." are kept.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    if (component == "..") {
      // "/a/b/../c" becomes "/a/c". A ".." with nothing before it is dropped, so the result cannot
      // climb above its start.
      if (!kept.empty()) kept.pop_back();
    } else {
      kept.push_back(std::move(component));
    }
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '/';
    out += kept[i];
  }
  return out;
}

bool hlvSetExcludedFromBackup(const std::filesystem::path& path, bool excluded, std::string* error) {
  int rc;
  if (excluded) {
    rc = ::setxattr(path.c_str(), kBackupAttribute, "false", 5, 0);
  } else {
    rc = ::removexattr(path.c_str(), kBackupAttribute);
    // A missing attribute already means "not excluded", so clearing it twice succeeds.
    if (rc != 0 && errno == ENODATA) rc = 0;
  }
  if (rc != 0 && error) *error = std::strerror(errno);
  return rc == 0;
}

std::optional<bool> hlvIsExcludedFromBackup(const std::filesystem::path& path) {
  char value[16] = {};
  // A value longer than 15 bytes fails with ERANGE and gives none, not false.
  const ssize_t size = ::getxattr(path.c_str(), kBackupAttribute, value, sizeof value - 1);
  if (size < 0) {
    if (errno == ENODATA) return false;
    return std::nullopt;
  }
  return std::string_view(value, static_cast<std::size_t>(size)) == "false";
}

std::optional<std::uint64_t> hlvFreeDiskSpace(const std::filesystem::path& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
  // f_bavail counts units of f_frsize: 1000 units of 4096 bytes are 4096000. Widening first keeps
  // the product from overflowing 32 bits.
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

}  // namespace halvane
