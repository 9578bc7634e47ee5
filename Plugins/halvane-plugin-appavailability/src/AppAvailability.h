#pragma once
// "AppAvailability": whether another application can take a URL.
//
// "checkAvailability" [url or scheme]: a URL ("myapp://", "geo:0,0") or a
// bare scheme ("myapp") asks whether a handler is registered for that
// scheme; a name ending in ".desktop" asks whether that application is
// installed. Available: OK true; not: ERROR false (also for a missing or
// non-string argument).
//
// Services: SystemURLOpener (schemes), InstalledApplications (desktop ids);
// without them nothing is available.
#include "HLVCall.h"
#include "HLVHostEnvironment.h"
#include "HLVPlugin.h"
#include "Platform/InstalledApplications.h"
#include "Platform/SystemURLOpener.h"

#include <memory>

namespace halvane {

class AppAvailability : public HLVPlugin, public HLVHostEnvironmentUser {
 public:
  void setHostEnvironment(const HLVHostEnvironment& environment) override {
    opener_ = environment.service<SystemURLOpener>();
    applications_ = environment.service<InstalledApplications>();
  }
  void checkAvailability(HLVCall call);

  bool isAvailable(const std::string& target) const;

 private:
  std::shared_ptr<SystemURLOpener> opener_;
  std::shared_ptr<InstalledApplications> applications_;
};

}  // namespace halvane
