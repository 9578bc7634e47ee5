#pragma once
#include <string>
#include <vector>

namespace halvane::tool {

// `halvane permission <app-folder|bundle-id> notifications
//  allow|deny|provisional|reset [--badges on|off] [--data-home FOLDER]`:
// changes the app's notification-permission record (what the badge and push
// plugins read), as a user would in the system settings. Use it while the app
// is not running: a running app writes its own copy of its defaults back.
int permissionCommand(const std::vector<std::string>& args);
// The usage text `halvane help permission` and `halvane permission --help` print.
extern const char* const kPermissionUsage;

}  // namespace halvane::tool
