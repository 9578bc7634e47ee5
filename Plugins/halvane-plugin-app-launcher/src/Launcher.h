#pragma once
// "Launcher": checks for and starts another application, by URL ("myapp://x",
// "mailto:...") or by desktop id ("org.gnome.Maps" or "org.gnome.Maps.desktop").
//
// "canLaunch" / "launch" [{ uri }]: OK with no message when something can
// take the uri ("launch" starts it first); ERROR kNoAppForUri when nothing
// can, or the launch failed; ERROR kMissingUri for a missing or null "uri".
// "file:", "data:" and "javascript:" URIs are refused (kNoAppForUri): files
// are handed over by the file opener, which asks the user.
#include "HLVCall.h"
#include "HLVHostEnvironment.h"
#include "HLVPlugin.h"
#include "Platform/InstalledApplications.h"
#include "Platform/SystemURLOpener.h"

#include <memory>
#include <string>

namespace halvane {

inline constexpr const char* kNoAppForUri = "No app installed that can handle that uri.";
inline constexpr const char* kMissingUri = "Missing option: 'uri' required.";

class Launcher : public HLVPlugin, public HLVHostEnvironmentUser {
 public:
  void setHostEnvironment(const HLVHostEnvironment& environment) override {
    opener_ = environment.service<SystemURLOpener>();
    applications_ = environment.service<InstalledApplications>();
  }
  void canLaunch(HLVCall call);
  void launch(HLVCall call);

 private:
  void run(HLVCall call, bool start);

  std::shared_ptr<SystemURLOpener> opener_;
  std::shared_ptr<InstalledApplications> applications_;
};

}  // namespace halvane
