#pragma once
// Suppresses the web view's long-press behaviour (menus, previews) when the
// app asks for it with "SuppressesLongPressGesture"; with
// "Suppresses3DTouchGesture" as well, shorter presses are swallowed too.
#include "HLVPlugin.h"

#include <optional>
#include <string_view>

namespace halvane {

class HLVGestureHandler : public HLVPlugin {
 public:
  static constexpr float kLongPressSeconds = 0.45f;
  static constexpr float kShortPressSeconds = 0.15f;
  static constexpr double kAllowableMovement = 200;

  void pluginInitialize() override;
  void applyLongPressFix();
  // The action of the suppressor: the press is swallowed, nothing else happens.
  void handleLongPressGestures() {}

  // The truth value of a setting's text: after optional white space, an
  // optional sign and leading zeros, true when it begins with Y, y, T, t or
  // a digit 1-9.
  static bool isTrueText(std::string_view text);
  // The press time to install for the two settings' texts, or none.
  static std::optional<float> pressSecondsFor(const std::optional<std::string>& suppressesLongPress,
                                              const std::optional<std::string>& suppresses3DTouch);

  // The press time installed, if any.
  std::optional<double> installedPressSeconds() const { return installed_; }

 private:
  std::optional<double> installed_;
};

}  // namespace halvane
