/*
 * Writes a small working app into a new or empty folder. The command line gives a folder and
 * perhaps an id and a name; what is missing is derived, the name from the folder and the id from
 * the name. All the file texts are composed in memory from these before the first write, and the
 * loop stops at the first file that fails, leaving those already written. The texts depend on each
 * other: the script uses the page's status element and the Echo feature declared in config.xml.
 */
#include "CreateCommand.h"

#include "CommandOptions.h"

#include "Platform/Files.h"
#include "Platform/Text.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace halvane::tool {

namespace fs = std::filesystem;

namespace {

// "My App!" → "myapp", for the last part of a reverse-domain identifier.
std::string identifierPart(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c)) out += static_cast<char>(std::tolower(c));
  }
  // A digit cannot start a URL scheme, and an empty part would leave the identifier ending in a
  // dot. So "7 Wonders" becomes "app7wonders" and "!!!" becomes "app".
  if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0]))) out = "app" + out;
  return out;
}

bool validIdentifier(const std::string& id) {
  // No dot at either end and no two together means that no part between dots is empty: "org..shop"
  // is refused. A single word without dots passes.
  if (id.empty() || id.front() == '.' || id.back() == '.' || id.find("..") != std::string::npos) return false;
  for (unsigned char c : id) {
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return false;
  }
  return true;
}

// The template is a chain of raw strings with the values spliced in between. The id and name go
// through htmlEscape because a name such as "Salt & Pepper" would otherwise make the XML
// malformed.
std::string configXml(const std::string& id, const std::string& name) {
  return R"(<?xml version='1.0' encoding='utf-8'?>
<widget id=")" + htmlEscape(id) + R"(" version="1.0.0">
    <name>)" + htmlEscape(name) + R"(</name>
    <content src="index.html" />

    <!-- Serve the www folder as app://localhost/ -->
    <preference name="scheme" value="app" />
    <preference name="hostname" value="localhost" />

    <feature name="IntentAndNavigationFilter">
        <param name="ios-package" value="HLVIntentAndNavigationFilter" />
        <param name="onload" value="true" />
    </feature>
    <feature name="HandleOpenUrl">
        <param name="ios-package" value="HLVHandleOpenURL" />
        <param name="onload" value="true" />
    </feature>
    <feature name="Echo">
        <param name="ios-package" value="HLVEcho" />
    </feature>

    <!-- Links the app may open in other applications -->
    <allow-intent href="http://*/*" />
    <allow-intent href="https://*/*" />
    <allow-intent href="mailto:*" />
    <allow-intent href="tel:*" />
</widget>
)";
}

// Info.plist: the identity the desktop and `halvane package` read. The
// version is the same as config.xml's (package refuses two that differ).
std::string infoPlist(const std::string& id, const std::string& name, const std::string& scheme) {
  // The scheme goes in unescaped, once even inside an XML comment, where "--" is forbidden. That
  // relies on the caller passing the result of identifierPart, which holds letters and digits
  // only.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>CFBundleIdentifier</key>
    <string>)" + htmlEscape(id) + R"(</string>
    <key>CFBundleDisplayName</key>
    <string>)" + htmlEscape(name) + R"(</string>
    <key>CFBundleShortVersionString</key>
    <string>1.0.0</string>
    <key>CFBundleVersion</key>
    <string>1.0.0</string>
    <key>CFBundleIconFile</key>
    <string>icon.svg</string>
    <!-- Links such as )" + scheme + R"(://open?item=1 start the app (or reach the running one):
         the page hears them in window.handleOpenURL. `halvane register` makes
         this desktop send them here; a package installs them. -->
    <key>CFBundleURLTypes</key>
    <array>
        <dict>
            <key>CFBundleURLName</key>
            <string>)" + htmlEscape(id) + R"(</string>
            <key>CFBundleURLSchemes</key>
            <array>
                <string>)" + scheme + R"(</string>
            </array>
        </dict>
    </array>
    <key>UISupportedInterfaceOrientations</key>
    <array>
        <string>UIInterfaceOrientationPortrait</string>
    </array>
</dict>
</plist>
)";
}

std::string indexHtml(const std::string& name) {
  // halvane.js is loaded while the page is parsed and js/index.js is deferred, so the bridge
  // script runs first. The id "status" is the one the script and the style sheet look up.
  return R"(<!doctype html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title>)" + htmlEscape(name) + R"(</title>
  <link rel="stylesheet" href="css/index.css">
  <!-- The host serves halvane.js; no copy is needed in www/. -->
  <script src="halvane.js"></script>
  <script src="js/index.js" defer></script>
</head>
<body>
  <h1>)" + htmlEscape(name) + R"(</h1>
  <p id="status">Starting…</p>
</body>
</html>
)";
}

