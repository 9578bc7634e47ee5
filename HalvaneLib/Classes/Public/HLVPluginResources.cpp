/*
 * Finds the strings and images a plugin ships by turning its class name into a bundle name and
 * searching there. For text, candidate folders are listed first, then read in turn through
 * lookUpStringsFile until one has the key. Nothing is kept here between calls, and a miss is an
 * ordinary answer: the key itself for text, none for an image file.
 */
#include "HLVPluginResources.h"

#include "HLVLocalization.h"
#include "HLVPlugin.h"
#include "Platform/Bundle.h"

namespace halvane {

std::optional<std::string> HLVPluginResources::lookUpStringsFile(const std::filesystem::path& file,
                                                                 const std::string& key) {
  const auto entries = HLVStringsTable::read(file);
  if (!entries) return std::nullopt;
  const auto found = entries->find(key);
  if (found == entries->end()) return std::nullopt;
  return found->second;
}

std::string HLVPluginResources::pluginLocalizedString(const HLVPlugin& plugin, const Bundle& mainBundle,
                                                      const std::string& key,
                                                      const std::vector<std::string>& preferredLanguages) {
  auto resourceBundle = mainBundle.pathForResource(plugin.className(), "bundle");
  if (!resourceBundle) return key;
  std::vector<std::filesystem::path> tables;
  for (const auto& language : preferredLanguages) tables.push_back(*resourceBundle / (language + ".lproj"));
  tables.push_back(*resourceBundle / "Base.lproj");
  tables.push_back(*resourceBundle);
  for (const auto& folder : tables) {
    // The optional is tested, not the text, so a key translated as an empty string still ends the
    // search. A missing file and a missing key both give none and move on to the next folder.
    if (auto value = lookUpStringsFile(folder / "Localizable.strings", key)) return *value;
  }
  return key;
}

std::string HLVPluginResources::pluginImageResourceName(const HLVPlugin& plugin, const std::string& name) {
  return plugin.className() + ".bundle/" + name;
}

std::optional<std::filesystem::path> HLVPluginResources::pluginImageResource(const HLVPlugin& plugin,
                                                                             const Bundle& mainBundle,
                                                                             const std::string& name) {
  const std::string folder = plugin.className() + ".bundle";
  // The name is tried as given first, so one carrying its own extension needs no ".png" added.
  if (auto path = mainBundle.pathForResource(name, "", folder)) return path;
  return mainBundle.pathForResource(name, "png", folder);
}

}  // namespace halvane
