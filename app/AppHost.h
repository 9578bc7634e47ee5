#pragma once
// The running app, put together: the GTK application, the app delegate and
// its host view controller on the app folder's bundle and sandbox with the
// framework's page files, and what a development run adds (load times, a
// screenshot, exit after the first load or at a deadline, the web inspector,
// WebDriver, reloading on save). `halvane run` reads the command line and
// hands the rest to runAppHost.
//
// Thread rule: main thread; runAppHost returns when the app has quit.
#include "Platform/Bundle.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AppHostOptions {
  std::filesystem::path folder;  // the app folder (config.xml, Info.plist, www/)
  std::shared_ptr<const halvane::Bundle> bundle;
  std::optional<halvane::SandboxPaths> sandbox;  // required
  int width = 1024, height = 768, topInset = 0;
  std::string profile = "desktop";
  bool newInstance = false;     // never hand over to a running instance
  bool stdinCommands = false;   // outside-event commands from standard input
  bool outsideEvents = false;   // outside-event commands over the session bus
  bool inspector = false;
  bool watch = false;           // reload on save; restart on a settings change
  bool automation = false;      // WebKitWebDriver drives the web view
  bool exitAfterLoad = false;
  std::optional<std::filesystem::path> screenshot;  // saved once the first page has loaded
  std::optional<std::chrono::steady_clock::time_point> exitAt;
  std::vector<std::string> urls;  // opened in the app (or handed to the running one)
};

struct AppHostOutcome {
  int status = 0;        // the process's exit status
  bool restart = false;  // a settings file changed under --watch: start again
};

AppHostOutcome runAppHost(const AppHostOptions& options);

// The framework's page files: $HALVANE_WWW_DIR, else next to the program
// (share/halvane/www), else the source tree it was built from.
std::filesystem::path frameworkWWWFolder();
// The plugin packages (their page modules in <package>/www/):
// $HALVANE_PLUGINS_DIR, else next to the program (share/halvane/plugins),
// else the source tree it was built from.
std::filesystem::path frameworkPluginsFolder();
// Why the app folder's settings files cannot start the app, or "" when they can.
std::string appSettingsError(const std::filesystem::path& folder);
