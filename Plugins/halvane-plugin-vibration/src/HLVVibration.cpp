/*
 * Turns the plugin's one verb into a haptic pulse and leaves the call unanswered.
 */
#include "HLVVibration.h"

#include "HLVPluginClassRegistry.h"

namespace halvane {

HLV_REGISTER_PLUGIN(HLVVibration, {{"vibrate", &HLVVibration::vibrate}});

void HLVVibration::vibrate(HLVCall) {
  if (haptics_) haptics_->pulse();
}

}  // namespace halvane
