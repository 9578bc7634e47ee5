#pragma once
// Colours as GTK's CSS reads them.
#include "Platform/WebView.h"

#include <string>

namespace halvane::gtk {

// "rgba(r,g,b,a)": channels 0..255 rounded, alpha with three decimals; every
// value clamped to its range. The second form takes the alpha apart.
std::string cssColor(const Color& color);
std::string cssColor(const Color& color, double alpha);

}  // namespace halvane::gtk
