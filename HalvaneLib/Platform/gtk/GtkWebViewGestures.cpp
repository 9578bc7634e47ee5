// The long-press suppressor of a GtkWebView.
//
// WORKAROUND(WebKitGTK 2.50): no setting turns off the web view's own
// long-press behaviour (the context menu a held press opens).
// Remove when: WebKitGTK has such a setting; then set it instead of claiming
// the press.
//
// A drag gesture in the capture phase times each primary press; one held long
// enough without moving far claims its sequence (WebKit's own handling is
// cancelled) and the context menu it would open is refused.
#include "GtkWebView.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace halvane::gtk {

struct GtkWebViewGestures {
  static constexpr double kAllowedMovement = 200;

  static void cancelLongPressTimer(GtkWebView* self) {
    if (self->longPressTimer_) g_source_remove(self->longPressTimer_);
    self->longPressTimer_ = 0;
  }

  static void longPressBegin(GtkGestureDrag*, double, double, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    cancelLongPressTimer(self);
    self->longPressClaimed_ = false;
    const auto delay = static_cast<guint>(self->longPressSeconds_ * 1000.0 + 0.5);
    self->longPressTimer_ = g_timeout_add(delay, [](gpointer data) -> gboolean {
      auto* self = static_cast<GtkWebView*>(data);
      self->longPressTimer_ = 0;
      self->longPressClaimed_ = true;
      gtk_gesture_set_state(self->longPress_, GTK_EVENT_SEQUENCE_CLAIMED);
      return G_SOURCE_REMOVE;
    }, self);
  }

  static void longPressUpdate(GtkGestureDrag*, double x, double y, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (!self->longPressClaimed_ && x * x + y * y > kAllowedMovement * kAllowedMovement) cancelLongPressTimer(self);
  }

  static void longPressEnd(GtkGestureDrag*, double, double, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    cancelLongPressTimer(self);
    // A menu raised on release of the long press is still refused; the
    // flag is cleared once the release has been handled.
    if (self->longPressClaimed_) {
      struct Pending {
        std::weak_ptr<bool> alive;
        GtkWebView* view;
      };
      g_idle_add_full(
          G_PRIORITY_LOW,
          [](gpointer held) -> gboolean {
            auto* pending = static_cast<Pending*>(held);
            if (auto alive = pending->alive.lock(); alive && *alive) pending->view->longPressClaimed_ = false;
            return G_SOURCE_REMOVE;
          },
          new Pending{self->alive_, self}, [](gpointer held) { delete static_cast<Pending*>(held); });
    }
  }

  static gboolean contextMenu(WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    return self->longPressClaimed_ ? TRUE : FALSE;  // TRUE: no menu
  }
};

bool GtkWebView::installLongPressSuppressor(double minimumPressSeconds) {
  if (!(minimumPressSeconds > 0)) return false;
  longPressSeconds_ = minimumPressSeconds;
  if (longPress_) return true;
  longPress_ = gtk_gesture_drag_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(longPress_), GDK_BUTTON_PRIMARY);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(longPress_), GTK_PHASE_CAPTURE);
  gtk_event_controller_set_name(GTK_EVENT_CONTROLLER(longPress_), "halvane-long-press-suppressor");
  g_signal_connect(longPress_, "drag-begin", G_CALLBACK(GtkWebViewGestures::longPressBegin), this);
  g_signal_connect(longPress_, "drag-update", G_CALLBACK(GtkWebViewGestures::longPressUpdate), this);
  g_signal_connect(longPress_, "drag-end", G_CALLBACK(GtkWebViewGestures::longPressEnd), this);
  gtk_widget_add_controller(GTK_WIDGET(view_), GTK_EVENT_CONTROLLER(longPress_));  // the widget owns it
  g_signal_connect(view_, "context-menu", G_CALLBACK(GtkWebViewGestures::contextMenu), this);
  return true;
}

std::optional<double> GtkWebView::longPressSuppressorSeconds() const {
  return longPress_ ? std::optional<double>(longPressSeconds_) : std::nullopt;
}

}  // namespace halvane::gtk
