#include "HLVLaunchScreen.h"

#include "HLVPluginClassRegistry.h"
#include "HLVViewController.h"

namespace halvane {

HLV_REGISTER_PLUGIN(HLVLaunchScreen, {{"show", &HLVLaunchScreen::show}, {"hide", &HLVLaunchScreen::hide}});

void HLVLaunchScreen::show(const HLVInvokedUrlCommand&) {
  if (auto host = std::dynamic_pointer_cast<HLVViewController>(viewController())) host->showLaunchScreen(true);
}

void HLVLaunchScreen::hide(const HLVInvokedUrlCommand&) {
  if (auto host = std::dynamic_pointer_cast<HLVViewController>(viewController())) host->showLaunchScreen(false);
}

}  // namespace halvane
