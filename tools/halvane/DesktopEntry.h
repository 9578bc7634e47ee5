#pragma once
// Writing desktop entries (freedesktop Desktop Entry format), shared by
// `halvane register` and `halvane package`.
#include "Platform/Bundle.h"

#include <string>
#include <vector>

namespace halvane::tool {

// An argument of a desktop entry's Exec key: quoted, with the characters the
// quoting reserves escaped by a backslash, then the whole escaped again as a
// string value (so a literal backslash is written as four, "$" as "\\$").
std::string execArgument(const std::string& text);

// A string value of a desktop entry, escaped as the format says.
std::string desktopValue(const std::string& text);

// Whether a path can stand in an Exec line (no line break or other control
// character, which the format cannot carry there).
bool fitsExecLine(const std::string& path);

// The URL schemes the bundle declares (Info.plist CFBundleURLTypes), lower
// case, valid scheme names only, each once.
std::vector<std::string> urlSchemes(const Bundle& bundle);

}  // namespace halvane::tool
