#pragma once
// The status bar's portable rules: where the web view starts, colours from
// hex strings and names, and style names.
#include "Platform/WebView.h"

#include <optional>
#include <string>

namespace halvane {

// The web view's top edge for a status bar `statusBarHeight` high and a top
// safe-area inset `topInset`: the bar's height when the page does not lie
// under it; when it does, 20 for a 40 inset, h − t while h ≥ t > 0, else 0.
double statusBarWebViewTop(bool overlaysWebView, double statusBarHeight, float topInset);

// The characters after the first read as one hexadecimal unsigned 32-bit
// number v (non-hex characters end it early; more than eight digits stay at
// the largest value): red (v >> 16) & 255, green (v >> 8) & 255, blue v & 255,
// alpha 1.
Color statusBarColorFromHex(const std::string& text);
// What "backgroundColorByHexString" accepts: "#" first and more than 6
// characters.
bool statusBarAcceptsHexString(const std::string& text);
// The platform's classic named colours: "black", "darkGray", "lightGray",
// "white", "gray", "red", "green", "blue", "cyan", "yellow", "magenta",
// "orange", "purple", "brown", "clear" (exact case); none for others.
std::optional<Color> statusBarNamedColor(const std::string& name);
// 0 for "default", 1 for "lightcontent", "blacktranslucent", "blackopaque"
// (any case); none for others.
std::optional<int> statusBarStyleForName(const std::string& name);

}  // namespace halvane
