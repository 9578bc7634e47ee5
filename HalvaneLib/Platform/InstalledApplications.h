#pragma once
// The desktop's installed applications by desktop id ("org.gnome.Maps" or
// "org.gnome.Maps.desktop"): whether one is installed, and launching it.
// The counterpart of SystemURLOpener for apps named rather than reached
// through a URL scheme.
//
// Thread rule: main thread.
#include <string>

namespace halvane {

class InstalledApplications {
 public:
  virtual ~InstalledApplications() = default;
  // Whether an application with that desktop id is installed (".desktop"
  // may be left out).
  virtual bool isInstalled(const std::string& desktopId) const = 0;
  // Starts it without arguments. False when it is not installed or the
  // launch failed.
  virtual bool launch(const std::string& desktopId) = 0;
};

}  // namespace halvane
