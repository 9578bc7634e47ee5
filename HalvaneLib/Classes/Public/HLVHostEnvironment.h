#pragma once
// The platform services a host is built on. The backend (the GTK
// application, or a test) creates them and keeps them alive for the host's
// whole life; the host only refers to them.
#include "Platform/Bundle.h"
#include "Platform/Dialogs.h"
#include "Platform/Dispatcher.h"
#include "Platform/HostWindow.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SystemURLOpener.h"

#include <memory>
#include <optional>

namespace halvane {

struct HLVHostEnvironment {
  MainDispatcher& mainDispatcher;
  TaskRunner& backgroundPool;
  NotificationCenter& notificationCenter;
  std::shared_ptr<const Bundle> bundle;
  SandboxPaths sandbox;
  WebViewFactory* webViewFactory = nullptr;  // none: no web view can be made
  HostWindow* window = nullptr;
  DialogPresenter* dialogs = nullptr;
  SystemURLOpener* urlOpener = nullptr;  // none: nothing can be opened in the system
  // The framework's own page files (halvane.js, halvane_plugins.js), served
  // over the app scheme where the app's web folder has no file of that name.
  std::filesystem::path frameworkWWWFolder;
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
