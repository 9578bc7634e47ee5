/*
 * Reads the app's config.xml and looks up each declared class in the host's shared plugin
 * registry, printing one tab-separated line per feature. Exit code 2 means the list could not be
 * made, 1 that it was made but some class is missing.
 */
#include "PluginsCommand.h"

#include "CommandOptions.h"

#include "HLVConfigParser.h"
#include "HLVPluginClassRegistry.h"

#include <cstdio>
#include <filesystem>

namespace halvane::tool {

namespace fs = std::filesystem;

const char* const kPluginsUsage =
    "usage: halvane plugins <app-folder>\n"
    "  lists each <feature> of the app's config.xml, the class it maps to\n"
    "  (<param name=\"ios-package\">) and whether this host has that plugin\n";

int pluginsCommand(const std::vector<std::string>& args) {
  CommandOptions options("plugins", kPluginsUsage);
  const auto app = options.parseOne(args, "app folder");
  if (!app) return 2;
  const fs::path config = fs::path(*app) / "config.xml";
  HLVConfigParser parser;
  // An unreadable file shows up as a false result and other trouble as an exception; both end with
  // 2, keeping 1 for missing plugins.
  try {
    if (!parser.parseFile(config)) {
      std::fprintf(stderr, "halvane plugins: %s cannot be read\n", config.c_str());
      return 2;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "halvane plugins: %s: %s\n", config.c_str(), error.what());
    return 2;
  }
  const auto& registry = HLVPluginClassRegistry::shared();
  int missing = 0;
  for (const auto& [feature, className] : parser.pluginsDict()) {
    const bool found = registry.classNamed(className) != nullptr;
    if (!found) ++missing;
    std::printf("%s\t%s\t%s\n", feature.c_str(), className.c_str(), found ? "found" : "not found");
  }
  // The summary goes to stderr, so stdout holds nothing but the feature lines for a script to
  // split.
  if (missing > 0) {
    std::fprintf(stderr,
                 "halvane plugins: %d feature(s) name a class this host does not have; check the "
                 "<param name=\"ios-package\" value=\"...\"> of each in config.xml\n",
                 missing);
    return 1;
  }
  return 0;
}

}  // namespace halvane::tool
