#pragma once
// The application bundle: the app folder holding www/, config.xml and
// Info.plist, with resource lookup and the Info.plist dictionary.
#include "Json.h"

#include <filesystem>
#include <optional>
#include <string>

namespace halvane {

class Bundle {
 public:
  // Reads Info.plist when present (a malformed one throws PropertyListError).
  explicit Bundle(std::filesystem::path root);

  const std::filesystem::path& bundlePath() const { return root_; }
  std::filesystem::path resourcePath() const { return root_; }

  // Finds "<name>.<type>" (or "<name>" when type is empty) in the bundle,
  // inside `directory` when given. Paths that would leave the bundle are
  // refused. Returns nothing when the file does not exist.
  std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& type,
                                                       const std::string& directory = {}) const;

  const Json& infoDictionary() const { return info_; }
  // A value of Info.plist, or null.
  Json objectForInfoDictionaryKey(const std::string& key) const;

  // CFBundleIdentifier, or a name derived from the folder when absent.
  std::string bundleIdentifier() const;

 private:
  std::filesystem::path root_;
  Json info_ = Json::object();
};

// The per-app sandbox folders: Documents, Library, Library/Caches and tmp
// under <data home>/<bundle identifier>. The data home is $XDG_DATA_HOME
// (or ~/.local/share) followed by "halvane", unless overridden (tests).
// The desktop entry (file name) that stands for an app on the desktop:
// "<bundle identifier>.desktop", the name the desktop looks the running app
// up by, when the identifier is a valid application id (which is also when
// the app has it on the bus); otherwise the older form below.
std::string desktopEntryIdForBundle(const std::string& bundleIdentifier);
// "halvane-<id>.desktop", with every character other than letters, digits,
// ".", "-" and "_" replaced by "_" (so a hostile identifier can name no other
// folder); "halvane-app.desktop" for an empty identifier. The name earlier
// versions gave every entry: `halvane register` removes it.
std::string legacyDesktopEntryIdForBundle(const std::string& bundleIdentifier);

class SandboxPaths {
 public:
  SandboxPaths(const std::string& bundleIdentifier, std::optional<std::filesystem::path> dataHome = std::nullopt);

  // Creates the folders that do not exist yet (the data home and the app's
  // folder only the user may enter). Returns false (and logs) on failure, and
  // when the data home or the app's folder belongs to another user or others
  // may write to it.
  bool ensureCreated() const;

  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path documents() const { return home_ / "Documents"; }
  std::filesystem::path library() const { return home_ / "Library"; }
  std::filesystem::path caches() const { return home_ / "Library" / "Caches"; }
  std::filesystem::path tmp() const { return home_ / "tmp"; }
  std::filesystem::path userDefaultsFile() const { return home_ / "Library" / "Preferences" / "defaults.json"; }

  // HALVANE_DATA_HOME, else $XDG_DATA_HOME/halvane, else
  // ~/.local/share/halvane (the home folder from the password database when
  // HOME is unset); empty when there is none.
  static std::filesystem::path defaultDataHome();
  // Why a folder is not safe to keep the app's data in (another user's, or
  // writable by group or others), or none.
  static std::optional<std::string> unsafeFolderReason(const std::filesystem::path& folder);

 private:
  std::filesystem::path home_;
};

}  // namespace halvane
