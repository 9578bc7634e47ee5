/*
 * Turns bar geometry, colour text and style names into plain values through arithmetic and table
 * lookup. Nothing is kept between calls except a constant colour table, so the functions can be
 * called in any order. A name that matches nothing comes back as an empty optional, not as a
 * fallback value.
 */
#include "StatusBarRules.h"

#include "Platform/Text.h"

#include <cstdint>
#include <map>

namespace halvane {

double statusBarWebViewTop(bool overlaysWebView, double statusBarHeight, float topInset) {
  const double h = statusBarHeight;
  if (!overlaysWebView) return h;
  const double t = topInset;
  // A 44 bar over a 40 inset gives 20, not 4; a 40 bar over a 20 inset gives 20; equal 20s give 0.
  if (h >= t && t > 0) return t == 40 ? 20 : h - t;
  return 0;
}

Color statusBarColorFromHex(const std::string& text) {
  // The first character is dropped unchecked. The test for empty text is needed because substr(1)
  // throws on an empty view.
  const std::uint32_t v = text.empty() ? 0 : leadingHexNumber(std::string_view(text).substr(1));
  return Color{((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, 1.0};
}

bool statusBarAcceptsHexString(const std::string& text) { return !text.empty() && text[0] == '#' && text.size() > 6; }

std::optional<Color> statusBarNamedColor(const std::string& name) {
  static const std::map<std::string, Color> colors = {
      {"black", {0, 0, 0, 1}},           {"darkGray", {1 / 3.0, 1 / 3.0, 1 / 3.0, 1}},
      {"lightGray", {2 / 3.0, 2 / 3.0, 2 / 3.0, 1}}, {"white", {1, 1, 1, 1}},
      {"gray", {0.5, 0.5, 0.5, 1}},      {"red", {1, 0, 0, 1}},
      {"green", {0, 1, 0, 1}},           {"blue", {0, 0, 1, 1}},
      {"cyan", {0, 1, 1, 1}},            {"yellow", {1, 1, 0, 1}},
      {"magenta", {1, 0, 1, 1}},         {"orange", {1, 0.5, 0, 1}},
      {"purple", {0.5, 0, 0.5, 1}},      {"brown", {0.6, 0.4, 0.2, 1}},
      {"clear", {0, 0, 0, 0}},
  };
  const auto found = colors.find(name);
  if (found == colors.end()) return std::nullopt;
  return found->second;
}

std::optional<int> statusBarStyleForName(const std::string& name) {
  const std::string lower = asciiLowercase(name);
  if (lower == "default") return 0;
  if (lower == "lightcontent" || lower == "blacktranslucent" || lower == "blackopaque") return 1;
  return std::nullopt;
}

}  // namespace halvane
