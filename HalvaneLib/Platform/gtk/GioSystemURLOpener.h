#pragma once
// SystemURLOpener on GIO: the desktop's default application for the URL's
// scheme (x-scheme-handler/<scheme> in mimeapps.list and the .desktop files
// of the XDG data folders) is launched with the URL as its one argument.
// GIO starts the program directly; no shell sees the URL.
//
// Thread rule: main thread.
#include "../SystemURLOpener.h"

namespace halvane::gtk {

class GioSystemURLOpener final : public SystemURLOpener {
 public:
  bool openURL(const std::string& url) override;
  bool canOpenURL(const std::string& url) const override;
};

}  // namespace halvane::gtk
