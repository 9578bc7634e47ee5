/*
 * Finds the framework's folders, checks an app folder's settings, and runs the app on a GTK
 * application until it quits. runAppHost hands application.run three callbacks: one starts the
 * app, one tears it down and one opens URLs. They share its locals by reference: the delegate, the
 * page-load observation, the reloader, the folder watcher and the outcome. The start callback
 * observes page loads before it creates the delegate, and the load handler drives the timing, the
 * screenshot and the exit after loading.
 */
#include "AppHost.h"

#include "AppDelegate.h"
#include "HLVConfigParser.h"
#include "HLVLaunchHooks.h"
#include "HLVViewController.h"
#include "Platform/Logger.h"
#include "Platform/ReloadOnSave.h"
#include "Platform/gtk/GioFolderWatcher.h"
#include "Platform/gtk/GtkApplicationHost.h"
#include "Platform/gtk/GtkAutomation.h"
#include "Platform/gtk/GtkWebView.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fs = std::filesystem;
using namespace halvane;

namespace {

// $<variable>, else <prefix>/share/halvane/<name> next to the program when
// `installed` holds there, else the source tree's folder.
fs::path frameworkFolder(const char* variable, const char* name, bool (*installed)(const fs::path&),
                         const fs::path& inSources) {
  // A non-empty variable wins outright, without asking `installed`; an empty one counts as unset.
  if (const char* dir = std::getenv(variable); dir && *dir) return dir;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // Two parents up drops the program's name and its folder: /opt/demo/bin/app gives
    // /opt/demo/share/halvane/<name>.
    const fs::path folder = exe.parent_path().parent_path() / "share" / "halvane" / name;
    if (installed(folder)) return folder;
  }
  return fs::path(HALVANE_SOURCE_DIR) / inSources;
}

}  // namespace

fs::path frameworkWWWFolder() {
  return frameworkFolder("HALVANE_WWW_DIR", "www", [](const fs::path& folder) {
    std::error_code ec;
    // With the error code, a folder that is missing or unreadable gives false instead of an
    // exception, so the search falls through to the source tree.
    return fs::is_regular_file(folder / "halvane.js", ec);
  }, fs::path("HalvaneLib") / "www");
}

fs::path frameworkPluginsFolder() {
  return frameworkFolder("HALVANE_PLUGINS_DIR", "plugins", [](const fs::path& folder) {
    std::error_code ec;
    return fs::is_directory(folder, ec);
  }, "Plugins");
}

// Tries both files in turn and reports the first failure, so a broken config.xml hides a broken
// Info.plist. Parser exceptions become text here, which lets the reload path below log them and
// carry on.
std::string appSettingsError(const fs::path& folder) {
  try {
    HLVConfigParser parser;
    if (!parser.parseFile(folder / "config.xml")) return "config.xml cannot be read";
  } catch (const std::exception& error) {
    return error.what();
  }
  try {
    // Built only to see whether the constructor throws; the bundle is dropped at once.
    Bundle bundle(folder);
  } catch (const std::exception& error) {
    return std::string("Info.plist: ") + error.what();
  }
  return {};
}

