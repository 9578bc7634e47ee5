#pragma once
// "Vibration": "vibrate" gives one haptic pulse through the Haptics service
// (arguments are ignored) and answers nothing. Without the service, or on a
// machine without a motor, nothing happens: never a sound.
#include "HLVHostEnvironment.h"
#include "HLVCall.h"
#include "HLVPlugin.h"
#include "Haptics.h"

#include <memory>

namespace halvane {

class HLVVibration : public HLVPlugin, public HLVHostEnvironmentUser {
 public:
  void setHostEnvironment(const HLVHostEnvironment& environment) override { haptics_ = environment.service<Haptics>(); }
  void vibrate(HLVCall call);

 private:
  std::shared_ptr<Haptics> haptics_;
};

}  // namespace halvane
