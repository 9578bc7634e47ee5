#include "HLVVibration.h"

#include "HLVPluginClassRegistry.h"

namespace halvane {

HLV_REGISTER_PLUGIN(HLVVibration, {{"vibrate", &HLVVibration::vibrate}});

void HLVVibration::vibrate(const HLVInvokedUrlCommand&) {
  if (haptics_) haptics_->pulse();
}

}  // namespace halvane