// handleOpenURL is set as soon as the script runs, not inside the deviceready handler, so it does
// not depend on that event. The call to Echo needs the feature of that name in config.xml.
constexpr const char* kIndexJs = R"(// A link of the app's URL scheme (Info.plist) that started the app or reached it.
window.handleOpenURL = (url) => {
  document.getElementById('status').textContent = 'Opened with ' + url;
};

// Runs once the bridge and the plugins are ready.
document.addEventListener('deviceready', async () => {
  const status = document.getElementById('status');
  const answer = await halvane.execAsync('Echo', 'echo', ['Hello from native code']);
  status.textContent = 'Ready. The Echo plugin answered: ' + answer;
});
)";

// The launcher icon: a square vector image `halvane package` renders at the
// icon theme's sizes. Replace it with the app's own.
constexpr const char* kIconSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <rect width="256" height="256" rx="56" fill="#17803d"/>
  <circle cx="128" cy="128" r="72" fill="none" stroke="#ffffff" stroke-width="24"/>
  <circle cx="128" cy="128" r="20" fill="#ffffff"/>
</svg>
)";

constexpr const char* kIndexCss = R"(body { font-family: system-ui, sans-serif; margin: 2rem; color: #1d2430; }
#status { color: #17803d; }
)";

}  // namespace

// A const at namespace scope is private to its source file unless declared extern first; the
// declaration in the header is what lets other files link to it.
const char* const kCreateUsage =
    "usage: halvane create <folder> [--id ID] [--name NAME]\n"
    "  writes a new app into <folder> (which must be empty or missing): config.xml,\n"
    "  Info.plist, an icon and www/ with a start page that waits for deviceready;\n"
    "  `halvane run <folder>` starts it at once\n"
    "  --id ID       the bundle identifier, reverse-DNS (default org.example.<folder>)\n"
    "  --name NAME   the app's display name (default the folder's name)\n";

// Returns 2 for a command line that cannot be used, 1 when the folder is taken or a write fails,
// and 0 once every file is written.
int createCommand(const std::vector<std::string>& args) {
  CommandOptions parser("create", kCreateUsage);
  std::optional<std::string> idOption, nameOption;
  parser.text("id", idOption);
  parser.text("name", nameOption);
  const auto word = parser.parseOne(args, "folder");
  // parseOne has already said what was wrong.
  if (!word) return 2;
  const std::optional<fs::path> folder = fs::path(*word);
  // An empty --id or --name is treated like one not given, and gets its default below.
  std::string id = idOption.value_or(""), name = nameOption.value_or("");
  const fs::path root = fs::absolute(*folder).lexically_normal();
  std::error_code ec;
  // Checked before anything is written, so files the user already has in the folder are not
  // replaced.
  if (fs::exists(root, ec) && !fs::is_empty(root, ec)) {
    std::fprintf(stderr, "halvane create: %s exists and is not empty; nothing was written\n", root.c_str());
    return 1;
  }
  if (name.empty()) name = root.filename().string();
  // The default id follows the display name, not the folder: --name "My App" alone gives
  // org.example.myapp in whatever folder. The lines must stay in this order, since the name may
  // itself have just been derived.
  if (id.empty()) id = "org.example." + identifierPart(name);
  // The derived default passes this check by construction, so the message concerns an id given
  // with --id.
  if (!validIdentifier(id)) {
    std::fprintf(stderr, "halvane create: \"%s\" is not a reverse-domain identifier (letters, digits, '.', '-', '_')\n",
                 id.c_str());
    return 2;
  }

  const std::pair<fs::path, std::string> files[] = {
      {root / "config.xml", configXml(id, name)},
      {root / "Info.plist", infoPlist(id, name, identifierPart(name))},
      {root / "icon.svg", kIconSvg},
      {root / "www" / "index.html", indexHtml(name)},
      {root / "www" / "js" / "index.js", kIndexJs},
      {root / "www" / "css" / "index.css", kIndexCss},
  };
  for (const auto& [path, text] : files) {
    // An empty string means the file was written; otherwise it holds the reason.
    const std::string error = writeFileAtomically(path, text);
    if (!error.empty()) {
      std::fprintf(stderr, "halvane create: %s\n", error.c_str());
      return 1;
    }
  }
  // The run command repeats the folder as it was typed, while the message before it shows the
  // absolute path.
  std::printf("Created %s (%s) in %s\nRun it with: halvane run %s\n", name.c_str(), id.c_str(), root.c_str(),
              folder->c_str());
  return 0;
}

}  // namespace halvane::tool
