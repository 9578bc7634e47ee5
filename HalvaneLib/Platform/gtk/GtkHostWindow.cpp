/*
 * Wraps one GTK window that stacks a launch view over a box with the web view, and translates
 * GTK's signals into app notifications and observer calls. Focus, minimising and visibility feed
 * active_, backgrounded_ and seen_, whose guards drop repeated reports. Layout reports come in
 * pairs, the first from the surface's signal and the second from an idle. Launch view fades run on
 * the frame clock, and snapshots wait for the next painted frame. Handlers, ticks and idles hold a
 * bare pointer to the window object, so the destructor removes them before it lets the GTK window
 * go.
 */
#include "GtkHostWindow.h"

#include "../ApplicationLifecycle.h"
#include "GObjectPtr.h"
#include "Platform/gtk/CssText.h"

#include <fmt/format.h>
#include <gtk/gtk.h>

namespace halvane::gtk {

// In each callback data is the GtkHostWindow passed at connection.
struct GtkHostWindowSignals {
  static void activeChanged(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkHostWindow*>(data);
    const bool active = gtk_window_is_active(GTK_WINDOW(self->window_));
    // While in the background, focus changes are ignored: updateBackgrounded posts the resign and
    // become-active notifications itself, in their proper order.
    if (active == self->active_ || self->backgrounded_) return;
    self->active_ = active;
    self->post(active ? kAppDidBecomeActiveNotification : kAppWillResignActiveNotification);
  }
  static void surfaceStateChanged(GObject* surface, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkHostWindow*>(data);
    // The state is a set of flags and changes for other reasons too. Only the minimised flag is
    // looked at, and an unchanged result ends in updateBackgrounded.
    const GdkToplevelState state = gdk_toplevel_get_state(GDK_TOPLEVEL(surface));
    self->updateBackgrounded((state & GDK_TOPLEVEL_STATE_MINIMIZED) != 0);
  }
  static void realized(GtkWidget* widget, gpointer data) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
    // The surface exists only once the window is realized, so its signals cannot be connected in
    // the constructor.
    if (!surface) return;
    g_signal_connect(surface, "notify::state", G_CALLBACK(surfaceStateChanged), data);
    g_signal_connect(surface, "layout", G_CALLBACK(surfaceLayout), data);
  }
  static void surfaceLayout(GdkSurface*, int width, int height, gpointer data) {
    static_cast<GtkHostWindow*>(data)->surfaceLaidOut(width, height);
  }
  // After the widgets have been allocated at the surface's new size.
  static gboolean didLayout(gpointer data) {
    auto* self = static_cast<GtkHostWindow*>(data);
    // The id is cleared before the observer runs, since a layout reported from inside that call
    // would otherwise try to remove this source.
    self->didLayoutIdle_ = 0;
    if (self->observer_) self->observer_->windowDidLayout();
    return G_SOURCE_REMOVE;
  }
  static void visibilityChanged(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkHostWindow*>(data);
    self->updateBackgrounded(!gtk_widget_get_visible(self->window_));
  }
  // Closing takes the window out of sight whatever follows.
  static gboolean closeRequest(GtkWindow*, gpointer data) {
    // The hide that follows a close finds seen_ already false and does not report it again.
    static_cast<GtkHostWindow*>(data)->setSeen(false);
    return FALSE;
  }
  static void lowMemory(GMemoryMonitor*, GMemoryMonitorWarningLevel, gpointer data) {
    static_cast<GtkHostWindow*>(data)->post(kAppDidReceiveMemoryWarningNotification);
  }
  static void afterPaint(GdkFrameClock*, gpointer data) { static_cast<GtkHostWindow*>(data)->finishSnapshots(true); }
  static gboolean tick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
    auto* self = static_cast<GtkHostWindow*>(data);
    const int64_t now = gdk_frame_clock_get_frame_time(clock);
    // Zero means not started. Time counts from the first frame, so a delay before it does not
    // shorten the fade.
    if (self->animationStartUs_ == 0) self->animationStartUs_ = now;
    const double progress = self->animationDurationUs_ <= 0
                                ? 1.0
                                : std::min(1.0, double(now - self->animationStartUs_) / double(self->animationDurationUs_));
    // Linear between the two ends: from 1 to 0 over 400000 µs, a frame at 100000 µs has progress
    // 0.25 and alpha 0.75.
    const double alpha = self->animationFrom_ + (self->animationTo_ - self->animationFrom_) * progress;
    gtk_widget_set_opacity(self->launchView_, alpha);
    if (progress < 1.0) return G_SOURCE_CONTINUE;
    self->animationTick_ = 0;
    // A launch view that has faded to nothing must let clicks through to the page.
    gtk_widget_set_can_target(self->launchView_, self->animationTo_ > 0);
    // The callback is taken out of the member and the tick id is already zero, so the callback may
    // start another fade.
    if (auto done = std::exchange(self->animationDone_, nullptr)) done();
    return G_SOURCE_REMOVE;
  }
};

