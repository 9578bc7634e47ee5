/*
 * Turns an application id into an appstream: URL and hands it to the URL opener, answering OK or
 * the reason for the failure.
 */
#include "HLVMarket.h"

#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"
#include "Platform/Text.h"

#include <cctype>

namespace halvane {

HLV_REGISTER_PLUGIN(HLVMarket, {{"open", &HLVMarket::open}});

std::string storeURLForApplication(const std::string& id) {
  std::string url = "appstream://";
  // Unsigned, because std::isalnum must not be given a negative value. Each byte of a UTF-8
  // character is escaped on its own.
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

void HLVMarket::open(HLVCall call) {
  if (!call.canAnswer()) return;
  const Json id = call.argument(0);
  if (id.is_null()) return call.error("Invalid application id: null was found");
  // An id that is not a string goes in as its JSON text: 42 becomes "42".
  const std::string text = id.is_string() ? id.get<std::string>() : id.dump();
  if (!opener_ || !opener_->canOpenURL("appstream:")) return call.error(kNoSoftwareCentre);
  if (!opener_->openURL(storeURLForApplication(text))) return call.error("Could not open the software centre");
  call.ok();
}

}  // namespace halvane
