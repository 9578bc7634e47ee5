#include "PermissionCommand.h"

#include "Platform/Bundle.h"
#include "Platform/NotificationPermission.h"
#include "Platform/UserDefaults.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>

namespace halvane::tool {

namespace fs = std::filesystem;

namespace {

int usage() {
  std::fputs("usage: halvane permission <app-folder|bundle-id> notifications allow|deny|provisional|reset\n"
             "                          [--badges on|off] [--data-home FOLDER]\n",
             stderr);
  return 2;
}

}  // namespace

int permissionCommand(const std::vector<std::string>& args) {
  if (args.size() < 3 || args[1] != "notifications") return usage();
  // An app folder names its bundle identifier; anything else is one.
  std::string identifier = args[0];
  try {
    if (fs::is_regular_file(fs::path(args[0]) / "config.xml")) identifier = Bundle(fs::absolute(args[0])).bundleIdentifier();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "halvane permission: %s: %s\n", args[0].c_str(), e.what());
    return 1;
  }
  if (identifier.empty() || identifier.find('/') != std::string::npos) {
    std::fprintf(stderr, "halvane permission: %s names no app\n", args[0].c_str());
    return 1;
  }

  NotificationSettings settings;
  const std::string& choice = args[2];
  if (choice == "allow") {
    settings = {NotificationSettings::Authorized, true};
  } else if (choice == "deny") {
    settings = {NotificationSettings::Denied, false};
  } else if (choice == "provisional") {
    settings = {NotificationSettings::Provisional, true};
  } else if (choice != "reset") {
    return usage();
  }
  std::optional<fs::path> dataHome;
  for (std::size_t i = 3; i < args.size(); ++i) {
    if (args[i] == "--badges" && i + 1 < args.size() && (args[i + 1] == "on" || args[i + 1] == "off")) {
      settings.badges = args[++i] == "on";
    } else if (args[i] == "--data-home" && i + 1 < args.size()) {
      dataHome = fs::absolute(args[++i]);
    } else {
      return usage();
    }
  }

  UserDefaults defaults(SandboxPaths(identifier, dataHome).userDefaultsFile());
  if (choice == "reset") {
    defaults.remove(kNotificationPermissionKey);
  } else {
    defaults.set(kNotificationPermissionKey,
                 Json{{"authorization", settings.authorization}, {"badges", settings.badges}});
  }
  if (!defaults.synchronize()) return 1;
  std::printf("%s: notifications %s, badges %s\n", identifier.c_str(), choice.c_str(), settings.badges ? "on" : "off");
  return 0;
}

}  // namespace halvane::tool
