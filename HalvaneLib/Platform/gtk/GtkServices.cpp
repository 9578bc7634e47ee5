/*
 * Answers two questions for plugins: whether the session's portal offers an interface, asked over
 * D-Bus with an asynchronous reply, and which native window their dialogs should belong to.
 */
#include "GtkServices.h"

#include "GObjectPtr.h"
#include "GtkHostWindow.h"

#include <gtk/gtk.h>

namespace halvane::gtk {

void probePortal(const char* interface, std::function<void(bool offered)> done) {
  constexpr int kProbeTimeoutMs = 3000;
  GErrorPtr error;
  GObjectPtr<GDBusConnection> bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  // Here done runs before probePortal returns, so a caller must have its own state ready before it
  // asks.
  if (!bus) return done(false);
  auto [callback, data] = asyncReady([done = std::move(done)](GObject* source, GAsyncResult* result) {
    GErrorPtr error;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    // An error reply and an expired time-out both leave reply null.
    done(reply != nullptr);
  });
  g_dbus_connection_call(bus.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                         "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, "version"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, callback, data);
}

GtkWindow* hostGtkWindow(ServiceRegistry& services) {
  auto window = std::dynamic_pointer_cast<GtkHostWindow>(services.get<HostWindow>());
  return window ? GTK_WINDOW(window->window()) : nullptr;
}

}  // namespace halvane::gtk
