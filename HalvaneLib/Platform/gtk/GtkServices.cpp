#include "GtkServices.h"

#include "GtkHostWindow.h"

#include <gtk/gtk.h>

namespace halvane::gtk {

GtkWindow* hostGtkWindow(ServiceRegistry& services) {
  auto window = std::dynamic_pointer_cast<GtkHostWindow>(services.get<HostWindow>());
  return window ? GTK_WINDOW(window->window()) : nullptr;
}

}  // namespace halvane::gtk
