#pragma once
// What the network looks like now, and word when it changes.
//
// `available`: the system has a route to a network (no network at all: "none").
// `primaryType`: the connection manager's type of the connection that carries
// the default route ("802-11-wireless", "802-3-ethernet", "gsm", "cdma",
// "bluetooth", "vpn", ...), empty where no connection manager runs.
// `accessTechnologies`: the modem's radio access technologies (a bit set, the
// modem manager's values), none when no modem is known.
//
// Thread rule: main thread; `changed` runs on the main thread, maybe more
// than once for one change (the plugin sends each type once).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace halvane {

struct NetworkState {
  bool available = false;
  std::string primaryType;
  std::optional<uint32_t> accessTechnologies;
};

// Radio access technology bits (ModemManager's MMModemAccessTechnology).
namespace access_technology {
inline constexpr uint32_t kGsm = 1u << 1, kGsmCompact = 1u << 2, kGprs = 1u << 3, kEdge = 1u << 4, kUmts = 1u << 5,
                          kHsdpa = 1u << 6, kHsupa = 1u << 7, kHspa = 1u << 8, kHspaPlus = 1u << 9, k1xRtt = 1u << 10,
                          kEvdo0 = 1u << 11, kEvdoA = 1u << 12, kEvdoB = 1u << 13, kLte = 1u << 14, k5gNr = 1u << 15;
}  // namespace access_technology

class NetworkInformation {
 public:
  virtual ~NetworkInformation() = default;
  virtual NetworkState current() const = 0;
  // Starts watching; a second start replaces the callback.
  virtual void start(std::function<void()> changed) = 0;
  // Stops watching; `changed` is not called after this returns.
  virtual void stop() = 0;
};

// The page's connection type for a state: "none" without a network; a
// cellular connection (gsm, cdma) by its radio: "2g" (GPRS, EDGE), "3g"
// (UMTS, HSPA family, 1xRTT, EV-DO), "4g" (LTE), otherwise "cellular"; every
// other route is "wifi" — wired, Bluetooth tethering and VPNs included, as
// apps only tell Wi-Fi from cellular.
std::string connectionTypeFor(const NetworkState& state);

// The types the page knows.
bool isConnectionType(const std::string& type);

}  // namespace halvane
