/*
 * Maps a network state to the type name the page sees, and checks names against the known types.
 */
#include "NetworkInformation.h"

#include <array>

namespace halvane {

std::string connectionTypeFor(const NetworkState& state) {
  namespace at = access_technology;
  if (!state.available) return "none";
  if (state.primaryType != "gsm" && state.primaryType != "cdma") return "wifi";
  const uint32_t bits = state.accessTechnologies.value_or(0);
  // Several bits may be set, so the faster generation is tested first: LTE together with EDGE
  // gives "4g". No bits at all ends as "cellular".
  if (bits & at::kLte) return "4g";
  if (bits & (at::kUmts | at::kHsdpa | at::kHsupa | at::kHspa | at::kHspaPlus | at::k1xRtt | at::kEvdo0 | at::kEvdoA |
              at::kEvdoB)) {
    return "3g";
  }
  if (bits & (at::kGprs | at::kEdge)) return "2g";
  return "cellular";
}

bool isConnectionType(const std::string& type) {
  static constexpr std::array<const char*, 7> kTypes = {"none", "wifi", "cellular", "2g", "3g", "4g", "unknown"};
  for (const char* known : kTypes) {
    if (type == known) return true;
  }
  return false;
}

}  // namespace halvane
