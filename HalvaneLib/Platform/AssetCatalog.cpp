/*
 * Finds colours and the launch image by searching the bundle's folders on every call, with nothing
 * cached. namedColor walks the bundle for a colour set inside a catalogue, colorFromContents picks
 * one entry from its JSON, and component scales each channel. A name with no match gives an empty
 * optional.
 */
#include "AssetCatalog.h"

#include "Logger.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace halvane {

namespace fs = std::filesystem;

namespace {

std::optional<double> component(const Json& value) {
  std::string text;
  if (value.is_number()) {
    const double v = value.get<double>();
    // A number above 1 is taken as a byte value: 128 becomes about 0.502, while 1 stays full
    // intensity.
    return v > 1.0 ? v / 255.0 : v;
  }
  if (!value.is_string()) return std::nullopt;
  text = value.get<std::string>();
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  // The prefix is skipped and the digits must run to the end of the text: "0x80" gives 128 / 255,
  // while "0x1FF" is over 255 and refused.
  if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) {
    const long v = std::strtol(text.c_str() + 2, &end, 16);
    if (*end != '\0' || v < 0 || v > 255) return std::nullopt;
    return double(v) / 255.0;
  }
  const double v = std::strtod(text.c_str(), &end);
  if (*end != '\0' || v < 0) return std::nullopt;
  // "128" is a byte value; "0.5" and "1.000" are fractions.
  if (text.find('.') == std::string::npos && v > 1.0) return v / 255.0;
  // "1" arrives here as full intensity; "1.5" is refused rather than clamped.
  return v > 1.0 ? std::nullopt : std::optional<double>(v);
}

std::optional<Color> colorFromContents(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  // The false argument turns parse exceptions off, so a missing or malformed file shows up as a
  // discarded value.
  const Json contents = Json::parse(text.str(), nullptr, false);
  if (contents.is_discarded() || !contents.contains("colors") || !contents["colors"].is_array()) return std::nullopt;
  const Json* chosen = nullptr;
  for (const auto& entry : contents["colors"]) {
    if (!entry.is_object() || !entry.contains("color")) continue;
    if (entry.contains("appearances")) continue;  // dark-mode variants
    // The first usable entry is the fallback and a universal one replaces it; among several
    // universal entries the last wins.
    if (!chosen || entry.value("idiom", "") == "universal") chosen = &entry;
  }
  if (!chosen) return std::nullopt;
  const Json& components = (*chosen)["color"]["components"];
  if (!components.is_object()) return std::nullopt;
  auto red = component(components.value("red", Json()));
  auto green = component(components.value("green", Json()));
  auto blue = component(components.value("blue", Json()));
  // A missing alpha means opaque, but one that is present and unreadable fails the whole colour.
  auto alpha = components.contains("alpha") ? component(components["alpha"]) : std::optional<double>(1.0);
  if (!red || !green || !blue || !alpha) {
    logError("ERROR: the colour in {} has components that cannot be read", file.string());
    return std::nullopt;
  }
  return Color{*red, *green, *blue, *alpha};
}

}  // namespace

std::optional<Color> namedColor(const Bundle& bundle, const std::string& name) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(bundle.bundlePath(), fs::directory_options::skip_permission_denied, ec), end;
       it != end; it.increment(ec)) {
    if (ec) break;
    // Depth 0 is the bundle folder's own content, so colour sets are found at most five levels
    // down.
    if (it.depth() > 4) {
      it.disable_recursion_pending();
      continue;
    }
    const fs::path& path = it->path();
    if (path.filename() == name + ".colorset" && it->is_directory(ec)) {
      // Every folder between the colour set and the bundle root is tested, so a catalogue may
      // group its colours in subfolders.
      bool inCatalogue = false;
      for (fs::path parent = path.parent_path(); parent != bundle.bundlePath() && parent.has_parent_path();
           parent = parent.parent_path()) {
        inCatalogue = inCatalogue || parent.extension() == ".xcassets";
      }
      // The first match inside a catalogue decides; if its contents give no colour, the search
      // does not go on.
      if (inCatalogue) return colorFromContents(path / "Contents.json");
    }
  }
  return std::nullopt;
}

std::optional<fs::path> launchScreenImage(const Bundle& bundle) {
  const Json name = bundle.objectForInfoDictionaryKey("UILaunchStoryboardName");
  if (!name.is_string() || name.get<std::string>().empty()) return std::nullopt;
  // The bundle folder comes before www, and within a folder the listed order decides, so a png
  // wins over a jpg.
  for (const char* folder : {"", "www"}) {
    for (const char* type : {"png", "jpg", "jpeg", "svg", "webp"}) {
      if (auto path = bundle.pathForResource(name.get<std::string>(), type, folder)) return path;
    }
  }
  return std::nullopt;
}

}  // namespace halvane
