/*
 * Turns two settings texts into a press time and asks the web view to install a long-press
 * suppressor with it. The work runs once from pluginInitialize: applyLongPressFix reads the
 * settings through the command delegate, pressSecondsFor picks the time, and the web view either
 * accepts it or the attempt is logged. The parsing helpers are static and keep no state.
 */
#include "HLVGestureHandler.h"

#include "HLVCommandDelegate.h"
#include "HLVPluginClassRegistry.h"
#include "HLVSettings.h"
#include "Platform/Logger.h"
#include "Platform/WebView.h"

namespace halvane {

HLV_REGISTER_PLUGIN(HLVGestureHandler, {});

bool HLVGestureHandler::isTrueText(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r' ||
                              text[at] == '\f' || text[at] == '\v')) {
    ++at;
  }
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  while (at < text.size() && text[at] == '0') ++at;
  // Text with nothing after the zeros is false: "-0" ends here, while "+007" goes on to '7' and is
  // true, and "0.5" stops at '.' and is false.
  if (at >= text.size()) return false;
  const char first = text[at];
  return first == 'Y' || first == 'y' || first == 'T' || first == 't' || (first >= '1' && first <= '9');
}

std::optional<float> HLVGestureHandler::pressSecondsFor(const std::optional<std::string>& suppressesLongPress,
                                                        const std::optional<std::string>& suppresses3DTouch) {
  // The first setting is the switch: without it the second one has no effect.
  if (!suppressesLongPress || !isTrueText(*suppressesLongPress)) return std::nullopt;
  if (suppresses3DTouch && isTrueText(*suppresses3DTouch)) return kShortPressSeconds;
  return kLongPressSeconds;
}

namespace {
// The setting's text straight from the settings map (keys are lower-cased);
// a value that is not text reads as its JSON text.
std::optional<std::string> settingText(const HLVSettings* settings, std::string_view key) {
  if (!settings) return std::nullopt;
  const auto& values = settings->values();
  const auto found = values.find(key);
  if (found == values.end() || found->second.is_null()) return std::nullopt;
  if (found->second.is_string()) return found->second.get<std::string>();
  // A JSON true becomes "true" and a number 1 becomes "1", so isTrueText accepts both like their
  // text forms.
  return found->second.dump();
}
}  // namespace

void HLVGestureHandler::pluginInitialize() { applyLongPressFix(); }

void HLVGestureHandler::applyLongPressFix() {
  auto delegate = commandDelegate();
  std::shared_ptr<const HLVSettings> settings = delegate ? delegate->settings() : nullptr;
  const auto seconds = pressSecondsFor(settingText(settings.get(), "suppresseslongpressgesture"),
                                       settingText(settings.get(), "suppresses3dtouchgesture"));
  if (!seconds) return;
  WebView* view = webView();
  if (!view || !view->installLongPressSuppressor(static_cast<double>(*seconds))) {
    logLine("No webview subviews found, not applying the longpress fix.");
    return;
  }
  // Recorded only after the view took the suppressor, so installedPressSeconds stays empty on
  // every earlier return.
  installed_ = static_cast<double>(*seconds);
}

}  // namespace halvane
