#pragma once
// The platform services the core is given. The backend (GTK, or the testing
// fakes) creates them; core objects hold references, never ownership.
#include "Dispatcher.h"
#include "NotificationCenter.h"

namespace halvane {

struct PlatformServices {
  MainDispatcher& mainDispatcher;
  TaskRunner& backgroundPool;
  NotificationCenter& notificationCenter;
};

}  // namespace halvane
