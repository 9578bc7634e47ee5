#include "Bundle.h"

#include "Logger.h"
#include "PropertyList.h"

#include <cstdlib>

namespace halvane {

namespace fs = std::filesystem;

namespace {
// True when `path` (already normalised) stays inside `root`.
bool isInside(const fs::path& root, const fs::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // trailing separator of the root
    if (p == path.end() || *r != *p) return false;
  }
  return true;
}
}  // namespace

Bundle::Bundle(fs::path root) : root_(fs::absolute(std::move(root)).lexically_normal()) {
  const fs::path plist = root_ / "Info.plist";
  std::error_code ec;
  if (fs::exists(plist, ec)) {
    Json info = PropertyList::parseFile(plist);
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
  if (!isInside(root_, candidate)) return std::nullopt;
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
  if (folder.empty()) folder = "app";
  return "org.quenlow.halvane.app." + folder;
}

SandboxPaths::SandboxPaths(const std::string& bundleIdentifier, std::optional<fs::path> dataHome) {
  std::string safe = bundleIdentifier;
  for (char& c : safe) {
    if (c == '/' || c == '\\') c = '_';
  }
  if (safe.empty() || safe == "." || safe == "..") safe = "_";
  home_ = (dataHome ? *dataHome : defaultDataHome()) / safe;
}

bool SandboxPaths::ensureCreated() const {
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
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
    return fs::path(xdg) / "halvane";
  }
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / ".local" / "share" / "halvane";
}

std::string desktopEntryIdForBundle(const std::string& bundleIdentifier) {
  std::string id;
  for (unsigned char c : bundleIdentifier) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == '_';
    id += kept ? static_cast<char>(c) : '_';
  }
  return "halvane-" + (id.empty() ? std::string("app") : id) + ".desktop";
}

}  // namespace halvane
