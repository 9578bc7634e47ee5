/*
 * Formats colours as rgba() text; the short form passes the colour's own alpha to the other.
 */
#include "CssText.h"

#include <fmt/format.h>

#include <algorithm>

namespace halvane::gtk {

std::string cssColor(const Color& color, double alpha) {
  // Adding 0.5 makes the cast round: 0.5 gives 127.5, then 128.
  auto channel = [](double v) { return static_cast<int>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
  return fmt::format("rgba({},{},{},{:.3f})", channel(color.red), channel(color.green), channel(color.blue),
                     std::clamp(alpha, 0.0, 1.0));
}

std::string cssColor(const Color& color) { return cssColor(color, color.alpha); }

}  // namespace halvane::gtk
