#pragma once
// What the GTK parts of plugins need of the backend beyond the portable
// service interfaces.
#include "../ServiceRegistry.h"

typedef struct _GtkWindow GtkWindow;

namespace halvane::gtk {

// The host's window, to make dialogs and windows a plugin opens transient
// for (and modal over) it; none when the host has no GTK window.
GtkWindow* hostGtkWindow(ServiceRegistry& services);

}  // namespace halvane::gtk
