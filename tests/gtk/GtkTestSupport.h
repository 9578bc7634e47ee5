#pragma once
// Helpers shared by the tests that run a real GLib main loop.
#include <glib.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>

#include "Platform/WebView.h"

namespace halvane::gtk::testing {

// How much longer than its own budget a test waits before it gives up:
// HALVANE_TEST_TIME_SCALE (a whole number, 1 by default) for a busy machine.
// A budget only ends a test that would otherwise hang; a passing test waits
// for its event, never for the budget.
inline int testTimeScale() {
  static const int scale = [] {
    const char* text = std::getenv("HALVANE_TEST_TIME_SCALE");
    const int value = text ? std::atoi(text) : 1;
    return value > 1 ? value : 1;
  }();
  return scale;
}

// Iterates the default main context until `done` holds; false after the
// time-out (times the scale above), so a test fails instead of hanging.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  const gint64 deadline = g_get_monotonic_time() + gint64{timeoutMs} * testTimeScale() * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

// A toplevel window showing `view` (a GtkWebView); a size of -1 leaves the
// window's default.
inline GtkWidget* showInWindow(WebView& view, int width = -1, int height = -1) {
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view.nativeHandle()));
  gtk_window_present(GTK_WINDOW(window));
  return window;
}

// Takes the view out of the window (the test still owns it), then the window
// down.
inline void takeDownWindow(GtkWidget* window) {
  gtk_window_set_child(GTK_WINDOW(window), nullptr);
  gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace halvane::gtk::testing
