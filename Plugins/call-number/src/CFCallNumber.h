#pragma once
// "CallNumber": hands a phone number to the desktop's tel: handler (a dialer,
// a softphone, a paired phone).
//
// "callNumber" [number]: OK once the handler accepted the URL; ERROR
// "NoFeatureCallSupported" when no tel: handler is installed; ERROR
// "CouldNotCallPhoneNumber" when the number is missing or not a string, or
// the launch failed. "isCallSupported": OK, whether a tel: handler exists.
//
// Everything outside the phone-number characters is percent-escaped (UTF-8),
// "#" included, so that no "?", "/", "&" or "#" in the number can change what
// the URL means; a number that already starts with "tel:" keeps that prefix.
// Without a SystemURLOpener service calls are not supported.
#include "HLVCall.h"
#include "HLVHostEnvironment.h"
#include "HLVPlugin.h"
#include "Platform/SystemURLOpener.h"

#include <memory>
#include <string>

namespace halvane {

// "tel:" and the escaped number.
std::string telURLForNumber(const std::string& number);

class CFCallNumber : public HLVPlugin, public HLVHostEnvironmentUser {
 public:
  void setHostEnvironment(const HLVHostEnvironment& environment) override {
    opener_ = environment.service<SystemURLOpener>();
  }
  void callNumber(HLVCall call);
  void isCallSupported(HLVCall call);

 private:
  bool available() const { return opener_ && opener_->canOpenURL("tel:"); }
  std::shared_ptr<SystemURLOpener> opener_;
};

}  // namespace halvane
