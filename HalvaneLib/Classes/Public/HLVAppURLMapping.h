#pragma once
// How the app's files are addressed over its custom scheme: the start page
// split into the file it names and what follows, and a file URL of the
// device mapped to the scheme URL that serves it.
//
//   origin      "app://localhost"
//   wwwFolder   <bundle>/www
//   startPage   "index.html?x=1#top" (as config.xml names it, relative to www)
//
// A file of the web folder sits at its place below the origin
// (app://localhost/css/site.css); the start page keeps its own query and
// fragment unless the file URL has others; any other file of the device is
// reached through "/_app_file_<path>". Pure: nothing here touches the disk.
#include <filesystem>
#include <optional>
#include <string>

namespace halvane {

// The start page as configured: the path part names the file (percent
// decoded), the query and fragment stay as written.
struct HLVStartPage {
  std::string path;    // "sub/index.html"
  std::string suffix;  // "?x=1#top", or ""

  static HLVStartPage parse(const std::string& startPage);
};

inline constexpr const char* kHLVAppFilePrefix = "/_app_file_";

struct HLVAppURLMapping {
  std::string origin;
  std::filesystem::path wwwFolder;
  std::string startPage = "index.html";

  // The scheme URL serving a file URL ("file:///…"), or none when the URL
  // is no file URL.
  std::optional<std::string> schemeURLForFileURL(const std::string& fileURL) const;
};

}  // namespace halvane
