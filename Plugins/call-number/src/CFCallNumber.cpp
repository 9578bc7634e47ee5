#include "CFCallNumber.h"

#include "HLVCommandDelegate.h"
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
  if (c >= 0x80) return false;
  if (std::isalnum(c)) return true;
  switch (c) {
    case '+': case '*': case '-': case '.': case '(': case ')': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

void answer(HLVPlugin& plugin, const HLVInvokedUrlCommand& command, const HLVPluginResult& result) {
  if (auto delegate = plugin.commandDelegate()) delegate->sendPluginResult(result, command.callbackId());
}

}  // namespace

std::string telURLForNumber(const std::string& number) {
  std::string rest = number;
  if (rest.size() >= 4 && std::tolower(static_cast<unsigned char>(rest[0])) == 't' &&
      std::tolower(static_cast<unsigned char>(rest[1])) == 'e' &&
      std::tolower(static_cast<unsigned char>(rest[2])) == 'l' && rest[3] == ':') {
    rest.erase(0, 4);
  }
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

void CFCallNumber::callNumber(const HLVInvokedUrlCommand& command) {
  const Json number = command.argumentAtIndex(0);
  if (!number.is_string()) {
    return answer(*this, command,
                  HLVPluginResult::resultWithStatusMessageAsString(HLVCommandStatus_ERROR, "CouldNotCallPhoneNumber"));
  }
  if (!available()) {
    return answer(*this, command,
                  HLVPluginResult::resultWithStatusMessageAsString(HLVCommandStatus_ERROR, "NoFeatureCallSupported"));
  }
  const bool opened = opener_->openURL(telURLForNumber(number.get<std::string>()));
  answer(*this, command,
         opened ? HLVPluginResult::resultWithStatus(HLVCommandStatus_OK)
                : HLVPluginResult::resultWithStatusMessageAsString(HLVCommandStatus_ERROR, "CouldNotCallPhoneNumber"));
}

void CFCallNumber::isCallSupported(const HLVInvokedUrlCommand& command) {
  answer(*this, command, HLVPluginResult::resultWithStatusMessageAsBool(HLVCommandStatus_OK, available()));
}

}  // namespace halvane
