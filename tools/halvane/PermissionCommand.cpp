/*
 * Changes an app's notification permission in one of two places. The arguments become a short word
 * list, which is checked before anything is changed and then sent to the running app as one line.
 * If the app answers or the exchange fails, the command ends there; otherwise the parsed settings
 * go into the app's defaults file. Wrong usage exits with 2, other failures with 1.
 */
#include "PermissionCommand.h"

#include "CommandOptions.h"
#include "SendCommand.h"

#include "Platform/Bundle.h"
#include "Platform/NotificationPermission.h"
#include "Platform/UserDefaults.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>

namespace halvane::tool {

namespace fs = std::filesystem;

const char* const kPermissionUsage =
    "usage: halvane permission <app-folder|bundle-id> notifications allow|deny|provisional|reset\n"
    "                          [--badges on|off] [--data-home FOLDER]\n"
    "  changes the app's notification permission (badges, push) as the user would:\n"
    "  in the running app when it listens on the session bus, else in its stored\n"
    "  settings (--data-home: the data folder it runs with)\n";

namespace {

int usage() {
  std::fputs(kPermissionUsage, stderr);
  return 2;
}

}  // namespace

int permissionCommand(const std::vector<std::string>& args) {
  CommandOptions parser("permission", kPermissionUsage);
  std::optional<std::string> badges, dataHomeOption;
  parser.text("badges", badges);
  parser.text("data-home", dataHomeOption);
  std::vector<std::string> positional;
  if (!parser.parse(args, positional)) return 2;
  if (positional.size() != 3 || positional[1] != "notifications") return usage();
  const auto found = bundleIdentifierFor(positional[0]);
  if (!found) {
    std::fprintf(stderr, "halvane permission: %s names no app\n", positional[0].c_str());
    return 1;
  }
  const std::string identifier = *found;
  // One list feeds both the local check and the request, so the two cannot differ: "allow" with
  // --badges off gives the line "notification-permission allow --badges off".
  std::vector<std::string> words{positional[2]};
  if (badges) words.insert(words.end(), {"--badges", *badges});
  std::optional<fs::path> dataHome;
  // The folder selects the defaults file written at the end; it is not part of the line sent to a
  // running app.
  if (dataHomeOption) {
    if (dataHomeOption->empty()) return usage();
    dataHome = fs::absolute(*dataHomeOption);
  }
  std::string error;
  const auto change = NotificationPermissionChange::parse(words, error);
  if (!change) return usage();
  const NotificationSettings& settings = change->settings;

  // The running app changes its own record (and tells its plugins);
  // otherwise the record in its defaults file is changed for its next start.
  std::string line = "notification-permission";
  for (const auto& word : words) line += " " + word;
  const RunningAppAnswer running = runInRunningApp(identifier, line);
  if (running.outcome == RunningAppAnswer::Outcome::Answered) {
    if (!running.output.empty()) std::fprintf(running.ok ? stdout : stderr, "%s\n", running.output.c_str());
    return running.ok ? 0 : 1;
  }
  // A failed exchange stops here and leaves the stored record alone; the remaining outcome is the
  // one that goes on to the file.
  if (running.outcome == RunningAppAnswer::Outcome::Failed) {
    std::fprintf(stderr, "halvane permission: %s\n", running.output.c_str());
    return 1;
  }

  UserDefaults defaults(SandboxPaths(identifier, dataHome).userDefaultsFile());
  StoredNotificationPermission::write(defaults, settings);
  // The success line is printed only once synchronize has reported true.
  if (!defaults.synchronize()) return 1;
  std::printf("%s: notifications %s, badges %s\n", identifier.c_str(), words[0].c_str(), settings.badges ? "on" : "off");
  return 0;
}

}  // namespace halvane::tool
