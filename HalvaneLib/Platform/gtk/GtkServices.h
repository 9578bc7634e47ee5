#pragma once
// What the GTK parts of plugins need of the backend beyond the portable
// service interfaces.
#include "../ServiceRegistry.h"

#include <functional>

typedef struct _GtkWindow GtkWindow;

namespace halvane::gtk {

// The host's window, to make dialogs and windows a plugin opens transient
// for (and modal over) it; none when the host has no GTK window.
GtkWindow* hostGtkWindow(ServiceRegistry& services);

// Asks the session's portal service whether it offers `interface`
// ("org.freedesktop.portal.Email"): `done(true)` once its "version" property
// answers, `done(false)` without a session bus, without the interface, or
// after three seconds. Never blocks the main loop; `done` runs on it.
void probePortal(const char* interface, std::function<void(bool offered)> done);

}  // namespace halvane::gtk