GtkHostWindow::GtkHostWindow(GtkApplication* application, int width, int height, NotificationCenter& center)
    : center_(center) {
  window_ = application ? gtk_application_window_new(application) : gtk_window_new();
  // This reference keeps window_ a valid object even after GTK has destroyed the window on
  // closing.
  g_object_ref(window_);
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  overlay_ = gtk_overlay_new();
  content_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(content_, "halvane-content");
  gtk_overlay_set_child(GTK_OVERLAY(overlay_), content_);
  gtk_window_set_child(GTK_WINDOW(window_), overlay_);

  css_ = gtk_css_provider_new();
  gtk_style_context_add_provider_for_display(gtk_widget_get_display(window_), GTK_STYLE_PROVIDER(css_),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  g_signal_connect(window_, "notify::is-active", G_CALLBACK(GtkHostWindowSignals::activeChanged), this);
  g_signal_connect(window_, "notify::visible", G_CALLBACK(GtkHostWindowSignals::visibilityChanged), this);
  g_signal_connect(window_, "realize", G_CALLBACK(GtkHostWindowSignals::realized), this);
  g_signal_connect(window_, "close-request", G_CALLBACK(GtkHostWindowSignals::closeRequest), this);
  memoryMonitor_ = g_memory_monitor_dup_default();
  if (memoryMonitor_) {
    g_signal_connect(memoryMonitor_, "low-memory-warning", G_CALLBACK(GtkHostWindowSignals::lowMemory), this);
  }
}

GtkHostWindow::~GtkHostWindow() {
  // Dropped first, so that none of the steps below calls back into the observer.
  observer_ = nullptr;
  if (didLayoutIdle_) g_source_remove(didLayoutIdle_);
  // Callers still waiting for a snapshot get an error instead of no answer, and the frame clock
  // handler goes.
  finishSnapshots(false);
  if (animationTick_ && launchView_) gtk_widget_remove_tick_callback(launchView_, animationTick_);
  if (memoryMonitor_) {
    g_signal_handlers_disconnect_by_data(memoryMonitor_, this);
    g_object_unref(memoryMonitor_);
  }
  // There is no surface when the window is not realized.
  if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_))) {
    g_signal_handlers_disconnect_by_data(surface, this);
  }
  g_signal_handlers_disconnect_by_data(window_, this);
  // The web view's widget is taken out before the window is destroyed, so it does not go down with
  // it. This asks the web view for its handle, so a view that is still set must be alive here.
  removeWebView();
  gtk_style_context_remove_provider_for_display(gtk_widget_get_display(window_), GTK_STYLE_PROVIDER(css_));
  g_object_unref(css_);
  gtk_window_destroy(GTK_WINDOW(window_));
  g_object_unref(window_);
}

void GtkHostWindow::post(const char* name) { center_.post(name); }

// Going to the background runs hide, resign active, entered background; coming back runs will
// enter foreground, became active, show.
void GtkHostWindow::updateBackgrounded(bool backgrounded) {
  if (backgrounded == backgrounded_) return;
  if (backgrounded) {
    setSeen(false);
    if (active_) {
      active_ = false;
      post(kAppWillResignActiveNotification);
    }
    backgrounded_ = true;
    post(kAppDidEnterBackgroundNotification);
  } else {
    backgrounded_ = false;
    post(kAppWillEnterForegroundNotification);
    // If the window has no focus yet, nothing is posted here, and activeChanged does it once focus
    // arrives.
    if (gtk_window_is_active(GTK_WINDOW(window_))) {
      active_ = true;
      post(kAppDidBecomeActiveNotification);
    }
    setSeen(true);
  }
}

void GtkHostWindow::setSeen(bool seen) {
  if (seen == seen_) return;
  seen_ = seen;
  // Forgetting the size makes the first layout after a show count as new rather than as a resize.
  // The state is kept up to date even without an observer.
  laidOutWidth_ = laidOutHeight_ = 0;
  if (!observer_) return;
  if (seen) {
    observer_->windowWillShow();
    observer_->windowDidShow();
  } else {
    observer_->windowWillHide();
    observer_->windowDidHide();
  }
}

