#include "OpenerPath.h"

#include "HLVURL.h"
#include "Platform/Logger.h"
#include "Platform/MimeTypes.h"
#include "Platform/Text.h"

#include <algorithm>

namespace halvane {

OpenerTarget openerTarget(const std::string& text) {
  OpenerTarget target;
  if (percentDecode(text) == text) {
    logLine("Path parameter not encoded. Building file URL encoding it...");
    std::string path = text;
    for (auto at = path.find("file://"); at != std::string::npos; at = path.find("file://")) path.erase(at, 7);
    target.localFile = path;
    target.fileURL = path.empty() || path[0] != '/' ? path : fileURLFromPath(path);
  } else {
    logLine("Path parameter already encoded. Building file URL without encoding it...");
    target.wasEncoded = true;
    target.fileURL = text;
    if (parseURL(text)) {
      if (auto path = pathFromFileURL(text)) target.localFile = *path;
    } else if (parseURIReference(text)) {
      target.localFile = percentDecode(text);
    }
  }
  logf("looking for file at {}", target.fileURL);
  return target;
}

std::string openerMimeType(const std::string& path, const std::string& mimeType) {
  if (!mimeType.empty()) return asciiLowercase(mimeType);
  const auto dot = path.find_last_of('.');
  const auto slash = path.find_last_of('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 1 < path.size()) {
    if (auto type = mimeTypeForExtension(path.substr(dot + 1))) return *type;
  }
  return "application/octet-stream";
}

bool isProgramType(const std::string& mimeType) {
  static const char* const programs[] = {
      "application/x-executable",     "application/x-pie-executable", "application/x-sharedlib",
      "application/x-desktop",        "application/x-msdownload",     "application/x-ms-dos-executable",
      "application/x-ms-shortcut",    "application/x-msi",            "application/vnd.microsoft.portable-executable",
      "application/x-elf",            "application/x-mach-binary",    "application/x-java-archive",
      "application/java-archive",     "application/x-perl",           "text/x-perl",
      "text/x-python",                "text/x-python3",               "application/x-python-code",
      "application/x-ruby",           "text/x-ruby",                  "application/x-php",
      "text/x-php",                   "application/x-csh",            "text/x-tcl",
      "application/x-tcl",            "text/x-lua",                   "application/x-appimage",
      "application/vnd.appimage",     "application/x-flatpak",        "application/vnd.flatpak",
      "application/vnd.flatpak.ref",  "application/x-sh",             "text/x-sh",
  };
  const std::string type = asciiLowercase(mimeType);
  if (type.find("script") != std::string::npos) return true;  // shellscript, javascript, x-script.*
  return std::any_of(std::begin(programs), std::end(programs), [&](const char* p) { return type == p; });
}

bool isProgramName(const std::string& fileName) {
  static const char* const extensions[] = {
      "sh",  "bash", "zsh", "csh", "ksh", "fish", "py", "pyc", "pl", "rb",  "php", "lua",      "tcl",     "js",
      "mjs", "exe",  "com", "bat", "cmd", "msi",  "ps1", "vbs", "jar", "so", "run", "appimage", "desktop", "flatpakref",
  };
  const auto dot = fileName.find_last_of('.');
  if (dot == std::string::npos || dot + 1 == fileName.size()) return false;
  const std::string extension = asciiLowercase(std::string_view(fileName).substr(dot + 1));
  return std::any_of(std::begin(extensions), std::end(extensions), [&](const char* e) { return extension == e; });
}

}  // namespace halvane
