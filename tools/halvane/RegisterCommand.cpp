/*
 * Makes the desktop hand an app's URL schemes to this program. It reads the schemes from the app's
 * bundle, writes a desktop entry that runs this executable with the app folder, then loads that
 * entry through GIO and sets it as the default handler of each scheme. The entry has to be on disk
 * before GIO can load it, so the order of these steps matters.
 */
#include "RegisterCommand.h"

#include "CommandOptions.h"

#include "DesktopEntry.h"

#include "Platform/Bundle.h"
#include "Platform/Files.h"
#include "Platform/PropertyList.h"
#include "Platform/Text.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cstdio>
#include <filesystem>
#include <set>

namespace halvane::tool {

namespace fs = std::filesystem;

const char* const kRegisterUsage =
    "usage: halvane register <app-folder>\n"
    "  writes a desktop entry for the app into the user's applications folder, so\n"
    "  that the desktop opens the app's URL schemes (Info.plist CFBundleURLTypes)\n"
    "  with `halvane run <app-folder>`\n";

int registerCommand(const std::vector<std::string>& args) {
  CommandOptions parser("register", kRegisterUsage);
  const auto app = parser.parseOne(args, "app folder");
  if (!app) return 2;
  // The desktop starts the entry from a working directory of its own, so a relative folder would
  // not be found later. Normalising also turns /apps/x/../demo into /apps/demo.
  const fs::path folder = fs::absolute(*app).lexically_normal();
  std::optional<Bundle> bundle;
  try {
    if (!fs::is_regular_file(folder / "config.xml")) {
      std::fprintf(stderr, "halvane register: %s is not an app folder: config.xml is missing\n", folder.c_str());
      return 1;
    }
    bundle.emplace(folder);
  } catch (const PropertyListError& e) {
    std::fprintf(stderr, "halvane register: malformed Info.plist: %s\n", e.what());
    return 1;
  }
  const auto schemes = urlSchemes(*bundle);
  if (schemes.empty()) {
    std::fprintf(stderr, "halvane register: %s declares no URL schemes (Info.plist CFBundleURLTypes/CFBundleURLSchemes)\n",
                 (folder / "Info.plist").c_str());
    return 1;
  }
  std::error_code ec;
  // The link leads to the executable now running, so the entry does not depend on halvane being in
  // the PATH.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const std::string id = bundle->bundleIdentifier();
  const Json displayName = bundle->objectForInfoDictionaryKey("CFBundleDisplayName");
  // A display name that is absent or no string is replaced by the folder's: /apps/demo becomes
  // "demo".
  const std::string name = displayName.is_string() ? displayName.get<std::string>() : folder.filename().string();

  std::string mimeTypes;
  // Each item ends with a semicolon, as lists in desktop entries do: the schemes a and b give
  // "x-scheme-handler/a;x-scheme-handler/b;".
  for (const auto& scheme : schemes) mimeTypes += "x-scheme-handler/" + scheme + ";";
  // Both paths end up on the Exec line, so they are checked before any entry is removed or
  // written.
  if (!fitsExecLine(folder.string()) || !fitsExecLine(self.string())) {
    std::fprintf(stderr, "halvane register: %s cannot be registered: its path holds a line break or another control "
                 "character, which a desktop entry cannot carry\n", folder.c_str());
    return 1;
  }
  // The desktop replaces %u with the URL being opened, which becomes the argument after the
  // folder. NoDisplay keeps the entry out of menus, and StartupWMClass lets the desktop match the
  // app's windows to it.
  const std::string entry = "[Desktop Entry]\nType=Application\nName=" + desktopValue(name) +
                            "\nExec=" + execArgument(self.string()) + " run " + execArgument(folder.string()) +
                            " %u\nMimeType=" + mimeTypes + "\nNoDisplay=true\nTerminal=false\nStartupWMClass=" +
                            desktopValue(id) + "\n";
  const fs::path applications = fs::path(g_get_user_data_dir()) / "applications";
  const std::string desktopName = desktopEntryIdForBundle(id);
  // An entry of the older name would be a second launcher for the same app.
  if (fs::remove(applications / legacyDesktopEntryIdForBundle(id), ec)) {
    std::printf("removed the older entry %s\n", legacyDesktopEntryIdForBundle(id).c_str());
  }
  // An empty string means the write succeeded; otherwise it holds the message to show.
  const std::string error = writeFileAtomically(applications / desktopName, entry);
  if (!error.empty()) {
    std::fprintf(stderr, "halvane register: %s\n", error.c_str());
    return 1;
  }
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename((applications / desktopName).c_str());
  if (!info) {
    std::fprintf(stderr, "halvane register: the desktop entry %s cannot be read back\n",
                 (applications / desktopName).c_str());
    return 1;
  }
  int status = 0;
  // A scheme that fails does not stop the others; it only turns the exit code into 1. The error
  // starts as null for each scheme because GLib expects an unset one, and g_clear_error accepts
  // null after a success.
  for (const auto& scheme : schemes) {
    GError* gerror = nullptr;
    const std::string type = "x-scheme-handler/" + scheme;
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(info), type.c_str(), &gerror)) {
      std::fprintf(stderr, "halvane register: cannot make %s the handler of %s: %s\n", desktopName.c_str(),
                   scheme.c_str(), gerror ? gerror->message : "unknown error");
      status = 1;
    } else {
      std::printf("%s:// links now open %s\n", scheme.c_str(), name.c_str());
    }
    g_clear_error(&gerror);
  }
  g_object_unref(info);
  return status;
}

}  // namespace halvane::tool
