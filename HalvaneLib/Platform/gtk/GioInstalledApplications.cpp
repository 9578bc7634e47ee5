// Installed applications through GIO's desktop-file index (the XDG data
// folders), launched with the display's launch context so the desktop gets
// startup notification and an activation token.
#include "Platform/InstalledApplications.h"
#include "Platform/Logger.h"
#include "Platform/ServiceRegistry.h"
#include "Platform/gtk/GObjectPtr.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

namespace halvane::gtk {
namespace {

// The installed application with that desktop id, from GIO's index of the
// XDG data folders.
GObjectPtr<GAppInfo> appInfoFor(const std::string& desktopId) {
  if (desktopId.empty() || desktopId.find('\0') != std::string::npos || desktopId.find('/') != std::string::npos) {
    return nullptr;
  }
  const std::string suffix = ".desktop";
  const bool hasSuffix = desktopId.size() > suffix.size() &&
                         desktopId.compare(desktopId.size() - suffix.size(), suffix.size(), suffix) == 0;
  const std::string wanted = hasSuffix ? desktopId : desktopId + suffix;
  GObjectPtr<GAppInfo> found;
  GList* all = g_app_info_get_all();
  for (GList* item = all; item && !found; item = item->next) {
    const char* id = g_app_info_get_id(G_APP_INFO(item->data));
    if (id && wanted == id) found = retain(G_APP_INFO(item->data));
  }
  g_list_free_full(all, g_object_unref);
  return found;
}

class GioInstalledApplications final : public InstalledApplications {
 public:
  bool isInstalled(const std::string& desktopId) const override { return appInfoFor(desktopId) != nullptr; }

  bool launch(const std::string& desktopId) override {
    auto info = appInfoFor(desktopId);
    if (!info) return false;
    GdkDisplay* display = gdk_display_get_default();
    GObjectPtr<GdkAppLaunchContext> context;
    if (display) context = adopt(gdk_display_get_app_launch_context(display));
    GErrorPtr error;
    const bool launched = g_app_info_launch(info.get(), nullptr,
                                            context ? G_APP_LAUNCH_CONTEXT(context.get()) : nullptr, error.out());
    if (!launched) logf("Could not launch {}: {}", desktopId, error.message("unknown error"));
    return launched;
  }
};

}  // namespace

HLV_PROVIDE_BACKEND_SERVICES(GioInstalledApplications, [](ServiceRegistry& services) {
  services.provideFactory<InstalledApplications>([](ServiceRegistry&) {
    return std::make_shared<GioInstalledApplications>();
  });
});

}  // namespace halvane::gtk
