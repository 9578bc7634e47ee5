/*
 * Turns a keyboard height into number text and splices it into the page scripts, so both scripts
 * of a show pair carry the same height.
 */
#include "KeyboardScripts.h"

#include <fmt/format.h>

#include <cmath>

namespace halvane {

std::string keyboardHeightText(double height) {
  // NaN and infinity have no number form that a script could carry.
  if (!std::isfinite(height)) return "0";
  // The bound keeps the cast well inside the range of long long, beyond which it would be
  // undefined.
  if (height == std::floor(height) && std::fabs(height) < 1e15) return fmt::format("{}", static_cast<long long>(height));
  return fmt::format("{}", height);
}

std::pair<std::string, std::string> keyboardShowScripts(double height) {
  const std::string h = keyboardHeightText(height);
  return {"halvane.plugins.Keyboard.isVisible = true; halvane.fireWindowEvent('native.keyboardshow', { "
          "'keyboardHeight': " + h + " }); ",
          "halvane.fireWindowEvent('native.showkeyboard', { 'keyboardHeight': " + h + " }); "};
}

std::pair<std::string, std::string> keyboardHideScripts() {
  return {"halvane.plugins.Keyboard.isVisible = false; halvane.fireWindowEvent('native.keyboardhide'); ",
          "halvane.fireWindowEvent('native.hidekeyboard'); "};
}

}  // namespace halvane
