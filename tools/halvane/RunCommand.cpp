/*
 * Turns the command line into AppHostOptions and runs the app host with them. Parsing checks the
 * option values first; runCommand then sets up logging, checks the folder, loads the bundle and
 * creates the sandbox before it calls runAppHost. When the host asks for a restart, the process
 * replaces itself with a new run of the same arguments, handing over the --exit-after deadline
 * through an environment variable. Bad arguments exit with 2, an unusable app with 1, and
 * otherwise the host's own status is returned.
 */
#include "RunCommand.h"

#include "CommandOptions.h"

#include "AppHost.h"
#include "Platform/Bundle.h"
#include "Platform/Logger.h"
#include "Platform/PropertyList.h"
#include "Platform/gtk/JournalLogSink.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include <unistd.h>

namespace halvane::tool {

namespace fs = std::filesystem;

namespace {

// The command line after checking, before the disk is consulted: appFolder is still as typed, and
// exitAfterSeconds is a length of time that runCommand turns into a deadline.
struct RunOptions {
  fs::path appFolder;
  std::optional<double> exitAfterSeconds;
  std::optional<fs::path> dataHome;
  bool verbose = false;
  AppHostOptions host;  // filled here but for the folder, bundle, sandbox and deadline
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

// Returns nothing once a message has been printed, so the caller just exits. Flags go straight
// into the result, while options with a value are collected as text first and checked below.
std::optional<RunOptions> parseOptions(const std::vector<std::string>& args) {
  RunOptions options;
  CommandOptions parser("run", kUsage);
  std::optional<std::string> exitAfter, size, profile, screenshot, dataHome;
  parser.flag("exit-after-load", options.host.exitAfterLoad);
  parser.text("exit-after", exitAfter);
  parser.text("size", size);
  parser.text("profile", profile);
  parser.text("screenshot", screenshot);
  parser.text("data-home", dataHome);
  parser.flag("verbose", options.verbose);
  parser.flag("new-instance", options.host.newInstance);
  parser.flag("automation", options.host.automation);
  parser.flag("watch", options.host.watch);
  parser.flag("inspector", options.host.inspector);
  parser.flag("stdin-commands", options.host.stdinCommands);
  parser.flag("allow-outside-events", options.host.outsideEvents);
  std::vector<std::string> positional;
  if (!parser.parse(args, positional)) return std::nullopt;
  // The return type is spelled out because the lambda returns nullopt, which would otherwise be
  // deduced as nullopt_t and not convert at the call sites' return.
  auto fail = [&](const std::string& message) -> std::optional<RunOptions> {
    parser.fail(message);
    return std::nullopt;
  };
  // Given by WebKitWebDriver when it starts the app; a driven app always
  // runs on its own.
  if (options.host.automation) options.host.newInstance = true;
  if (exitAfter) {
    char* end = nullptr;
    const double seconds = std::strtod(exitAfter->c_str(), &end);
    // The whole text must be a number: "2.5" passes, "5s" stops at the s. An empty text needs its
    // own test, since strtod then also ends at the terminator. Writing !(seconds > 0) instead of
    // seconds <= 0 refuses NaN as well.
    if (exitAfter->empty() || *end != '\0' || !(seconds > 0)) return fail("--exit-after needs a positive number of seconds");
    options.exitAfterSeconds = seconds;
  }
  // The profile first: an explicit --size then changes its window size.
  if (profile == "phone") {
    options.host.width = 390;
    options.host.height = 844;
    options.host.topInset = 20;
    options.host.profile = "phone";
  } else if (profile && profile != "desktop") {
    return fail("--profile is phone or desktop");
  }
  if (size) {
    int w = 0, h = 0;
    char rest = 0;
    // The trailing %c catches leftovers: "800x600" fills two fields and passes, "800x600px" fills
    // three and is refused, as is "800" with one.
    if (std::sscanf(size->c_str(), "%dx%d%c", &w, &h, &rest) != 2 || w < 100 || h < 100) {
      return fail("--size needs WIDTHxHEIGHT, each at least 100");
    }
    options.host.width = w;
    options.host.height = h;
  }
  if (screenshot) {
    if (screenshot->empty()) return fail("--screenshot needs a file name");
    // Made absolute while parsing, so the file lands relative to the directory the command was
    // started in.
    options.host.screenshot = fs::absolute(*screenshot);
  }
  if (dataHome) {
    if (dataHome->empty()) return fail("--data-home needs a folder");
    options.dataHome = fs::absolute(*dataHome);
  }
  for (const std::string& word : positional) {
    if (options.appFolder.empty()) {
      options.appFolder = word;
    } else if (word.find(':') != std::string::npos) {
      options.host.urls.push_back(word);
    } else {
      return fail("unexpected argument " + word);
    }
  }
  if (options.appFolder.empty()) return fail("no app folder given");
  return options;
}

// A restart of the host keeps an --exit-after deadline: the time it ends,
// on the monotonic clock (which an exec keeps), passes in this variable.
constexpr const char* kExitAtVariable = "HALVANE_RUN_EXIT_AT_MS";

// Writes a deadline as a plain number that can pass through the environment. runCommand rebuilds
// the time point from it, so both sides must use milliseconds of the same clock.
std::int64_t monotonicMs(std::chrono::steady_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// Starts this program again with the same arguments, in this process.
void restartHost(const std::vector<std::string>& args) {
  std::vector<std::string> all{"halvane", "run"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings inside the vector, so it must be complete before they are
  // taken: a later insertion could move the strings. execv needs the null at the end.
  for (auto& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Exec discards whatever still sits in the stdio buffers, so pending output is written out
  // first.
  std::fflush(nullptr);
  execv("/proc/self/exe", argv.data());
  std::fprintf(stderr, "halvane run: cannot restart: %s\n", std::strerror(errno));
}

}  // namespace

// Declared extern in the header, which lets other files use the text although kUsage is local to
// this one.
const char* const kRunUsage = kUsage;

int runCommand(const std::vector<std::string>& args) {
  auto options = parseOptions(args);
  if (!options) return 2;
  const char* verboseSwitch = std::getenv("HALVANE_VERBOSE");
  // Only the exact value "1" switches it on; "true" or "yes" has no effect.
  const bool verbose = options->verbose || (verboseSwitch && std::strcmp(verboseSwitch, "1") == 0);
  // Set before the first log call below, so the warning already goes through the chosen sink.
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

  // An absolute, normalised path keeps its meaning if the working directory changes, and the
  // messages show the full location.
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

  // A reference into options, so what is filled in here completes the host settings that parsing
  // began.
  AppHostOptions& host = options->host;
  host.folder = folder;
  host.bundle = bundle;
  host.sandbox.emplace(bundle->bundleIdentifier(), options->dataHome);
  // The data folders have to exist before the host starts, so a failure ends the run here.
  if (!host.sandbox->ensureCreated()) return 1;
  // --exit-after counts from the first start, across restarts under --watch.
  if (options->exitAfterSeconds) {
    // Fractions survive down to a millisecond: 2.5 seconds become 2500.
    host.exitAt = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<long long>(*options->exitAfterSeconds * 1000));
    // After a restart the arguments still say --exit-after 10, and counting anew at second 4 would
    // end the run at 14 instead of 10. The inherited deadline therefore replaces the fresh one,
    // provided the whole value is a positive number.
    if (const char* inherited = std::getenv(kExitAtVariable)) {
      char* end = nullptr;
      const long long ms = std::strtoll(inherited, &end, 10);
      if (end && *end == '\0' && ms > 0) host.exitAt = std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms));
    }
  }
  ::unsetenv(kExitAtVariable);

  // The variable has been cleared by now, so processes the host starts do not inherit a deadline
  // meant for this program's next run.
  const AppHostOutcome outcome = runAppHost(host);
  if (outcome.restart) {
    // Set again just before the exec, and only if there is a deadline to keep.
    if (host.exitAt) ::setenv(kExitAtVariable, std::to_string(monotonicMs(*host.exitAt)).c_str(), 1);
    restartHost(args);
  }
  // Also reached after a restart that failed; the finished host's status is then the exit code.
  return outcome.status;
}

}  // namespace halvane::tool
