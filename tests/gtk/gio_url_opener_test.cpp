// Opening URLs in the system through GIO's default scheme handlers, with a
// private XDG setup: a handler .desktop file whose program is a small shell
// script that records the arguments it was started with.
#include "Platform/gtk/GioSystemURLOpener.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace halvane::gtk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHandledScheme = "halvane-test-opener";
constexpr const char* kUnhandledScheme = "halvane-test-unhandled";

// A desktop-entry Exec argument in double quotes.
std::string quoteExecArgument(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    // Escaped for the Exec quoting, then backslashes once more for the string value.
    if (c == '\\') {
      quoted += "\\\\\\\\";
    } else {
      if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
      quoted += c;
    }
  }
  return quoted + "\"";
}

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// XDG folders of this process, set before GLib reads (and caches) them.
// GLib keeps the first values it reads for the whole process, so this runs as
// a global environment, before any test of the binary. The system data
// folders stay after ours so that GTK still finds its own data in the other
// tests of this binary; the made-up schemes exist nowhere else.
class XdgHandlerEnvironment final : public ::testing::Environment {
 public:
  static inline fs::path root;
  static fs::path launches() { return root / "launches"; }
  static fs::path marker() { return root / "injected"; }

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "halvane-gio-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    fs::create_directories(launches());

    // Each launch writes its arguments, NUL-terminated, to a file of its own.
    const fs::path script = root / "handler.sh";
    writeFile(script,
              "#!/bin/sh\n"
              "dir='" + launches().string() + "'\n"
              "printf '%s\\0' \"$@\" > \"$dir/.tmp.$$\" && mv \"$dir/.tmp.$$\" \"$dir/launch.$$\"\n");
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);

    writeFile(root / "data" / "applications" / "halvane-test-handler.desktop",
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Halvane test handler\n"
              "Exec=" + quoteExecArgument(script.string()) + " %u\n"
              "MimeType=x-scheme-handler/" + kHandledScheme + ";\n"
              "NoDisplay=true\n"
              "Terminal=false\n");
    writeFile(root / "config" / "mimeapps.list",
              std::string("[Default Applications]\n") + "x-scheme-handler/" + kHandledScheme +
                  "=halvane-test-handler.desktop\n");
    fs::create_directories(root / "system-data");

    const char* systemDirs = g_getenv("XDG_DATA_DIRS");
    const std::string dataDirs = (root / "system-data").string() + ":" +
                                 (systemDirs && *systemDirs ? systemDirs : "/usr/local/share:/usr/share");
    g_setenv("XDG_DATA_HOME", (root / "data").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (root / "config").c_str(), TRUE);
    g_setenv("XDG_DATA_DIRS", dataDirs.c_str(), TRUE);
  }

  void TearDown() override {
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
  }
};

[[maybe_unused]] ::testing::Environment* const kXdgEnvironment =
    ::testing::AddGlobalTestEnvironment(new XdgHandlerEnvironment);

std::vector<fs::path> launchFiles() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(XdgHandlerEnvironment::launches())) {
    if (entry.path().filename().string().rfind("launch.", 0) == 0) files.push_back(entry.path());
  }
  return files;
}

// Waits for the handler to have run once; its arguments, or none on time-out.
std::optional<std::vector<std::string>> waitForLaunch(int timeoutMs = 10000) {
  const gint64 deadline = g_get_monotonic_time() + gint64{timeoutMs} * 1000;
  while (launchFiles().empty()) {
    if (g_get_monotonic_time() > deadline) return std::nullopt;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(5000);
  }
  const auto files = launchFiles();
  if (files.size() != 1) return std::nullopt;
  std::ifstream in(files.front(), std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  std::vector<std::string> arguments;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    arguments.push_back(text.substr(start, end - start));
  }
  return arguments;
}

class GioSystemURLOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(XdgHandlerEnvironment::root.empty());
    for (const auto& file : launchFiles()) fs::remove(file);
    fs::remove(XdgHandlerEnvironment::marker());
  }
  GioSystemURLOpener opener_;
};

TEST_F(GioSystemURLOpenerTest, LaunchesTheSchemeHandlerWithTheURLAsOneArgument) {
  const std::string scheme = kHandledScheme;
  const std::string marker = XdgHandlerEnvironment::marker().string();
  const std::vector<std::string> urls = {
      scheme + "://host/path?query=1&b=2#fragment",
      scheme + "://host/a b  c",                            // spaces, not encoded
      scheme + "://host/a%20b%22c%27d%3Be",                 // percent-encoded: passed on as written
      scheme + ":x\";touch " + marker + ";'$(touch " + marker + ")`touch " + marker + "`|&<>*?",
      scheme + "://host/%u %f %U %% %i",                    // field codes are not expanded in the URL
      scheme + "://host/tab\there\\back",
      "HALVANE-TEST-OPENER://upper/case",                   // schemes compare in any case
  };
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    for (const auto& file : launchFiles()) fs::remove(file);
    EXPECT_TRUE(opener_.canOpenURL(url));
    ASSERT_TRUE(opener_.openURL(url));
    const auto arguments = waitForLaunch();
    ASSERT_TRUE(arguments.has_value()) << "the handler did not run exactly once";
    EXPECT_EQ(*arguments, std::vector<std::string>{url});
  }
  EXPECT_FALSE(fs::exists(XdgHandlerEnvironment::marker())) << "a URL was run as a shell command";
}

TEST_F(GioSystemURLOpenerTest, URLsWithoutAHandlerAreNotOpened) {
  const std::vector<std::string> urls = {
      std::string(kUnhandledScheme) + "://host/path",
      "no scheme at all",
      "",
      ":no-scheme",
      std::string(kHandledScheme) + std::string("://host/nul\0byte", 16),  // cannot be an argument
  };
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(opener_.canOpenURL(url));
    EXPECT_FALSE(opener_.openURL(url));
  }
  // Nothing was started: give a stray launch time to show up.
  g_usleep(200 * 1000);
  EXPECT_TRUE(launchFiles().empty());
}

TEST_F(GioSystemURLOpenerTest, AskingWhetherAURLCanBeOpenedLaunchesNothing) {
  EXPECT_TRUE(opener_.canOpenURL(std::string(kHandledScheme) + "://host/"));
  g_usleep(200 * 1000);
  EXPECT_TRUE(launchFiles().empty());
}

}  // namespace
}  // namespace halvane::gtk
