#pragma once
// Where "open" looks for its file, and what it refuses to hand over.
#include <filesystem>
#include <string>

namespace halvane {

struct OpenerTarget {
  std::filesystem::path localFile;  // empty when the text names no local file
  std::string fileURL;              // as logged
  bool wasEncoded = false;
};

// The page's path text as a local file. Text that percent-decoding leaves
// unchanged is a plain path (every "file://" removed); other text is already
// a URL (a file URL, or a percent-encoded path) and is decoded as one. Logs
// which it took and "looking for file at <url>".
OpenerTarget openerTarget(const std::string& text);

// The MIME type to open the file as: the given one when not empty, else the
// one of the path's extension (the text after its last "."), else
// "application/octet-stream".
std::string openerMimeType(const std::string& path, const std::string& mimeType);

// Types that run rather than show: programs, scripts, desktop entries.
bool isProgramType(const std::string& mimeType);
// The same by a file name's extension ("run.sh", "setup.exe", "x.desktop").
bool isProgramName(const std::string& fileName);

}  // namespace halvane
