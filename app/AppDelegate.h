#pragma once
#include "HLVAppDelegate.h"

// The application's delegate: the host is a MainViewController.
class AppDelegate : public halvane::HLVAppDelegate {
 public:
  using HLVAppDelegate::HLVAppDelegate;
  bool applicationDidFinishLaunchingWithOptions(const halvane::Json& options) override;
};
