/*
 * Maps a lifecycle event to its notification name with a plain switch that keeps no state.
 */
#include "ApplicationLifecycle.h"

#include "NotificationCenter.h"

namespace halvane {

const char* notificationNameFor(LifecycleEvent event) {
  switch (event) {
    case LifecycleEvent::DidBecomeActive: return kAppDidBecomeActiveNotification;
    case LifecycleEvent::WillResignActive: return kAppWillResignActiveNotification;
    case LifecycleEvent::DidEnterBackground: return kAppDidEnterBackgroundNotification;
    case LifecycleEvent::WillEnterForeground: return kAppWillEnterForegroundNotification;
    case LifecycleEvent::WillTerminate: return kAppWillTerminateNotification;
    case LifecycleEvent::DidReceiveMemoryWarning: return kAppDidReceiveMemoryWarningNotification;
  }
  // Reached only by a value outside the enumerators; without a default case the compiler can warn
  // when a new event is not handled.
  return "";
}

}  // namespace halvane