void GtkHostWindow::surfaceLaidOut(int width, int height) {
  // The surface may report a layout without a change of size; those are dropped.
  if (width == laidOutWidth_ && height == laidOutHeight_) return;
  // Going from 0x0 to 800x600 is a first layout and gives false; from 800x600 to 1024x768 gives
  // true.
  const bool resized = laidOutWidth_ > 0 && laidOutHeight_ > 0;
  laidOutWidth_ = width;
  laidOutHeight_ = height;
  if (!observer_) return;
  // Each layout's pair is complete before the next one starts.
  if (didLayoutIdle_) {
    g_source_remove(didLayoutIdle_);
    didLayoutIdle_ = 0;
    observer_->windowDidLayout();
  }
  observer_->windowWillLayout(width, height, resized);
  // GTK allocates the widgets in this frame's layout phase, after this
  // signal; the idle runs once that is done.
  didLayoutIdle_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, GtkHostWindowSignals::didLayout, this, nullptr);
}

Rect GtkHostWindow::bounds() const {
  int width = gtk_widget_get_width(window_);
  int height = gtk_widget_get_height(window_);
  // Before the first allocation the widget measures zero, so the default size stands in for it.
  if (width <= 0 || height <= 0) gtk_window_get_default_size(GTK_WINDOW(window_), &width, &height);
  return Rect{0, 0, double(width), double(height)};
}

void GtkHostWindow::setTitle(const std::string& title) { gtk_window_set_title(GTK_WINDOW(window_), title.c_str()); }

// The view is not owned. Passing null only takes the present one out.
void GtkHostWindow::setWebView(WebView* webView) {
  removeWebView();
  webView_ = webView;
  if (!webView_) return;
  GtkWidget* widget = GTK_WIDGET(webView_->nativeHandle());
  gtk_widget_set_hexpand(widget, TRUE);
  gtk_widget_set_vexpand(widget, TRUE);
  gtk_box_append(GTK_BOX(content_), widget);
}

void GtkHostWindow::removeWebView() {
  if (!webView_) return;
  GtkWidget* widget = GTK_WIDGET(webView_->nativeHandle());
  // The widget may have been moved to another parent meanwhile, and a box can remove only its own
  // children.
  if (gtk_widget_get_parent(widget) == content_) gtk_box_remove(GTK_BOX(content_), widget);
  webView_ = nullptr;
}

void GtkHostWindow::createLaunchView(const std::optional<std::filesystem::path>& image) {
  // Made once; a later call is ignored even if it brings another image.
  if (launchView_) return;
  launchView_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(launchView_, "halvane-launch");
  gtk_widget_set_hexpand(launchView_, TRUE);
  gtk_widget_set_vexpand(launchView_, TRUE);
  if (image) {
    GtkWidget* picture = gtk_picture_new_for_filename(image->c_str());
    gtk_picture_set_can_shrink(GTK_PICTURE(picture), TRUE);
    gtk_widget_set_halign(picture, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(picture, GTK_ALIGN_CENTER);
    gtk_widget_set_vexpand(picture, TRUE);
    gtk_box_append(GTK_BOX(launchView_), picture);
  }
  // Starts invisible and open to clicks beneath it, until animateLaunchViewAlpha raises it.
  gtk_widget_set_opacity(launchView_, 0);
  gtk_widget_set_can_target(launchView_, FALSE);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), launchView_);
}

void GtkHostWindow::animateLaunchViewAlpha(double alpha, std::chrono::milliseconds duration,
                                           std::function<void()> then) {
  if (!launchView_) {
    if (then) then();
    return;
  }
  if (animationTick_) {
    gtk_widget_remove_tick_callback(launchView_, animationTick_);
    animationTick_ = 0;
    // A fade cut short still reports its completion. The new one starts from the opacity reached
    // so far, so there is no jump.
    if (auto done = std::exchange(animationDone_, nullptr)) done();
  }
  animationFrom_ = gtk_widget_get_opacity(launchView_);
  animationTo_ = alpha;
  animationDone_ = std::move(then);
  // An unmapped widget gets no frame ticks, so a fade on it would not end; the final value is set
  // directly and the completion runs before returning.
  if (duration.count() <= 0 || !gtk_widget_get_mapped(launchView_)) {
    gtk_widget_set_opacity(launchView_, alpha);
    gtk_widget_set_can_target(launchView_, alpha > 0);
    if (auto done = std::exchange(animationDone_, nullptr)) done();
    return;
  }
  animationStartUs_ = 0;
  // Frame times are in microseconds: 250 ms become 250000.
  animationDurationUs_ = duration.count() * 1000;
  animationTick_ = gtk_widget_add_tick_callback(launchView_, GtkHostWindowSignals::tick, this, nullptr);
}

