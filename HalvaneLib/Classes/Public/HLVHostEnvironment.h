#pragma once
// What a host is built on: the bridge basics (main dispatcher, background
// pool, notification center, bundle, sandbox folders) and the registry of
// every other platform service, by interface type (web view factory, window,
// dialogs, URL opener, outside events, and whatever the packages provide:
// photo library, camera, portals...). The backend (the GTK application, or a
// test rig) creates them and keeps the basics alive for the host's whole
// life; the host only refers to them.
#include "Platform/Bundle.h"
#include "Platform/Dispatcher.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ServiceRegistry.h"

#include <memory>
#include <optional>

namespace halvane {

struct HLVHostEnvironment {
  MainDispatcher& mainDispatcher;
  TaskRunner& backgroundPool;
  NotificationCenter& notificationCenter;
  std::shared_ptr<const Bundle> bundle;
  SandboxPaths sandbox;
  // The framework's own page files (halvane.js, halvane_plugins.js), served
  // over the app scheme where the app's web folder has no file of that name.
  std::filesystem::path frameworkWWWFolder;
  // The plugin packages' folders: their page modules (<package>/www/…) are
  // served as "plugins/<package>/www/…" where the app has no such file.
  std::filesystem::path frameworkPluginsFolder;
  std::shared_ptr<ServiceRegistry> services = std::make_shared<ServiceRegistry>();

  // The service implementing T, or none.
  template <typename T>
  std::shared_ptr<T> service() const {
    return services ? services->get<T>() : nullptr;
  }
};

}  // namespace halvane

namespace halvane {

// Plugins and engines that need platform services beyond the command
// delegate implement this; the host hands them its environment right after
// creating them, before anything else is called on them.
class HLVHostEnvironmentUser {
 public:
  virtual ~HLVHostEnvironmentUser() = default;
  virtual void setHostEnvironment(const HLVHostEnvironment& environment) = 0;
};

}  // namespace halvane
