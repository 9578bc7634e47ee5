#pragma once
// The application delegate: logs the start-up banner, builds the host view
// controller into the window and drives its view lifecycle.
//
// Thread rule: main thread only.
#include "HLVHostEnvironment.h"
#include "HLVViewController.h"

#include <memory>
#include <optional>
#include <string>

namespace halvane {

// Keys of the options of applicationOpenURL that the platform may supply.
inline constexpr const char* kHLVOpenURLOptionsSourceApplicationKey = "sourceApplication";
inline constexpr const char* kHLVOpenURLOptionsAnnotationKey = "annotation";

class HLVAppDelegate {
 public:
  // Built on the main thread, it records that thread for the main-thread
  // checks (Platform/MainThread.h).
  explicit HLVAppDelegate(const HLVHostEnvironment& environment);
  virtual ~HLVAppDelegate();
  HLVAppDelegate(const HLVAppDelegate&) = delete;
  HLVAppDelegate& operator=(const HLVAppDelegate&) = delete;

  // The application's delegate: the one created last that is still alive
  // (an app has one; tests may make several in turn). Main thread only.
  static HLVAppDelegate* current();

  // Logs "Quenlow Halvane iOS platform version 7.1.1 is starting.".
  virtual bool applicationWillFinishLaunchingWithOptions(const Json& options);
  // Creates the host (unless a subclass did), shows the window and loads the
  // host's view. Throws HLVStartupError when the host cannot run.
  virtual bool applicationDidFinishLaunchingWithOptions(const Json& options);

  // Another application opened this one with a URL. Posts
  // "HLVPluginHandleOpenURLNotification" (object: the URL), then
  // "HLVPluginHandleOpenURLWithAppSourceAndAnnotationNotification" (object:
  // {"url", and "sourceApplication" / "annotation" when the options hold
  // them}). False, posting nothing, without a URL.
  virtual bool applicationOpenURL(const std::string& url, const Json& options);

  static std::string platformVersion();

  std::shared_ptr<HLVViewController> viewController;
  HostWindow* window() const { return environment_.service<HostWindow>().get(); }
  const HLVHostEnvironment& environment() const { return environment_; }

 protected:
  HLVHostEnvironment environment_;
};

}  // namespace halvane
