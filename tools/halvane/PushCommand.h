#pragma once
#include <string>
#include <vector>

namespace halvane::tool {

// `halvane push <app-folder|bundle-id> --title T --body B [--data JSON]
// [--url URL] [--button id:text]... [--id ID] [--in-app TEXT|JSON]`:
// delivers one push message to the running instance of the app (found on
// the session bus by its bundle identifier) through its "push" verb.
int pushCommand(const std::vector<std::string>& args);
// The usage text `halvane help push` and `halvane push --help` print.
extern const char* const kPushUsage;

}  // namespace halvane::tool
