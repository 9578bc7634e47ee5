/*
 * Resolves an app's bundle folder, its data folders and its desktop entry name. Bundle fixes its
 * root and loads Info.plist once, in the constructor, and later key lookups read that copy.
 * SandboxPaths only works out paths until ensureCreated is called, which makes the folders and
 * checks who owns them and who may write to them. The desktop entry functions are plain string
 * mappings that share no state with the classes.
 */
#include "Bundle.h"

#include "Logger.h"
#include "PathConfinement.h"
#include "PropertyList.h"

#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvane {

namespace fs = std::filesystem;

// The root is made absolute once, so a later change of the working directory does not move the
// bundle.
Bundle::Bundle(fs::path root) : root_(fs::absolute(std::move(root)).lexically_normal()) {
  const fs::path plist = root_ / "Info.plist";
  std::error_code ec;
  if (fs::exists(plist, ec)) {
    Json info = PropertyList::parseFile(plist);
    // Refusing other types here keeps info_ a JSON object, which the key lookup relies on.
    if (!info.is_object()) throw PropertyListError(plist.string(), 1, "the top-level value is not a <dict>");
    info_ = std::move(info);
  }
}

std::optional<fs::path> Bundle::pathForResource(const std::string& name, const std::string& type,
                                                const std::string& directory) const {
  std::string file = name;
  if (!type.empty()) file += "." + type;
  fs::path candidate = (directory.empty() ? root_ : root_ / directory) / file;
  candidate = candidate.lexically_normal();
  // Joining an absolute name or directory replaces the root, and ".." can climb out of it, so the
  // test looks at the joined, normalised path and not at the inputs.
  if (!isPathInside(candidate, root_)) return std::nullopt;
  std::error_code ec;
  if (!fs::exists(candidate, ec)) return std::nullopt;
  return candidate;
}

Json Bundle::objectForInfoDictionaryKey(const std::string& key) const {
  auto it = info_.find(key);
  return it == info_.end() ? Json() : *it;
}

std::string Bundle::bundleIdentifier() const {
  auto id = objectForInfoDictionaryKey("CFBundleIdentifier");
  if (id.is_string() && !id.get<std::string>().empty()) return id.get<std::string>();
  std::string folder = root_.filename().string();
  // filename() is empty for a path that ends in a separator, such as "/".
  if (folder.empty()) folder = "app";
  return "org.quenlow.halvane.app." + folder;
}

SandboxPaths::SandboxPaths(const std::string& bundleIdentifier, std::optional<fs::path> dataHome) {
  std::string safe = bundleIdentifier;
  // With separators replaced, the identifier stays a single folder name: "a/b" becomes "a_b".
  for (char& c : safe) {
    if (c == '/' || c == '\\') c = '_';
  }
  // These values would make home_ the data home itself or its parent instead of a folder of the
  // app's own.
  if (safe.empty() || safe == "." || safe == "..") safe = "_";
  const fs::path base = dataHome ? *dataHome : defaultDataHome();
  // home_ stays empty when there is no data home, and ensureCreated reports that.
  if (!base.empty()) home_ = base / safe;
}

std::optional<std::string> SandboxPaths::unsafeFolderReason(const fs::path& folder) {
  // stat follows symbolic links, so the folder judged is the link's target.
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return std::string("it cannot be read");
  if (!S_ISDIR(info.st_mode)) return std::string("it is not a folder");
  if (info.st_uid != ::geteuid()) return std::string("it belongs to another user");
  // Only write access counts: mode 0755 passes and 0775 does not.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::string("other users may write to it");
  return std::nullopt;
}

bool SandboxPaths::ensureCreated() const {
  if (home_.empty()) {
    logError("ERROR: no folder for the app's data: HOME is not set and the user has no home folder (give --data-home)");
    return false;
  }
  // The data home and the app's folder hold its documents, defaults and
  // served snapshots: a folder another user created first (one under /tmp,
  // say) would give that user all of them.
  const fs::path dataHome = home_.parent_path();
  std::vector<fs::path> created;
  for (const auto& dir : {dataHome, home_}) {
    std::error_code ec;
    // create_directories answers true only when it made the folder, so one that already existed
    // keeps its mode.
    if (fs::create_directories(dir, ec)) created.push_back(dir);
    if (ec) {
      logError("ERROR: cannot create the app folder {}: {}", dir.string(), ec.message());
      return false;
    }
  }
  // Comes before the check below: with a loose umask a new folder could be writable by the group
  // and fail it.
  for (const auto& dir : created) {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  for (const auto& dir : {dataHome, home_}) {
    if (auto reason = unsafeFolderReason(dir)) {
      logError("ERROR: the app's data folder {} is not safe to use: {}; use a folder of your own that only you "
               "can write (chmod go-w), or another --data-home",
               dir.string(), *reason);
      return false;
    }
  }
  // Made only after the two outer folders have passed. For the defaults file just its folder is
  // made, not the file.
  for (const auto& dir : {documents(), library(), caches(), tmp(), userDefaultsFile().parent_path()}) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
      logError("ERROR: cannot create the app folder {}: {}", dir.string(), ec.message());
      return false;
    }
  }
  return true;
}

fs::path SandboxPaths::defaultDataHome() {
  if (const char* override = std::getenv("HALVANE_DATA_HOME"); override && *override) return override;
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory specification asks.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
    return fs::path(xdg) / "halvane";
  }
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local" / "share" / "halvane";
  // No HOME: the user's home folder from the password database, never a
  // shared folder such as /tmp.
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // getpwuid_r returns 0 with found left null when the user has no entry, so both are tested. The
  // strings live in buffer, so the path is built before it goes away.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    return fs::path(found->pw_dir) / ".local" / "share" / "halvane";
  }
  return {};
}

namespace {
// An application id as D-Bus and the desktop take it: two or more elements
// of [A-Za-z0-9_-] joined by ".", none empty or starting with a digit, at
// most 255 characters.
bool isApplicationId(const std::string& id) {
  if (id.empty() || id.size() > 255) return false;
  std::size_t elements = 0;
  std::size_t start = 0;
  while (true) {
    // Each pass takes one element, and the last has no dot after it. A trailing dot leaves an
    // empty element, which is refused.
    const std::size_t dot = id.find('.', start);
    const std::string element = id.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (element.empty() || (element[0] >= '0' && element[0] <= '9')) return false;
    for (unsigned char c : element) {
      const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
      if (!kept) return false;
    }
    ++elements;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return elements >= 2;
}
}  // namespace

std::string desktopEntryIdForBundle(const std::string& bundleIdentifier) {
  // "org.example.app" gives "org.example.app.desktop", while "my app" falls through to
  // "halvane-my_app.desktop".
  if (isApplicationId(bundleIdentifier)) return bundleIdentifier + ".desktop";
  return legacyDesktopEntryIdForBundle(bundleIdentifier);
}

std::string legacyDesktopEntryIdForBundle(const std::string& bundleIdentifier) {
  std::string id;
  // Works byte by byte, so a two-byte UTF-8 letter becomes two underscores.
  for (unsigned char c : bundleIdentifier) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == '_';
    id += kept ? static_cast<char>(c) : '_';
  }
  return "halvane-" + (id.empty() ? std::string("app") : id) + ".desktop";
}

}  // namespace halvane
