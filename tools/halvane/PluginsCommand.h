#pragma once
#include <string>
#include <vector>

namespace halvane::tool {

// `halvane plugins <app-folder>`: the features the app's config.xml declares,
// the class each maps to, and whether this host has a plugin of that name.
// Exits 1 when a feature names a class the host does not have.
int pluginsCommand(const std::vector<std::string>& args);
// The usage text `halvane help plugins` and `halvane plugins --help` print.
extern const char* const kPluginsUsage;

}  // namespace halvane::tool
