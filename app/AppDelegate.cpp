#include "AppDelegate.h"

#include "MainViewController.h"

bool AppDelegate::applicationDidFinishLaunchingWithOptions(const halvane::Json& options) {
  viewController = halvane::HLVViewController::create<MainViewController>(environment_);
  return HLVAppDelegate::applicationDidFinishLaunchingWithOptions(options);
}
