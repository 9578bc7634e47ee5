/*
 * Turns the first argument into a tel: URL and passes it to the system's URL opener. callNumber
 * checks the argument, then available(), then launches, and stops at the first step that fails.
 * telURLForNumber works byte by byte and uses no plugin state.
 */
#include "CFCallNumber.h"

#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"
#include "Platform/Text.h"

#include <cctype>

namespace halvane {

HLV_REGISTER_PLUGIN(CFCallNumber, {{"callNumber", &CFCallNumber::callNumber},
                                   {"isCallSupported", &CFCallNumber::isCallSupported}});

namespace {

// Digits, letters (vanity numbers, "p"/"w" pauses), the visual separators
// and what tel: parameters use (";ext=12", ";phone-context=+49").
bool isPhoneNumberCharacter(unsigned char c) {
  // Bytes from 0x80 up belong to UTF-8 sequences; refusing them first keeps the result independent
  // of the C locale that isalnum consults.
  if (c >= 0x80) return false;
  if (std::isalnum(c)) return true;
  switch (c) {
    case '+': case '*': case '-': case '.': case '(': case ')': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string telURLForNumber(const std::string& number) {
  std::string rest = number;
  // Drops the prefix in any letter case, so "TEL:112" gives "tel:112" and not "tel:TEL%3A112".
  if (startsWithIgnoringASCIICase(rest, "tel:")) rest.erase(0, 4);
  std::string url = "tel:";
  for (unsigned char c : rest) {
    if (isPhoneNumberCharacter(c)) {
      url += static_cast<char>(c);
    } else {
      appendPercentEncoded(url, c);
    }
  }
  return url;
}

void CFCallNumber::callNumber(HLVCall call) {
  // Must be set before call.string(0): the bare return below relies on this answer for a missing
  // or non-text number.
  call.setArgumentError(HLVPluginResult(HLVCommandStatus_ERROR, "CouldNotCallPhoneNumber"));
  const auto number = call.string(0);
  if (!number) return;
  if (!available()) return call.error("NoFeatureCallSupported");
  if (!opener_->openURL(telURLForNumber(*number))) return call.error("CouldNotCallPhoneNumber");
  call.ok();
}

void CFCallNumber::isCallSupported(HLVCall call) { call.ok(available()); }

}  // namespace halvane
