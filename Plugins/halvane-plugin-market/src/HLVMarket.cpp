#include "HLVMarket.h"

#include "HLVCommandDelegate.h"
#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"
#include "Platform/Text.h"

#include <cctype>

namespace halvane {

HLV_REGISTER_PLUGIN(HLVMarket, {{"open", &HLVMarket::open}});

std::string storeURLForApplication(const std::string& id) {
  std::string url = "appstream://";
  for (unsigned char c : id) {
    // Component ids are reverse-DNS names: letters, digits, "." "-" "_".
    if (c < 0x80 && (std::isalnum(c) || c == '.' || c == '-' || c == '_')) {
      url += static_cast<char>(c);
    } else {
      appendPercentEncoded(url, c);
    }
  }
  return url;
}

void HLVMarket::open(const HLVInvokedUrlCommand& command) {
  auto delegate = commandDelegate();
  if (!delegate) return;
  auto error = [&](const std::string& text) {
    delegate->sendPluginResult(HLVPluginResult::resultWithStatusMessageAsString(HLVCommandStatus_ERROR, text),
                               command.callbackId());
  };
  const Json id = command.argumentAtIndex(0);
  if (id.is_null()) return error("Invalid application id: null was found");
  const std::string text = id.is_string() ? id.get<std::string>() : id.dump();
  if (!opener_ || !opener_->canOpenURL("appstream:")) return error(kNoSoftwareCentre);
  if (!opener_->openURL(storeURLForApplication(text))) return error("Could not open the software centre");
  delegate->sendPluginResult(HLVPluginResult::resultWithStatus(HLVCommandStatus_OK), command.callbackId());
}

}  // namespace halvane