double GtkHostWindow::launchViewAlpha() const { return launchView_ ? gtk_widget_get_opacity(launchView_) : 0.0; }

void GtkHostWindow::setBackgroundColor(const Color& color) {
  backgroundCss_ = ".halvane-content { background-color: " + cssColor(color) + "; }\n";
  // Loading replaces the provider's whole content, so the content and launch rules are kept apart
  // and loaded together each time either colour changes.
  const std::string css = backgroundCss_ + launchCss_;
  gtk_css_provider_load_from_data(css_, css.c_str(), static_cast<gssize>(css.size()));
}

void GtkHostWindow::setLaunchBackgroundColor(const Color& color) {
  launchCss_ = ".halvane-launch { background-color: " + cssColor(color) + "; }\n";
  const std::string css = backgroundCss_ + launchCss_;
  gtk_css_provider_load_from_data(css_, css.c_str(), static_cast<gssize>(css.size()));
}

void GtkHostWindow::saveSnapshot(const std::filesystem::path& path, SnapshotCompletion done) {
  // Without a mapped window no frame would come to complete the request, so it fails at once,
  // before this method returns.
  if (!gtk_widget_get_mapped(window_) || !gtk_native_get_renderer(GTK_NATIVE(window_))) {
    done(WebError{"halvane", 0, "the window is not shown"});
    return;
  }
  pendingSnapshots_.emplace_back(path, std::move(done));
  // Requests made before the next frame share one handler and are written together.
  if (snapshotHandler_) return;
  // A widget's drawing is kept from the frame that drew it: taken after the
  // next frame, it shows what the window shows now.
  snapshotClock_ = gtk_widget_get_frame_clock(window_);
  snapshotHandler_ = g_signal_connect(snapshotClock_, "after-paint", G_CALLBACK(GtkHostWindowSignals::afterPaint), this);
  // Forces a frame even when nothing on screen changes; otherwise the handler could wait
  // indefinitely.
  gtk_widget_queue_draw(window_);
}

std::optional<WebError> GtkHostWindow::writeSnapshot(const std::filesystem::path& path) {
  auto error = [](const char* why) { return WebError{"halvane", 0, why}; };
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window_));
  const int width = gtk_widget_get_width(window_);
  const int height = gtk_widget_get_height(window_);
  if (!renderer || width <= 0 || height <= 0) return error("the window is not shown");
  // The window's drawing, children and overlays included, rendered by the
  // window's own renderer.
  auto paintable = adopt(gtk_widget_paintable_new(window_));
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable.get(), GDK_SNAPSHOT(snapshot), width, height);
  // Frees the snapshot object and hands over its drawing, or null when nothing was drawn. The node
  // is ours to release once the texture is rendered.
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (!node) return error("the window drew nothing");
  const graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
  auto texture = adopt(gsk_renderer_render_texture(renderer, node, &viewport));
  gsk_render_node_unref(node);
  if (!texture || !gdk_texture_save_to_png(texture.get(), path.c_str())) return error("the file cannot be written");
  return std::nullopt;
}

void GtkHostWindow::finishSnapshots(bool drawn) {
  // The handler serves one frame only. It is reset before any callback runs, so a callback that
  // asks for another snapshot connects a new one.
  if (snapshotHandler_) g_signal_handler_disconnect(snapshotClock_, snapshotHandler_);
  snapshotHandler_ = 0;
  snapshotClock_ = nullptr;
  // The list is swapped out first, so requests added by a callback go into a fresh list and not
  // the one being walked.
  for (auto& [path, done] : std::exchange(pendingSnapshots_, {})) {
    done(drawn ? writeSnapshot(path) : WebError{"halvane", 0, "the window was closed"});
  }
}

void GtkHostWindow::present() { gtk_window_present(GTK_WINDOW(window_)); }

// Goes through the close-request signal, so the observer hears of the hide as it does when the
// user closes the window.
void GtkHostWindow::close() { gtk_window_close(GTK_WINDOW(window_)); }

// Hiding fires the visibility signal, and that handler does the actual move to the background.
void GtkHostWindow::sendToBackground() { gtk_widget_set_visible(window_, FALSE); }

void GtkHostWindow::bringToForeground() { gtk_window_present(GTK_WINDOW(window_)); }

// Shifts page and launch view together. A GtkDeviceChrome built on this window takes the same
// overlay as its content and sets the same margin, so the last call wins.
void GtkHostWindow::setTopInset(int pixels) { gtk_widget_set_margin_top(overlay_, pixels); }

}  // namespace halvane::gtk
