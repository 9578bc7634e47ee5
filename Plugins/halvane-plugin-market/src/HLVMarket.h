#pragma once
// "Market": shows an application's page in the software centre (GNOME
// Software, Discover, ...), through an "appstream://<component id>" URL.
//
// "open" [id]: a missing or null id answers ERROR "Invalid application id:
// null was found". The id is percent-escaped, so it cannot change the URL.
// Without a software centre for appstream: URLs the answer is ERROR
// kNoSoftwareCentre rather than a blind OK; a failed launch is an ERROR too.
#include "HLVHostEnvironment.h"
#include "HLVCall.h"
#include "HLVPlugin.h"
#include "Platform/SystemURLOpener.h"

#include <memory>
#include <string>

namespace halvane {

inline constexpr const char* kNoSoftwareCentre = "No software centre is installed that can show application pages";

// "appstream://" and the escaped id.
std::string storeURLForApplication(const std::string& id);

class HLVMarket : public HLVPlugin, public HLVHostEnvironmentUser {
 public:
  void setHostEnvironment(const HLVHostEnvironment& environment) override {
    opener_ = environment.service<SystemURLOpener>();
  }
  void open(HLVCall call);

 private:
  std::shared_ptr<SystemURLOpener> opener_;
};

}  // namespace halvane
