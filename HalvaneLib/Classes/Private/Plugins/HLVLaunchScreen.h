#pragma once
// "show" and "hide" of the launch view, for pages that hide it themselves.
#include "HLVCall.h"
#include "HLVPlugin.h"

namespace halvane {

class HLVLaunchScreen : public HLVPlugin {
 public:
  void show(HLVCall call);
  void hide(HLVCall call);
};

}  // namespace halvane
