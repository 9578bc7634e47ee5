#pragma once
// Application lifecycle as the backend reports it. The backend posts these
// on the notification center (names in NotificationCenter.h), in the order
// a mobile platform would: resign active → did enter background when the
// window is minimised or hidden; will enter foreground → did become active
// when it comes back; will terminate when the application quits; memory
// warnings when the system is short of memory.
namespace halvane {

enum class LifecycleEvent {
  DidBecomeActive,
  WillResignActive,
  DidEnterBackground,
  WillEnterForeground,
  WillTerminate,
  DidReceiveMemoryWarning,
};

const char* notificationNameFor(LifecycleEvent event);

}  // namespace halvane
