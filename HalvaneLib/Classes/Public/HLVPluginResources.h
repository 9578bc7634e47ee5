#pragma once
// Resources a plugin ships in its own resource bundle: the folder
// "<ClassName>.bundle" among the app bundle's resources.
//
// Localised strings live in "<ClassName>.bundle/<language>.lproj/
// Localizable.strings" (read by HLVStringsTable, the reader the app's own
// tables use: see HLVLocalization.h). The languages
// are tried in the order given, then "Base", then a Localizable.strings at
// the top of the resource bundle. A key found nowhere answers itself.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace halvane {

class Bundle;
class HLVPlugin;

class HLVPluginResources {
 public:
  static std::string pluginLocalizedString(const HLVPlugin& plugin, const Bundle& mainBundle, const std::string& key,
                                           const std::vector<std::string>& preferredLanguages = {"en"});

  // The name of the image as the platform looks it up: "<ClassName>.bundle/<name>".
  static std::string pluginImageResourceName(const HLVPlugin& plugin, const std::string& name);
  // The image file: "<name>" or "<name>.png" inside the plugin's resource bundle.
  static std::optional<std::filesystem::path> pluginImageResource(const HLVPlugin& plugin, const Bundle& mainBundle,
                                                                  const std::string& name);

  // The value of `key` in one strings table; none when the file or the key
  // is missing or the file is not a strings table.
  static std::optional<std::string> lookUpStringsFile(const std::filesystem::path& file, const std::string& key);
};

}  // namespace halvane
