#pragma once
// Helpers shared by the tests that run a real GLib main loop.
#include <glib.h>

#include <functional>

namespace halvane::gtk::testing {

// Iterates the default main context until `done` holds; false after the
// time-out, so a test fails instead of hanging.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  const gint64 deadline = g_get_monotonic_time() + gint64{timeoutMs} * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

}  // namespace halvane::gtk::testing
