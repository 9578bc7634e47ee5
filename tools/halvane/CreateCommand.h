#pragma once
#include <string>
#include <vector>

namespace halvane::tool {

// `halvane create <folder> [--id ID] [--name NAME]`. Returns the exit code.
int createCommand(const std::vector<std::string>& args);
// The usage text `halvane help create` and `halvane create --help` print.
extern const char* const kCreateUsage;

}  // namespace halvane::tool
