#pragma once
#include <string>
#include <vector>

namespace halvane::tool {

// halvane package <app-folder> --out FOLDER: a Debian package of the app.
int packageCommand(const std::vector<std::string>& args);
// The usage text `halvane help package` and `halvane package --help` print.
extern const char* const kPackageUsage;

}  // namespace halvane::tool
