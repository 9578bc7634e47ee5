#pragma once
#include <string>
#include <vector>

namespace halvane::tool {

// `halvane register <app-folder>`: makes the desktop open the app's URL
// schemes (Info.plist CFBundleURLTypes) with `halvane run <app> <url>`.
int registerCommand(const std::vector<std::string>& args);
// The usage text `halvane help register` and `halvane register --help` print.
extern const char* const kRegisterUsage;

}  // namespace halvane::tool
