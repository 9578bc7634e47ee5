#pragma once
// "Keyboard": tells the page when the soft keyboard opens and closes, and how
// high it is; hides the keyboard's accessory bar; locks the page's scrolling;
// closes the keyboard.
//
// "hideKeyboardAccessoryBar" [hide], "disableScroll" [disable]: with no
// argument, or a null one, nothing; otherwise the setting takes the value
// (setting the current value does nothing). No answer.
// "close": ends editing in the web view (any frame), which closes the
// keyboard. No answer.
// "show": only logs that it cannot open the keyboard. No answer.
//
// The accessory bar is hidden from start-up (so a keyboard is 291 high on
// the phone profile, 335 with the bar). Keyboard changes reach the page as
// the scripts of KeyboardScripts.h, evaluated through the command delegate.
//
// Services: DeviceChrome (without it the page hears no keyboard and the
// accessory bar setting is only kept).
#include "HLVHostEnvironment.h"
#include "HLVCall.h"
#include "HLVPlugin.h"
#include "Platform/DeviceChrome.h"

#include <memory>

namespace halvane {

class VantricKeyboard : public HLVPlugin, public HLVHostEnvironmentUser {
 public:
  void setHostEnvironment(const HLVHostEnvironment& environment) override;
  void pluginInitialize() override;
  void dispose() override;

  void hideKeyboardAccessoryBar(HLVCall call);
  void disableScroll(HLVCall call);
  void close(HLVCall call);
  void show(HLVCall call);

  bool accessoryBarHidden() const { return hideKeyboardAccessoryBar_; }
  bool scrollDisabled() const { return disableScroll_; }
  void setHideKeyboardAccessoryBar(bool hide);
  void setDisableScroll(bool disable);

 private:
  void evaluate(const std::pair<std::string, std::string>& scripts);

  std::shared_ptr<DeviceChrome> chrome_;
  DeviceChrome::Subscription subscription_;
  bool hideKeyboardAccessoryBar_ = false;
  bool disableScroll_ = false;
};

}  // namespace halvane
