/*
 * Links the device chrome and the page in both directions. Keyboard events from the chrome become
 * script pairs evaluated through the command delegate, while page commands change two settings or
 * end editing. The host environment has to be set before initialization, because that is when the
 * chrome is told to hide the bar and the observer is subscribed. The subscription then lives until
 * disposal.
 */
#include "VantricKeyboard.h"

#include "HLVCommandDelegate.h"
#include "HLVPluginClassRegistry.h"
#include "KeyboardScripts.h"
#include "Platform/Logger.h"

namespace halvane {

HLV_REGISTER_PLUGIN(VantricKeyboard, {{"hideKeyboardAccessoryBar", &VantricKeyboard::hideKeyboardAccessoryBar},
                                      {"disableScroll", &VantricKeyboard::disableScroll},
                                      {"close", &VantricKeyboard::close},
                                      {"show", &VantricKeyboard::show}});

namespace {
// The rule of both setters: no argument, or a null one, changes nothing.
std::optional<bool> flagArgument(const HLVCall& call) {
  const Json& arguments = call.arguments();
  if (!arguments.is_array() || arguments.empty() || arguments[0].is_null()) return std::nullopt;
  const Json& value = arguments[0];
  if (value.is_boolean()) return value.get<bool>();
  // Zero is false and any other number is true, so 2 and -1 both switch the setting on.
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    // Only the first character decides: "yes" and "5" are true, "false", "0" and an empty string
    // are false.
    return !text.empty() && (text[0] == 't' || text[0] == 'T' || text[0] == 'y' || text[0] == 'Y' ||
                             (text[0] >= '1' && text[0] <= '9'));
  }
  // What remains, an array or an object, counts as true.
  return true;
}
}  // namespace

void VantricKeyboard::setHostEnvironment(const HLVHostEnvironment& environment) {
  chrome_ = environment.service<DeviceChrome>();
}

void VantricKeyboard::pluginInitialize() {
  // The field starts as false, so this is a real change and gets past the setter's equality check
  // to the chrome. It comes before the null check so that the setting is kept even without a
  // chrome.
  setHideKeyboardAccessoryBar(true);
  disableScroll_ = false;
  if (!chrome_) return;
  // The plugin holds the chrome, so a strong pointer in the observer could keep both alive in a
  // cycle.
  std::weak_ptr<HLVPlugin> weak = weak_from_this();
  DeviceChrome::Observer observer;
  observer.keyboardWillShow = [weak](double height) {
    if (auto self = std::static_pointer_cast<VantricKeyboard>(weak.lock())) self->evaluate(keyboardShowScripts(height));
  };
  observer.keyboardWillHide = [weak] {
    if (auto self = std::static_pointer_cast<VantricKeyboard>(weak.lock())) self->evaluate(keyboardHideScripts());
  };
  subscription_ = chrome_->subscribe(std::move(observer));
}

void VantricKeyboard::dispose() {
  // Ended before the base class is torn down, so no keyboard event arrives in between.
  subscription_.reset();
  HLVPlugin::dispose();
}

void VantricKeyboard::evaluate(const std::pair<std::string, std::string>& scripts) {
  auto delegate = commandDelegate();
  if (!delegate) return;
  delegate->evalJs(scripts.first);
  delegate->evalJs(scripts.second);
}

void VantricKeyboard::setHideKeyboardAccessoryBar(bool hide) {
  if (hide == hideKeyboardAccessoryBar_) return;
  hideKeyboardAccessoryBar_ = hide;
  // The chrome's flag has the opposite sense: hiding means not shown.
  if (chrome_) chrome_->setAccessoryBarShown(!hide);
}

void VantricKeyboard::setDisableScroll(bool disable) {
  if (disable == disableScroll_) return;
  disableScroll_ = disable;
  if (WebView* view = webView()) view->setScrollLocked(disable);
}

void VantricKeyboard::hideKeyboardAccessoryBar(HLVCall call) {
  if (auto hide = flagArgument(call)) setHideKeyboardAccessoryBar(*hide);
}

void VantricKeyboard::disableScroll(HLVCall call) {
  if (auto disable = flagArgument(call)) setDisableScroll(*disable);
}

void VantricKeyboard::close(HLVCall) {
  if (WebView* view = webView()) view->endEditing();
}

void VantricKeyboard::show(HLVCall) {
  logLine("Showing keyboard not supported in iOS due to platform limitations.");
}

}  // namespace halvane
