#pragma once
// The toast's portable rules: options, durations, styling and where the box
// goes.
#include "Platform/Json.h"
#include "Platform/WebView.h"

#include <optional>
#include <string>

namespace halvane {

// "short" / "long" in any letter case: 2000 / 4000 ms; a number: its integer
// part; a string: its leading integer ("1500" → 1500, "x" → 0); else 0.
long long toastDurationMs(const Json& duration);

// Whether a position is one of "top", "center", "bottom" (exactly).
bool toastPositionIsValid(const Json& position);
inline constexpr const char* kToastInvalidPosition = "invalid position. valid options are 'top', 'center' and 'bottom'";

struct ToastStyle {
  double opacity = 0.8;
  Color backgroundColor{0, 0, 0, 1};
  Color textColor{1, 1, 1, 1};
  double cornerRadius = 20;
  double horizontalPadding = 16;
  double verticalPadding = 12;
  double textSize = 13;
};
// The styling record with its defaults; numbers may be numeric strings,
// colours are "#RRGGBB" (the characters after the first read as one hex
// number).
ToastStyle toastStyleFrom(const Json& styling);

// The y of the box's centre on a web view `viewHeight` high, for a box
// `boxHeight` high shifted by `addPixelsY`.
double toastCenterY(const std::string& position, double viewHeight, double boxHeight, double addPixelsY);

// A measured text's box: the text's size rounded up to whole pixels, plus
// the paddings on both sides.
struct ToastBoxSize {
  double textWidth = 0, textHeight = 0, width = 0, height = 0;
};
ToastBoxSize toastBoxSize(double measuredWidth, double measuredHeight, const ToastStyle& style);

// The event a toast answers with: {"message", "event", "data"}; "data" only
// when the options had some, "message" only when they had one.
Json toastEvent(const std::optional<std::string>& message, const char* event, const std::optional<Json>& data);

}  // namespace halvane
