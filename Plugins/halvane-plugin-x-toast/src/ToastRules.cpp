/*
 * Pure functions that turn loosely typed page options into durations, colours, sizes and
 * positions, and build the event record. Bad values are mostly absorbed: they become a default or
 * zero rather than an error, and only the position has a validity check for the caller to act on.
 */
#include "ToastRules.h"

#include "Platform/Text.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace halvane {

namespace {

// The leading integer of a text, as a string's integer value reads it.
long long leadingInteger(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  // Text without leading digits gives 0, "12.9s" gives 12, and a value out of range saturates at
  // the limits of long long.
  return std::strtoll(text.c_str() + i, nullptr, 10);
}

double numberOr(const Json& styling, const char* key, double fallback) {
  if (!styling.is_object() || !styling.contains(key)) return fallback;
  const Json& value = styling[key];
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    // A string with no number in it gives 0, not the fallback, while "12px" gives 12. So an
    // opacity of "x" makes the toast invisible.
    return end == text.c_str() ? 0.0 : number;
  }
  return fallback;
}

Color hexColorOr(const Json& styling, const char* key, const Color& fallback) {
  if (!styling.is_object() || !styling.contains(key) || !styling[key].is_string()) return fallback;
  const std::string text = styling[key].get<std::string>();
  // The empty check matters because substr(1) throws on an empty string. "#FF8000" drops its first
  // character and reads as 0xFF8000: red 255, green 128, blue 0, each divided by 255. Alpha stays
  // 1; transparency comes from the style's opacity.
  const std::uint32_t v = text.empty() ? 0 : leadingHexNumber(std::string_view(text).substr(1));
  return Color{((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, 1.0};
}

}  // namespace

long long toastDurationMs(const Json& duration) {
  if (duration.is_string()) {
    const std::string text = duration.get<std::string>();
    if (equalsIgnoringASCIICase(text, "short")) return 2000;
    if (equalsIgnoringASCIICase(text, "long")) return 4000;
    return leadingInteger(text);
  }
  if (duration.is_number()) return static_cast<long long>(duration.get<double>());
  return 0;
}

bool toastPositionIsValid(const Json& position) {
  if (!position.is_string()) return false;
  const std::string text = position.get<std::string>();
  return text == "top" || text == "center" || text == "bottom";
}

ToastStyle toastStyleFrom(const Json& styling) {
  // Each field starts at its default and passes that as its own fallback, so a missing key leaves
  // it unchanged.
  ToastStyle style;
  style.opacity = numberOr(styling, "opacity", style.opacity);
  style.backgroundColor = hexColorOr(styling, "backgroundColor", style.backgroundColor);
  style.textColor = hexColorOr(styling, "textColor", style.textColor);
  style.cornerRadius = numberOr(styling, "cornerRadius", style.cornerRadius);
  style.horizontalPadding = numberOr(styling, "horizontalPadding", style.horizontalPadding);
  style.verticalPadding = numberOr(styling, "verticalPadding", style.verticalPadding);
  style.textSize = numberOr(styling, "textSize", style.textSize);
  return style;
}

double toastCenterY(const std::string& position, double viewHeight, double boxHeight, double addPixelsY) {
  // Top and bottom keep the box's edge 32 pixels from the view's edge. With a view 600 high, a box
  // 40 high and no shift, the centre is at 52 for top, 300 for center and 548 for bottom. A
  // positive shift moves the box down in all three cases.
  if (position == "top") return boxHeight / 2 + addPixelsY + 12 + 20;
  if (position == "center") return viewHeight / 2 + addPixelsY;
  return viewHeight - boxHeight / 2 - 12 - 20 + addPixelsY;
}

ToastBoxSize toastBoxSize(double measuredWidth, double measuredHeight, const ToastStyle& style) {
  ToastBoxSize size;
  // Rounded up before the padding is added, so the text never gets less room than measured: 100.2
  // wide with padding 16 gives 101 + 32 = 133.
  size.textWidth = std::ceil(measuredWidth);
  size.textHeight = std::ceil(measuredHeight);
  size.width = size.textWidth + 2 * style.horizontalPadding;
  size.height = size.textHeight + 2 * style.verticalPadding;
  return size;
}

Json toastEvent(const std::optional<std::string>& message, const char* event, const std::optional<Json>& data) {
  Json record = Json::object();
  // A missing message or data leaves its key out altogether instead of sending null.
  if (message) record["message"] = *message;
  record["event"] = event;
  if (data) record["data"] = *data;
  return record;
}

}  // namespace halvane
