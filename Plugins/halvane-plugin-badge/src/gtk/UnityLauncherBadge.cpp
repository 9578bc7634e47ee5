// The launcher-entry signal docks and panels listen to (GNOME's Dash to Dock,
// KDE's task manager, Plank, ...): com.canonical.Unity.LauncherEntry.Update
// on the session bus with the app's "application://<desktop id>" URI,
// "count" (int64) and "count-visible".
#include "LauncherBadge.h"
#include "Platform/Logger.h"
#include "Platform/ServiceRegistry.h"
#include "Platform/gtk/GObjectPtr.h"

#include <gio/gio.h>

namespace halvane {
namespace {

class UnityLauncherBadge final : public LauncherBadge {
 public:
  void show(const std::string& desktopId, int64_t count) override {
    gtk::GErrorPtr error;
    gtk::GObjectPtr<GDBusConnection> bus = gtk::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus) return;
    const std::string appURI = "application://" + desktopId;
    // One object path per app, as the listeners expect (any path works; a
    // stable one keeps the entry's identity visible in bus monitors).
    const std::string path = "/com/canonical/unity/launcherentry/" + std::to_string(g_str_hash(appURI.c_str()));
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
    if (!g_dbus_connection_emit_signal(bus.get(), nullptr, path.c_str(), "com.canonical.Unity.LauncherEntry", "Update",
                                       g_variant_new("(sa{sv})", appURI.c_str(), &properties), error.out())) {
      logf("Badge: could not send the launcher entry update: {}", error.message("unknown error"));
    }
  }
};

}  // namespace

HLV_PROVIDE_BACKEND_SERVICES(UnityLauncherBadge, [](ServiceRegistry& services) {
  services.provideFactory<LauncherBadge>([](ServiceRegistry&) { return std::make_shared<UnityLauncherBadge>(); });
});

}  // namespace halvane
