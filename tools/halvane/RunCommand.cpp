#include "RunCommand.h"

#include "AppDelegate.h"
#include "HLVAppServices.h"
#include "HLVConfigParser.h"
#include "HLVLaunchHooks.h"
#include "HLVPlugin.h"
#include "HLVViewController.h"
#include "Platform/Bundle.h"
#include "Platform/Logger.h"
#include "Platform/PropertyList.h"
#include "Platform/ReloadOnSave.h"
#include "Platform/gtk/GioFolderWatcher.h"
#include "Platform/gtk/GtkAutomation.h"
#include "Platform/gtk/GtkApplicationHost.h"
#include "Platform/gtk/JournalLogSink.h"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <unistd.h>

namespace halvane::tool {

namespace fs = std::filesystem;

namespace {

struct RunOptions {
  fs::path appFolder;
  bool exitAfterLoad = false;
  std::optional<double> exitAfterSeconds;
  int width = 1024, height = 768, topInset = 0;
  std::string profile = "desktop";
  std::optional<fs::path> dataHome;
  bool stdinCommands = false;
  bool outsideEvents = false;
  std::optional<fs::path> screenshot;
  bool inspector = false;
  bool newInstance = false;
  bool watch = false;
  bool automation = false;
  bool verbose = false;
  std::vector<std::string> urls;
};

constexpr const char* kUsage =
    "usage: halvane run <app-folder> [URL] [options]\n"
    "  URL                    open the app with this URL (handleOpenURL in the page); when\n"
    "                         the app already runs, the running one gets it\n"
    "  --new-instance         do not hand over to a running instance of the app\n"
    "  --exit-after-load      quit once the first page has loaded\n"
    "  --exit-after SECONDS   quit after that many seconds\n"
    "  --size WIDTHxHEIGHT    window size (default 1024x768)\n"
    "  --profile phone|desktop  the device the window plays (default desktop):\n"
    "                         phone: 390x844 with a 20-pixel status strip on top (a\n"
    "                         click on it is a status-bar tap) and a soft-keyboard panel\n"
    "                         over the bottom of the page, 291 pixels high (335 with the\n"
    "                         accessory bar's ‹ › Done), opened by the user's focus\n"
    "                         on a text field; toasts and the in-app browser lie under\n"
    "                         both. desktop: the window alone, no strip and no keyboard\n"
    "                         (focus opens nothing; the keyboard-* and statusbar-* verbs\n"
    "                         still send their events)\n"
    "  --data-home FOLDER     keep the app's data folders under FOLDER\n"
    "  --stdin-commands       run outside-event commands read from standard input, one\n"
    "                         a line: background, foreground, memory-warning, quit,\n"
    "                         ui-state, screenshot FILE and the plugins' own (help\n"
    "                         lists them)\n"
    "  --allow-outside-events  let `halvane send`, `halvane push` and `halvane permission`\n"
    "                         reach the running app over the session bus (any program of\n"
    "                         the session can then run those commands in it); also on with\n"
    "                         --stdin-commands, --automation or HALVANE_OUTSIDE_EVENTS=1\n"
    "  --screenshot FILE.png  save the page as a PNG once it has loaded\n"
    "  --inspector            open the web inspector\n"
    "  --verbose              also print what the host does (settings, timers, plugins);\n"
    "                         by default only the page's console, load times, warnings\n"
    "                         and errors are printed (HALVANE_VERBOSE=1 does the same)\n"
    "  --watch                reload the page when a file under www/ is saved, keeping\n"
    "                         plugins and native state; restart the host when config.xml\n"
    "                         or Info.plist changes\n"
    "  --automation           let WebKit's WebDriver server (WebKitWebDriver) drive the\n"
    "                         app's web view; the driver passes it (docs/testing-your-app.md).\n"
    "                         While it runs, any local user can start a driver session on it:\n"
    "                         for tests only\n";

std::optional<RunOptions> parseOptions(const std::vector<std::string>& args) {
  RunOptions options;
  auto fail = [](const std::string& message) -> std::optional<RunOptions> {
    std::fprintf(stderr, "halvane run: %s\n%s", message.c_str(), kUsage);
    return std::nullopt;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--exit-after-load") {
      options.exitAfterLoad = true;
    } else if (arg == "--exit-after") {
      auto v = value();
      char* end = nullptr;
      const double seconds = v ? std::strtod(v->c_str(), &end) : -1;
      if (!v || *end != '\0' || seconds <= 0) return fail("--exit-after needs a positive number of seconds");
      options.exitAfterSeconds = seconds;
    } else if (arg == "--size") {
      auto v = value();
      int w = 0, h = 0;
      if (!v || std::sscanf(v->c_str(), "%dx%d", &w, &h) != 2 || w < 100 || h < 100) {
        return fail("--size needs WIDTHxHEIGHT, each at least 100");
      }
      options.width = w;
      options.height = h;
    } else if (arg == "--profile") {
      auto v = value();
      if (v == "phone") {
        options.width = 390;
        options.height = 844;
        options.topInset = 20;
        options.profile = "phone";
      } else if (v == "desktop") {
        options.width = 1024;
        options.height = 768;
        options.topInset = 0;
        options.profile = "desktop";
      } else {
        return fail("--profile is phone or desktop");
      }
    } else if (arg == "--screenshot") {
      auto v = value();
      if (!v) return fail("--screenshot needs a file name");
      options.screenshot = fs::absolute(*v);
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--new-instance") {
      options.newInstance = true;
    } else if (arg == "--automation") {
      // Given by WebKitWebDriver when it starts the app; a driven app always
      // runs on its own.
      options.automation = true;
      options.newInstance = true;
    } else if (arg == "--watch") {
      options.watch = true;
    } else if (arg == "--inspector") {
      options.inspector = true;
    } else if (arg == "--stdin-commands") {
      options.stdinCommands = true;
    } else if (arg == "--allow-outside-events") {
      options.outsideEvents = true;
    } else if (arg == "--data-home") {
      auto v = value();
      if (!v) return fail("--data-home needs a folder");
      options.dataHome = fs::absolute(*v);
    } else if (!arg.empty() && arg[0] == '-') {
      return fail("unknown option " + arg);
    } else if (options.appFolder.empty()) {
      options.appFolder = arg;
    } else if (arg.find(':') != std::string::npos) {
      options.urls.push_back(arg);
    } else {
      return fail("unexpected argument " + arg);
    }
  }
  if (options.appFolder.empty()) return fail("no app folder given");
  return options;
}

// The framework's page files: $HALVANE_WWW_DIR, else next to the program
// (share/halvane/www), else the source tree it was built from.
fs::path frameworkWWWFolder() {
  if (const char* dir = std::getenv("HALVANE_WWW_DIR"); dir && *dir) return dir;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path installed = exe.parent_path().parent_path() / "share" / "halvane" / "www";
    if (fs::is_regular_file(installed / "halvane.js", ec)) return installed;
  }
  return fs::path(HALVANE_SOURCE_DIR) / "HalvaneLib" / "www";
}

