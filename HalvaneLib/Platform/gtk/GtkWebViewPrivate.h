#pragma once
// What the files of GtkWebView share and nothing else needs.
#include "../WebView.h"

#include <glib.h>

namespace halvane::gtk {

// A WebError with the GError's domain name, code and message (empty for null).
WebError webErrorFrom(const GError* error);

}  // namespace halvane::gtk
