#pragma once
#include "HLVAppDelegate.h"
#include "Platform/EventVerbs.h"

// The application's delegate: the host is a MainViewController. It also
// offers the app-level outside event "notification-permission": the user
// changing the app's notification settings, as `halvane permission` sends it.
class AppDelegate : public halvane::HLVAppDelegate {
 public:
  using HLVAppDelegate::HLVAppDelegate;
  bool applicationDidFinishLaunchingWithOptions(const halvane::Json& options) override;

 private:
  halvane::EventVerbs::Registration permissionVerb_;
};
