#pragma once
// The device's vibration motor: one short haptic pulse, no sound.
//
// Thread rule: main thread; fire and forget.
namespace halvane {

class Haptics {
 public:
  virtual ~Haptics() = default;
  virtual void pulse() = 0;
};

}  // namespace halvane
