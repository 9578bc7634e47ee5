#pragma once
// Named resources of the app bundle that the host looks up by name:
// colours from an asset catalogue ("<any>.xcassets/<Name>.colorset/
// Contents.json") and the launch screen image.
#include "Bundle.h"
#include "WebView.h"

#include <optional>
#include <string>

namespace halvane {

// The colour named `name` in any asset catalogue of the bundle, for the
// "universal" idiom (the first entry when none says so). Components may be
// written as 0–1 reals, 0–255 integers or "0xNN" hex, as catalogues do.
std::optional<Color> namedColor(const Bundle& bundle, const std::string& name);

// The launch screen image for the Info.plist "UILaunchStoryboardName": an
// image of that name (png, jpg, jpeg, svg or webp) in the bundle folder or
// its www folder.
std::optional<std::filesystem::path> launchScreenImage(const Bundle& bundle);

}  // namespace halvane
