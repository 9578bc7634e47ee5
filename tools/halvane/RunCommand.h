#pragma once
#include <string>
#include <vector>

namespace halvane::tool {

// `halvane run <app-folder> [options]`. Returns the process exit code.
int runCommand(const std::vector<std::string>& args);
// The usage text `halvane help run` and `halvane run --help` print.
extern const char* const kRunUsage;

}  // namespace halvane::tool