AppHostOutcome runAppHost(const AppHostOptions& options) {
  const fs::path& folder = options.folder;
  // options.sandbox is dereferenced here without a check, so the caller must have filled it. The
  // folders are set before the application and its web view exist.
  gtk::GtkWebView::setWebsiteDataDirectories((options.sandbox->library() / "WebKit").string(),
                                             (options.sandbox->caches() / "WebKit").string());

  gtk::GtkApplicationOptions appOptions;
  appOptions.width = options.width;
  appOptions.height = options.height;
  appOptions.topInset = options.topInset;
  appOptions.profile = options.profile;
  // A new instance gets no application id from here, so it has none by which to find a running
  // one.
  if (!options.newInstance) appOptions.applicationId = options.bundle->bundleIdentifier();
  // The outside-event verbs (screenshot, push, permission, network...) are
  // for development: a normal launch offers the bus only what a desktop
  // launch needs (activation, opening URLs).
  const char* eventsSwitch = std::getenv("HALVANE_OUTSIDE_EVENTS");
  // Any one of these is enough. The variable counts only when it is exactly "1"; "true" or "yes"
  // leaves the events off.
  appOptions.outsideEvents = options.outsideEvents || options.stdinCommands || options.automation ||
                             (eventsSwitch && std::strcmp(eventsSwitch, "1") == 0);
  // The window's class (X11) is the program name: the app id, as the app's
  // desktop entry says (StartupWMClass), so the desktop matches window and
  // launcher. Under Wayland GTK gives the application id itself.
  const std::string& id = options.bundle->bundleIdentifier();
  if (g_application_id_is_valid(id.c_str())) g_set_prgname(id.c_str());
  gtk::GtkApplicationHost application(appOptions);
  if (options.stdinCommands) application.readCommandsFromStdin();

  // These live outside the callbacks because the start callback fills them, later events use them
  // and the teardown callback empties them.
  std::unique_ptr<AppDelegate> delegate;
  NotificationCenter::Observation loaded;
  std::unique_ptr<ReloadOnSave> reloader;
  std::unique_ptr<gtk::GioFolderWatcher> watcher;
  const auto started = std::chrono::steady_clock::now();
  // When the page now loading began to load: the start, or the last reload.
  auto loadStarted = started;
  const std::optional<std::chrono::steady_clock::time_point> exitAt = options.exitAt;
  // Kept across loads, so a reload under watch does not take a second screenshot.
  bool screenshotTaken = false;
  AppHostOutcome outcome;
  outcome.status = application.run(
      [&](gtk::GtkApplicationHost::Services& services) {
        // The framework folders are looked up here, once per run, so changing the variables later
        // has no effect on a running app.
        HLVHostEnvironment environment{services.mainDispatcher, services.backgroundPool, services.notificationCenter,
                                       options.bundle, *options.sandbox, frameworkWWWFolder(), frameworkPluginsFolder(),
                                       services.registry};
        MainDispatcher* dispatcher = &services.mainDispatcher;
        // Observing comes before the delegate is created, so the first load cannot be missed.
        // `dispatcher` is captured by value because it is a local of the start callback, which has
        // returned by the time a page loads.
        loaded = services.notificationCenter.addObserver(kHLVPageDidLoadNotification, nullptr, [&, dispatcher](const Notification&) {
          // Ignores a notification that still arrives once the observation has been reset.
          if (!loaded.active()) return;
          const auto ms =
              std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - loadStarted);
          // The page is looked up at each load and may be null; the uses below allow for that.
          WebView* page = delegate && delegate->viewController ? delegate->viewController->webView() : nullptr;
          logNotice("halvane: {} loaded {} in {} ms", folder.filename().string(), page ? page->url() : "", ms.count());
          // The error page loaded in place of the start page: scripts and CI must see it.
          if (const auto& failure = delegate && delegate->viewController ? delegate->viewController->startPageFailure()
                                                                          : std::optional<std::string>()) {
            // The app keeps running after this; only its exit status changes to 1.
            logError("halvane run: the start page failed: {}", *failure);
            application.setExitStatus(1);
          }
          if (options.inspector && page) page->showInspector();
          if (options.screenshot && page && !screenshotTaken) {
            // Set before the delay, not after the save, so another load within those 600 ms does
            // not queue a second screenshot.
            screenshotTaken = true;
            // Give the page a moment to paint (and the launch view to fade).
            dispatcher->postDelayed(std::chrono::milliseconds(600), [&, page] {
              const fs::path file = *options.screenshot;
              // The save finishes later through this callback, so `file` is copied into it rather
              // than referenced.
              page->saveSnapshot(file, [&, file](std::optional<WebError> error) {
                if (!error) {
                  logNotice("halvane: saved a screenshot to {}", file.string());
                } else {
                  logError("halvane: could not save a screenshot to {}: {}", file.string(), error->description);
                  application.setExitStatus(1);
                }
                // Quits whether the save worked or not; a failure shows in the exit status.
                if (options.exitAfterLoad) application.quit();
              });
            });
            // Skips the quit below, which would otherwise end the app before the screenshot is
            // written.
            return;
          }
          if (options.exitAfterLoad) application.quit();
        });
        if (exitAt) {
          // A deadline that has already passed becomes zero: with exitAt one second ago, the -1 s
          // is raised to 0 and the quit is posted without delay.
          const auto left = std::max(std::chrono::steady_clock::duration::zero(),
                                     *exitAt - std::chrono::steady_clock::now());
          services.mainDispatcher.postDelayed(std::chrono::duration_cast<std::chrono::milliseconds>(left),
                                              [&] { application.quit(); });
        }
        if (options.automation) {
          logError("WARNING: --automation: any program of any local user can drive this app through WebDriver "
                   "while it runs; use it for tests only");
          // The delegate does not exist yet, so the view is looked up when automation asks for it,
          // and the answer is null until there is one.
          gtk::enableAutomation([&]() -> WebKitWebView* {
            WebView* page = delegate && delegate->viewController ? delegate->viewController->webView() : nullptr;
            return page ? static_cast<WebKitWebView*>(page->nativeHandle()) : nullptr;
          });
        }
        delegate = std::make_unique<AppDelegate>(environment);
        try {
          // The will-finish step has to come before finishLaunching. Both get an empty JSON object
          // as launch options.
          delegate->applicationWillFinishLaunchingWithOptions(Json::object());
          finishLaunching(*delegate, Json::object());  // launch hooks first
        } catch (const HLVStartupError& error) {
          std::fprintf(stderr, "halvane run: %s cannot start: %s\n", folder.c_str(), error.what());
          // Returning false reports the failed start to application.run. Only HLVStartupError is
          // handled here; other exceptions pass through.
          return false;
        }
        if (options.watch) {
          // Made before the watcher, whose callback uses it without a null check.
          reloader = std::make_unique<ReloadOnSave>(
              services.mainDispatcher,
              ReloadOnSave::Callbacks{
                  [&] {
                    WebView* page = delegate && delegate->viewController ? delegate->viewController->webView() : nullptr;
                    if (!page) return;
                    logNotice("halvane: www/ changed; reloading {}", page->url());
                    // Restarts the clock, so the next load message gives the reload's own time
                    // rather than the time since launch.
                    loadStarted = std::chrono::steady_clock::now();
                    page->reload();
                  },
                  [&](const std::string& file) {
                    // A broken edit keeps the running app; the next save tries again.
                    if (const std::string error = appSettingsError(folder); !error.empty()) {
                      logError("halvane: {} changed but the app cannot start with it; still running the old one: {}",
                               file, error);
                      return;
                    }
                    logNotice("halvane: {} changed; restarting the host", file);
                    // Set before quitting; the caller reads it from the outcome once the run has
                    // ended and does the restart itself.
                    outcome.restart = true;
                    application.quit();
                  }});
          watcher = std::make_unique<gtk::GioFolderWatcher>(folder,
                                                            [&](const fs::path& changed) { reloader->changed(changed); });
          logNotice("halvane: watching {} ({} folders) for changes", folder.string(), watcher->folderCount());
        }
        return true;
      },
      [&] {
        // The order matters: the watcher goes first because its callback calls the reloader, and
        // the load observation ends before the delegate it looks into is destroyed.
        watcher.reset();
        reloader.reset();
        loaded.reset();
        delegate.reset();
      },
      [&](const std::string& url) {
        // URLs that arrive before the delegate exists or after teardown are dropped.
        if (delegate) delegate->applicationOpenURL(url, Json::object());
      },
      options.urls);
  // Another instance took over the launch. The message names only the first URL, even when several
  // were given.
  if (application.handedOff()) {
    logNotice("halvane: {} is already running; handed {} to it", options.bundle->bundleIdentifier(),
         options.urls.empty() ? std::string("the launch") : options.urls.front());
  }
  return outcome;
}
