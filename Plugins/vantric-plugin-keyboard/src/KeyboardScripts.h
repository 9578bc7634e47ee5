#pragma once
// The scripts the keyboard plugin evaluates in the page, exactly as the page
// modules expect them (trailing spaces included).
#include <string>
#include <utility>

namespace halvane {

// A height as the scripts write it: a whole number without a fractional
// part (291, not 291.0); other values in their shortest exact form.
std::string keyboardHeightText(double height);

// Keyboard will show: sets halvane.plugins.Keyboard.isVisible, then fires
// "native.keyboardshow"; then fires "native.showkeyboard".
std::pair<std::string, std::string> keyboardShowScripts(double height);
// Keyboard will hide: the same with "native.keyboardhide" / "native.hidekeyboard".
std::pair<std::string, std::string> keyboardHideScripts();

}  // namespace halvane
