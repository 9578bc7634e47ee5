/*
 * Answers whether another application can take a URL, scheme or desktop id, without opening
 * anything. The ending of the text picks the service to ask, and the status and the boolean
 * message of the answer always agree.
 */
#include "AppAvailability.h"

#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"

#include <algorithm>
#include <cctype>

namespace halvane {

HLV_REGISTER_PLUGIN(AppAvailability, {{"checkAvailability", &AppAvailability::checkAvailability}});

namespace {
bool endsWith(const std::string& text, const std::string& suffix) {
  // The strict > keeps the subtraction from wrapping and rejects a text that is nothing but the
  // suffix: ".desktop" alone goes on to the opener.
  return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
bool isBareScheme(const std::string& text) {
  return !text.empty() && std::isalpha(static_cast<unsigned char>(text[0])) &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) {
           return std::isalnum(c) || c == '+' || c == '-' || c == '.';
         });
}
}  // namespace

bool AppAvailability::isAvailable(const std::string& target) const {
  if (endsWith(target, ".desktop")) return applications_ && applications_->isInstalled(target);
  if (!opener_) return false;
  // "myapp" is asked as "myapp:"; "geo:0,0" holds characters outside the bare scheme set and goes
  // through unchanged.
  return opener_->canOpenURL(isBareScheme(target) ? target + ":" : target);
}

void AppAvailability::checkAvailability(HLVCall call) {
  const Json target = call.argument(0);
  const bool available = target.is_string() && isAvailable(target.get<std::string>());
  call.answer(HLVPluginResult(available ? HLVCommandStatus_OK : HLVCommandStatus_ERROR, available));
}

}  // namespace halvane
