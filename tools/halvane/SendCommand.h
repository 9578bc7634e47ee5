#pragma once
#include <string>
#include <vector>

namespace halvane::tool {

// `halvane send <app-folder|bundle-id> <verb> [args...]`: runs an
// outside-event verb in the running instance of the app (found on the
// session bus by its bundle identifier) and prints what it answers.
int sendCommand(const std::vector<std::string>& args);

}  // namespace halvane::tool
