#pragma once
// "show" and "hide" of the launch view, for pages that hide it themselves.
#include "HLVInvokedUrlCommand.h"
#include "HLVPlugin.h"

namespace halvane {

class HLVLaunchScreen : public HLVPlugin {
 public:
  void show(const HLVInvokedUrlCommand& command);
  void hide(const HLVInvokedUrlCommand& command);
};

}  // namespace halvane
