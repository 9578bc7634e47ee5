#pragma once
// The number on the app's launcher icon (dock, panel, app grid).
//
// Thread rule: main thread.
#include <cstdint>
#include <string>

namespace halvane {

class LauncherBadge {
 public:
  virtual ~LauncherBadge() = default;
  // Shows `count` on the icon of the application with that desktop id
  // ("org.example.app.desktop"); 0 hides it.
  virtual void show(const std::string& desktopId, int64_t count) = 0;
};

}  // namespace halvane