// The plugin packages (their page modules in <package>/www/):
// $HALVANE_PLUGINS_DIR, else next to the program (share/halvane/plugins),
// else the source tree it was built from.
fs::path frameworkPluginsFolder() {
  if (const char* dir = std::getenv("HALVANE_PLUGINS_DIR"); dir && *dir) return dir;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path installed = exe.parent_path().parent_path() / "share" / "halvane" / "plugins";
    if (fs::is_directory(installed, ec)) return installed;
  }
  return fs::path(HALVANE_SOURCE_DIR) / "Plugins";
}

// Why the app folder's settings files cannot start the app, or "" when they can.
std::string settingsError(const fs::path& folder) {
  try {
    HLVConfigParser parser;
    if (!parser.parseFile(folder / "config.xml")) return "config.xml cannot be read";
  } catch (const std::exception& error) {
    return error.what();
  }
  try {
    Bundle bundle(folder);
  } catch (const std::exception& error) {
    return std::string("Info.plist: ") + error.what();
  }
  return {};
}

// A restart of the host keeps an --exit-after deadline: the time it ends,
// on the monotonic clock (which an exec keeps), passes in this variable.
constexpr const char* kExitAtVariable = "HALVANE_RUN_EXIT_AT_MS";

std::int64_t monotonicMs(std::chrono::steady_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// Starts this program again with the same arguments, in this process.
void restartHost(const std::vector<std::string>& args) {
  std::vector<std::string> all{"halvane", "run"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  execv("/proc/self/exe", argv.data());
  std::fprintf(stderr, "halvane run: cannot restart: %s\n", std::strerror(errno));
}

}  // namespace

const char* const kRunUsage = kUsage;

int runCommand(const std::vector<std::string>& args) {
  auto options = parseOptions(args);
  if (!options) return 2;
  const char* verboseSwitch = std::getenv("HALVANE_VERBOSE");
  const bool verbose = options->verbose || (verboseSwitch && std::strcmp(verboseSwitch, "1") == 0);
  Logger::instance().setSink(verbose ? gtk::makeDefaultLogSink()
                                     : std::make_shared<LevelFilterLogSink>(gtk::makeDefaultLogSink(), LogLevel::Notice));
  // WebKit reads this variable itself and serves the inspector of every
  // page: anyone who can reach the address can read and drive the app.
  if (const char* inspector = std::getenv("WEBKIT_INSPECTOR_SERVER"); inspector && *inspector) {
    logError("WARNING: WEBKIT_INSPECTOR_SERVER={} is set: WebKit serves a remote inspector there, and whoever "
             "reaches that address can read the app's pages and run scripts in them with the app's plugins. "
             "Unset it unless you are debugging.",
             inspector);
  }

  const fs::path folder = fs::absolute(options->appFolder).lexically_normal();
  if (!fs::is_directory(folder)) {
    std::fprintf(stderr, "halvane run: %s is not a folder\n", folder.c_str());
    return 1;
  }
  if (!fs::is_regular_file(folder / "config.xml")) {
    std::fprintf(stderr, "halvane run: %s is not an app folder: %s is missing\n", folder.c_str(),
                 (folder / "config.xml").c_str());
    return 1;
  }
  std::shared_ptr<const Bundle> bundle;
  try {
    bundle = std::make_shared<const Bundle>(folder);
  } catch (const PropertyListError& e) {
    std::fprintf(stderr, "halvane run: malformed Info.plist: %s\n", e.what());
    return 1;
  }

  SandboxPaths sandbox(bundle->bundleIdentifier(), options->dataHome);
  if (!sandbox.ensureCreated()) return 1;
  gtk::GtkWebView::setWebsiteDataDirectories((sandbox.library() / "WebKit").string(),
                                             (sandbox.caches() / "WebKit").string());

  gtk::GtkApplicationOptions appOptions;
  appOptions.width = options->width;
  appOptions.height = options->height;
  appOptions.topInset = options->topInset;
  appOptions.profile = options->profile;
  if (!options->newInstance) appOptions.applicationId = bundle->bundleIdentifier();
  // The outside-event verbs (screenshot, push, permission, network...) are
  // for development: a normal launch offers the bus only what a desktop
  // launch needs (activation, opening URLs).
  const char* eventsSwitch = std::getenv("HALVANE_OUTSIDE_EVENTS");
  appOptions.outsideEvents = options->outsideEvents || options->stdinCommands || options->automation ||
                             (eventsSwitch && std::strcmp(eventsSwitch, "1") == 0);
  // The window's class (X11) is the program name: the app id, as the app's
  // desktop entry says (StartupWMClass), so the desktop matches window and
  // launcher. Under Wayland GTK gives the application id itself.
  if (g_application_id_is_valid(bundle->bundleIdentifier().c_str())) g_set_prgname(bundle->bundleIdentifier().c_str());
  gtk::GtkApplicationHost application(appOptions);
  if (options->stdinCommands) application.readCommandsFromStdin();

  std::unique_ptr<AppDelegate> delegate;
  NotificationCenter::Observation loaded;
  std::unique_ptr<ReloadOnSave> reloader;
  std::unique_ptr<gtk::GioFolderWatcher> watcher;
  bool restart = false;
  const auto started = std::chrono::steady_clock::now();
  // When the page now loading began to load: the start, or the last reload.
  auto loadStarted = started;
  // --exit-after counts from the first start, across restarts under --watch.
  std::optional<std::chrono::steady_clock::time_point> exitAt;
  if (options->exitAfterSeconds) {
    exitAt = started + std::chrono::milliseconds(static_cast<long long>(*options->exitAfterSeconds * 1000));
    if (const char* inherited = std::getenv(kExitAtVariable)) {
      char* end = nullptr;
      const long long ms = std::strtoll(inherited, &end, 10);
      if (end && *end == '\0' && ms > 0) exitAt = std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms));
    }
  }
  ::unsetenv(kExitAtVariable);
  bool screenshotTaken = false;
  int status = application.run(
      [&](gtk::GtkApplicationHost::Services& services) {
        HLVHostEnvironment environment{services.mainDispatcher, services.backgroundPool, services.notificationCenter,
                                       bundle,  sandbox, frameworkWWWFolder(), frameworkPluginsFolder(),
                                       services.registry};
        MainDispatcher* dispatcher = &services.mainDispatcher;
        loaded = services.notificationCenter.addObserver(kHLVPageDidLoadNotification, nullptr, [&, dispatcher](const Notification&) {
          if (!loaded.active()) return;
          const auto ms =
              std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - loadStarted);
          WebView* page = delegate && delegate->viewController ? delegate->viewController->webView() : nullptr;
          logNotice("halvane: {} loaded {} in {} ms", folder.filename().string(), page ? page->url() : "", ms.count());
          // The error page loaded in place of the start page: scripts and CI must see it.
          if (const auto& failure = delegate && delegate->viewController ? delegate->viewController->startPageFailure()
                                                                          : std::optional<std::string>()) {
            logError("halvane run: the start page failed: {}", *failure);
            application.setExitStatus(1);
          }
          if (options->inspector && page) page->showInspector();
          if (options->screenshot && page && !screenshotTaken) {
            screenshotTaken = true;
            // Give the page a moment to paint (and the launch view to fade).
            dispatcher->postDelayed(std::chrono::milliseconds(600), [&, page] {
              const fs::path file = *options->screenshot;
              page->saveSnapshot(file, [&, file](std::optional<WebError> error) {
                if (!error) {
                  logNotice("halvane: saved a screenshot to {}", file.string());
                } else {
                  logError("halvane: could not save a screenshot to {}: {}", file.string(), error->description);
                  application.setExitStatus(1);
                }
                if (options->exitAfterLoad) application.quit();
              });
            });
            return;
          }
          if (options->exitAfterLoad) application.quit();
        });
        if (exitAt) {
          const auto left = std::max(std::chrono::steady_clock::duration::zero(),
                                     *exitAt - std::chrono::steady_clock::now());
          services.mainDispatcher.postDelayed(std::chrono::duration_cast<std::chrono::milliseconds>(left),
                                              [&] { application.quit(); });
        }
        if (options->automation) {
          logError("WARNING: --automation: any program of any local user can drive this app through WebDriver "
                   "while it runs; use it for tests only");
          gtk::enableAutomation([&]() -> WebKitWebView* {
            WebView* page = delegate && delegate->viewController ? delegate->viewController->webView() : nullptr;
            return page ? static_cast<WebKitWebView*>(page->nativeHandle()) : nullptr;
          });
        }
        delegate = std::make_unique<AppDelegate>(environment);
        try {
          delegate->applicationWillFinishLaunchingWithOptions(Json::object());
          finishLaunching(*delegate, Json::object());  // launch hooks first
        } catch (const HLVStartupError& error) {
          std::fprintf(stderr, "halvane run: %s cannot start: %s\n", folder.c_str(), error.what());
          return false;
        }
        if (options->watch) {
          reloader = std::make_unique<ReloadOnSave>(
              services.mainDispatcher,
              ReloadOnSave::Callbacks{
                  [&] {
                    WebView* page = delegate && delegate->viewController ? delegate->viewController->webView() : nullptr;
                    if (!page) return;
                    logNotice("halvane: www/ changed; reloading {}", page->url());
                    loadStarted = std::chrono::steady_clock::now();
                    page->reload();
                  },
                  [&](const std::string& file) {
                    // A broken edit keeps the running app; the next save tries again.
                    if (const std::string error = settingsError(folder); !error.empty()) {
                      logError("halvane: {} changed but the app cannot start with it; still running the old one: {}",
                               file, error);
                      return;
                    }
                    logNotice("halvane: {} changed; restarting the host", file);
                    restart = true;
                    application.quit();
                  }});
          watcher = std::make_unique<gtk::GioFolderWatcher>(folder,
                                                            [&](const fs::path& changed) { reloader->changed(changed); });
          logNotice("halvane: watching {} ({} folders) for changes", folder.string(), watcher->folderCount());
        }
        return true;
      },
      [&] {
        watcher.reset();
        reloader.reset();
        loaded.reset();
        delegate.reset();
      },
      [&](const std::string& url) {
        if (delegate) delegate->applicationOpenURL(url, Json::object());
      },
      options->urls);
  if (restart) {
    if (exitAt) ::setenv(kExitAtVariable, std::to_string(monotonicMs(*exitAt)).c_str(), 1);
    restartHost(args);
  }
  if (application.handedOff()) {
    logNotice("halvane: {} is already running; handed {} to it", bundle->bundleIdentifier(),
         options->urls.empty() ? std::string("the launch") : options->urls.front());
  }
  return status;
}

}  // namespace halvane::tool
