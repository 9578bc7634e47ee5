/*
 * Forwards the page's show and hide commands to the host's launch view, doing nothing once the
 * host is gone.
 */
#include "HLVLaunchScreen.h"

#include "HLVPluginClassRegistry.h"
#include "HLVBridgeHost.h"

namespace halvane {

HLV_REGISTER_PLUGIN(HLVLaunchScreen, {{"show", &HLVLaunchScreen::show}, {"hide", &HLVLaunchScreen::hide}});

void HLVLaunchScreen::show(HLVCall) {
  if (auto host = viewController()) host->showLaunchScreen(true);
}

void HLVLaunchScreen::hide(HLVCall) {
  if (auto host = viewController()) host->showLaunchScreen(false);
}

}  // namespace halvane
