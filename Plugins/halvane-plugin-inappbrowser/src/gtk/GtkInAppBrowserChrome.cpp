// The browser window's widgets on GTK 4: a GtkFixed holding the web view,
// the toolbar, the location bar and the spinner at the frames the window
// controller computes. Full screen it lies in the device chrome's browser
// layer (over the whole content area; the toasts, the keyboard panel and
// the phone profile's status strip stay above it), shown through a
// GtkRevealer; as a page or form sheet it is a window of its own, transient
// for the host's.
#include "InAppBrowserChrome.h"
#include "Platform/DeviceChrome.h"
#include "Platform/Logger.h"
#include "Platform/ServiceRegistry.h"
#include "Platform/gtk/GObjectPtr.h"
#include "Platform/gtk/GtkServices.h"
#include "Platform/gtk/GtkWebView.h"
#include "Platform/gtk/CssText.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <set>

namespace halvane::gtk {

namespace {

constexpr guint kTransitionMs = 250;
constexpr int kFormSheetWidth = 540;
constexpr int kFormSheetHeight = 620;

// Lives on one of two surfaces picked in the constructor: `overlay_` with `revealer_`, or
// `sheet_`. The other pointers stay null, and the methods branch on them. The widgets inside
// `fixed_` are the same either way.
class GtkInAppBrowserChrome final : public InAppBrowserChrome {
 public:
  // Builds the widgets hidden and at the origin; nothing is placed until applyLayout and nothing
  // shows until present. `host` may be null and `deviceChrome` may be empty.
  GtkInAppBrowserChrome(GtkWindow* host, WebView& webView, const IABChromeStyle& style, Events& events,
                        std::shared_ptr<DeviceChrome> deviceChrome)
      : host_(host), style_(style), events_(events), deviceChrome_(std::move(deviceChrome)) {
    webWidget_ = GTK_WIDGET(webView.nativeHandle());
    fixed_ = gtk_fixed_new();
    // Turns the floating reference into one this object owns, so `fixed_` outlives its removal
    // from the revealer or the sheet and is released last in the destructor.
    g_object_ref_sink(fixed_);
    gtk_widget_set_name(fixed_, "halvane-iab");
    gtk_widget_set_overflow(fixed_, GTK_OVERFLOW_HIDDEN);
    gtk_widget_set_hexpand(fixed_, TRUE);
    gtk_widget_set_vexpand(fixed_, TRUE);
    // A GtkFixed draws its children in the order they were added, so the web view goes in first
    // and the toolbar, label and spinner lie above it.
    if (webWidget_) gtk_fixed_put(GTK_FIXED(fixed_), webWidget_, 0, 0);

    toolbar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_name(toolbar_, "halvane-iab-toolbar");
    gtk_fixed_put(GTK_FIXED(fixed_), toolbar_, 0, 0);
    label_ = gtk_label_new("");
    gtk_widget_set_name(label_, "halvane-iab-location");
    gtk_label_set_ellipsize(GTK_LABEL(label_), PANGO_ELLIPSIZE_END);
    gtk_label_set_single_line_mode(GTK_LABEL(label_), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label_), 0);
    // The label takes no pointer input, so a click on it reaches what lies beneath; the spinner is
    // set the same way.
    gtk_widget_set_can_target(label_, FALSE);
    gtk_fixed_put(GTK_FIXED(fixed_), label_, 0, 0);
    spinner_ = gtk_spinner_new();
    gtk_widget_set_visible(spinner_, FALSE);
    gtk_widget_set_can_target(spinner_, FALSE);
    gtk_fixed_put(GTK_FIXED(fixed_), spinner_, 0, 0);

    css_ = gtk_css_provider_new();
    // The provider applies to the whole display, not just to this widget tree, which is why the
    // destructor has to remove it. One step above the application priority lets these rules win
    // over the application's own stylesheet.
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css_),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);

    GtkWidget* layer = browserLayer();
    // A full-screen request without a usable layer also takes the sheet branch, where the window
    // gets the host's size.
    if (style_.presentation == IABPresentation::FullScreen && layer) {
      overlay_ = layer;
      revealer_ = gtk_revealer_new();
      gtk_revealer_set_transition_type(GTK_REVEALER(revealer_), transitionType());
      gtk_revealer_set_transition_duration(GTK_REVEALER(revealer_), kTransitionMs);
      gtk_revealer_set_child(GTK_REVEALER(revealer_), fixed_);
      // The revealer lies over the app even while its child is hidden, so it must not take input
      // until present turns this on.
      gtk_widget_set_can_target(revealer_, FALSE);
      gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), revealer_);
      // Fires when a transition ends in either direction; revealedChanged picks out the end of a
      // dismissal.
      g_signal_connect(revealer_, "notify::child-revealed", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                         static_cast<GtkInAppBrowserChrome*>(data)->revealedChanged();
                       }), this);
      watchSize(GTK_WIDGET(host_));
    } else {
      sheet_ = gtk_window_new();
      // GTK holds its own reference to a toplevel and drops it on destroy; this one keeps `sheet_`
      // valid until the destructor's unref.
      g_object_ref(sheet_);
      gtk_window_set_title(GTK_WINDOW(sheet_), style_.title.empty() ? "Browser" : style_.title.c_str());
      if (host_) gtk_window_set_transient_for(GTK_WINDOW(sheet_), host_);
      const Rect hostSize = hostBounds();
      int width = static_cast<int>(hostSize.width), height = static_cast<int>(hostSize.height);
      // A form sheet is capped, never enlarged: a 1280x800 host gives 540x620, a 390x844 host
      // gives 390x620.
      if (style_.presentation == IABPresentation::FormSheet) {
        width = std::min(width, kFormSheetWidth);
        height = std::min(height, kFormSheetHeight);
      }
      gtk_window_set_default_size(GTK_WINDOW(sheet_), width, height);
      gtk_window_set_hide_on_close(GTK_WINDOW(sheet_), TRUE);
      // The widgets' size requests are the layout's frames; a scrolled window
      // without scrollbars keeps them from becoming the sheet's minimum size,
      // so the user can make the sheet smaller and the layout follows.
      GtkWidget* scroller = gtk_scrolled_window_new();
      gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_EXTERNAL, GTK_POLICY_EXTERNAL);
      gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), fixed_);
      gtk_window_set_child(GTK_WINDOW(sheet_), scroller);
      // Closed by the window manager: the user dismissed the sheet.
      g_signal_connect(sheet_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                         auto* self = static_cast<GtkInAppBrowserChrome*>(data);
                         // Runs while isPresented() still answers true; the dismiss below then
                         // hides the window and queues chromeDidDisappear, so the two events
                         // arrive in this order.
                         self->events_.chromeDismissedByUser();
                         self->dismiss(false);
                         // TRUE stops GTK's own close handling, so the window is only hidden and
                         // stays usable until the destructor destroys it.
                         return TRUE;
                       }), this);
      watchSize(sheet_);
    }
    updateCss();
  }

  // Clears the alive flag first, so idle callbacks still queued skip this object. Then it undoes
  // what reaches beyond its own widgets (the host's CSS class, signal handlers, the display's
  // provider) and takes the surface apart.
  ~GtkInAppBrowserChrome() override {
    *alive_ = false;
    setStripStyle(false);
    if (surface_) g_signal_handlers_disconnect_by_data(surface_, this);
    if (sizeWatched_) g_signal_handlers_disconnect_by_data(sizeWatched_, this);
    // The web view's widget came from the caller, so it is taken out before the tree goes. The
    // parent check covers a widget that has since been moved elsewhere.
    if (webWidget_ && gtk_widget_get_parent(webWidget_) == fixed_) gtk_fixed_remove(GTK_FIXED(fixed_), webWidget_);
    if (revealer_) {
      g_signal_handlers_disconnect_by_data(revealer_, this);
      gtk_overlay_remove_overlay(GTK_OVERLAY(overlay_), revealer_);
    }
    if (sheet_) {
      g_signal_handlers_disconnect_by_data(sheet_, this);
      // Takes the scroller and `fixed_` out before the window is destroyed; `fixed_` lives on
      // through its own reference.
      gtk_window_set_child(GTK_WINDOW(sheet_), nullptr);
      gtk_window_destroy(GTK_WINDOW(sheet_));
      g_object_unref(sheet_);
    }
    g_object_unref(fixed_);
    gtk_style_context_remove_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css_));
    g_object_unref(css_);
  }

  Rect bounds() const override {
    if (sheet_) {
      int width = gtk_widget_get_width(sheet_), height = gtk_widget_get_height(sheet_);
      // A sheet not yet shown has no allocated size. present runs `willAppear` before the window
      // is shown, so the first layout relies on the default size set in the constructor.
      if (width <= 0 || height <= 0) gtk_window_get_default_size(GTK_WINDOW(sheet_), &width, &height);
      return Rect{0, 0, double(width), double(height)};
    }
    return hostBounds();
  }

  double statusStripHeight() const override {
    // A sheet is a window of its own, with no strip over its top edge.
    if (sheet_ || !overlay_) return 0;
    // The device chrome draws the phone's strip over the content.
    if (deviceChrome_) return deviceChrome_->safeAreaTopInset();
    return gtk_widget_get_margin_top(overlay_);
  }

  void applyLayout(const IABLayout& layout) override {
    // Frames are in the window's coordinates; the layer is where its own
    // top margin puts it (the device chrome's layers cover the whole window,
    // the strip included, so a frame's y is the widget's).
    const double top = overlay_ ? gtk_widget_get_margin_top(overlay_) : 0;
    // The spinner gets a place here but no visibility; that belongs to setSpinning.
    place(webWidget_, layout.webView, top);
    place(toolbar_, layout.toolbar, top);
    place(label_, layout.locationBar, top);
    place(spinner_, layout.spinner, top);
    gtk_widget_set_visible(toolbar_, layout.toolbarVisible);
    gtk_widget_set_visible(label_, layout.locationBarVisible);
    // Kept so that sizeMaybeChanged can compare the surface with the bounds last laid out.
    layout_ = layout;
  }

  // Rebuilds the toolbar from scratch. Widget pointers from the previous call end here, so
  // `buttonWidgets_` is refilled along with the box.
  void setToolbarButtons(const std::vector<IABToolbarButton>& buttons) override {
    while (GtkWidget* child = gtk_widget_get_first_child(toolbar_)) gtk_box_remove(GTK_BOX(toolbar_), child);
    buttons_ = buttons;
    buttonWidgets_.clear();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      const auto& button = buttons[i];
      GtkWidget* widget = nullptr;
      if (button.item == IABToolbarItem::FlexibleSpace) {
        widget = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_hexpand(widget, TRUE);
      } else if (button.item == IABToolbarItem::FixedSpace) {
        widget = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_size_request(widget, static_cast<int>(kIABFixedSpaceWidth), -1);
      } else {
        widget = gtk_button_new_with_label(button.title.c_str());
        gtk_widget_add_css_class(widget, "flat");
        // The name carries the position in `buttons`, spaces counted: button, flexible space,
        // button gives names ending in 0 and 2. updateCss uses the same index to aim a button's
        // tint.
        gtk_widget_set_name(widget, fmt::format("halvane-iab-button-{}", i).c_str());
        gtk_widget_set_sensitive(widget, button.enabled);
        gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
        // The handler below must convert to a plain C callback and so can't capture; the item
        // travels on the widget as an integer packed in a pointer.
        g_object_set_data(G_OBJECT(widget), "halvane-iab-item", GINT_TO_POINTER(static_cast<int>(button.item)));
        g_signal_connect(widget, "clicked", G_CALLBACK(+[](GtkButton* pressed, gpointer data) {
                           auto item = static_cast<IABToolbarItem>(
                               GPOINTER_TO_INT(g_object_get_data(G_OBJECT(pressed), "halvane-iab-item")));
                           static_cast<GtkInAppBrowserChrome*>(data)->events_.chromeButtonPressed(item);
                         }), this);
        buttonWidgets_.push_back({widget, i});
      }
      gtk_box_append(GTK_BOX(toolbar_), widget);
    }
    // The tint rules name buttons by index, so they have to be written again for the new set.
    updateCss();
  }

  void setLocationText(const std::string& text) override { gtk_label_set_text(GTK_LABEL(label_), text.c_str()); }

  void setSpinning(bool spinning) override {
    gtk_widget_set_visible(spinner_, spinning);
    gtk_spinner_set_spinning(GTK_SPINNER(spinner_), spinning);
  }

  void present(bool animated, std::function<void()> willAppear) override {
    // Runs while the surface is still hidden and isPresented() is false, so the first visible
    // frame already has its layout.
    if (willAppear) willAppear();
    presented_ = true;
    if (revealer_) {
      // Zero milliseconds makes the revealer jump to its end state; the duration is set on each
      // call because dismiss changes it too.
      gtk_revealer_set_transition_duration(GTK_REVEALER(revealer_), animated ? kTransitionMs : 0);
      gtk_widget_set_can_target(revealer_, TRUE);
      gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_), TRUE);
      setStripStyle(true);
    } else if (sheet_) {
      gtk_window_present(GTK_WINDOW(sheet_));
    }
  }

  void dismiss(bool animated) override {
    // While opening, child-revealed is still false, so `presented_` covers that case. While
    // closing, child-revealed stays true, so a second dismiss still counts as shown and returns
    // below without reporting ahead of the animation's end.
    const bool wasShown = presented_ || (revealer_ && gtk_revealer_get_child_revealed(GTK_REVEALER(revealer_)));
    presented_ = false;
    setStripStyle(false);
    // An unmapped revealer runs no animation, so that case goes to the next branch and is reported
    // directly.
    if (revealer_ && wasShown && gtk_widget_get_mapped(revealer_)) {
      gtk_revealer_set_transition_duration(GTK_REVEALER(revealer_), animated ? kTransitionMs : 0);
      gtk_widget_set_can_target(revealer_, FALSE);
      gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_), FALSE);
      if (gtk_revealer_get_child_revealed(GTK_REVEALER(revealer_))) return;  // notify::child-revealed follows
    } else if (revealer_) {
      gtk_widget_set_can_target(revealer_, FALSE);
      gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_), FALSE);
    } else if (sheet_) {
      gtk_widget_set_visible(sheet_, FALSE);
    }
    reportDisappearedLater();
  }

  bool isPresented() const override { return presented_; }

  // Frames are relative to the sheet or the host window. An unmapped widget gives null, but a
  // button keeps its entry with index and title and merely lacks the frame.
  Json describe() const override {
    GtkWidget* root = sheet_ ? sheet_ : (host_ ? GTK_WIDGET(host_) : nullptr);
    auto boundsOf = [root](GtkWidget* widget) -> Json {
      graphene_rect_t rect;
      if (!root || !gtk_widget_get_mapped(widget) || !gtk_widget_compute_bounds(widget, root, &rect)) return nullptr;
      return Json{{"x", rect.origin.x}, {"y", rect.origin.y}, {"width", rect.size.width}, {"height", rect.size.height}};
    };
    Json buttons = Json::array();
    // Spaces have no entry here, so `index` can skip numbers; it is the position in the list given
    // to setToolbarButtons.
    for (const auto& [widget, index] : buttonWidgets_) {
      Json entry = boundsOf(widget);
      if (entry.is_null()) entry = Json::object();
      entry["index"] = index;
      entry["title"] = buttons_[index].title;
      buttons.push_back(entry);
    }
    Json described{{"surface", sheet_ ? "sheet" : "layer"},
                   {"webView", boundsOf(webWidget_)},
                   {"toolbar", boundsOf(toolbar_)},
                   {"locationBar", boundsOf(label_)},
                   {"buttons", buttons},
                   {"stripStyle", stripClass_}};
    if (sheet_) {
      described["sheetTitle"] = gtk_window_get_title(GTK_WINDOW(sheet_)) ? gtk_window_get_title(GTK_WINDOW(sheet_)) : "";
      described["sheetVisible"] = static_cast<bool>(gtk_widget_get_visible(sheet_));
    }
    return described;
  }

 private:
  // Where a full-screen browser goes: the device chrome's browser layer,
  // above the app and below the toasts, the keyboard panel and the status
  // strip; without a device chrome, the host window's own overlay.
  GtkWidget* browserLayer() const {
    GtkWidget* layer =
        deviceChrome_ ? static_cast<GtkWidget*>(deviceChrome_->layerHandle(DeviceChrome::Layer::Browser)) : nullptr;
    if (!layer && host_) layer = gtk_window_get_child(host_);
    // Only a GtkOverlay can take the revealer; for anything else the null answer sends the
    // constructor to the sheet.
    return layer && GTK_IS_OVERLAY(layer) ? layer : nullptr;
  }

  GtkRevealerTransitionType transitionType() const {
    switch (style_.transition) {
      case IABTransition::CrossDissolve: return GTK_REVEALER_TRANSITION_TYPE_CROSSFADE;
      // GTK has no flip; a swing about the vertical axis comes nearest.
      case IABTransition::FlipHorizontal: return GTK_REVEALER_TRANSITION_TYPE_SWING_LEFT;
      default: return GTK_REVEALER_TRANSITION_TYPE_SLIDE_UP;
    }
  }

  Rect hostBounds() const {
    // Without a host window a fixed size stands in, so layouts and sheet sizes still have
    // something to work from.
    if (!host_) return Rect{0, 0, 390, 844};
    int width = gtk_widget_get_width(GTK_WIDGET(host_)), height = gtk_widget_get_height(GTK_WIDGET(host_));
    if (width <= 0 || height <= 0) gtk_window_get_default_size(host_, &width, &height);
    return Rect{0, 0, double(width), double(height)};
  }

  // GtkFixed sizes a child by its size request, so the frame's size is set there and its origin
  // through the move. With a layer margin of 40, a frame at y 40 lands at 0 inside the layer.
  static void place(GtkWidget* widget, const Rect& frame, double top) {
    if (!widget) return;
    // Fractions are cut off (319.6 becomes 319). Negative sizes become 0, since -1 in a size
    // request would mean "unset" to GTK.
    gtk_widget_set_size_request(widget, std::max(0, static_cast<int>(frame.width)), std::max(0, static_cast<int>(frame.height)));
    gtk_fixed_move(GTK_FIXED(gtk_widget_get_parent(widget)), widget, frame.x, frame.y - top);
  }

  // Writes the whole stylesheet each time, because loading data into the provider replaces what it
  // held. Called once at construction and again after each change of buttons.
  void updateCss() {
    const double alpha = style_.toolbarTranslucent ? 0.85 : 1.0;
    const Color bar = style_.toolbarTint.value_or(Color{0.09, 0.09, 0.09, 1});
    std::string css = "#halvane-iab { background-color: #000; }\n";
    css += "#halvane-iab-toolbar { background-color: " + cssColor(bar, alpha) + "; }\n";
    css += "#halvane-iab-toolbar button { color: #fff; }\n";
    css += "#halvane-iab-location { color: #fff; background: transparent; font-size: 12px; }\n";
    for (const auto& [widget, index] : buttonWidgets_) {
      if (const auto& tint = buttons_[index].tint) {
        // Two ids outrank the id and element of the general white button rule, so the tint wins.
        // The doubled braces are fmt's escape for literal ones.
        css += fmt::format("#halvane-iab-toolbar #halvane-iab-button-{} {{ color: {}; }}\n", index, cssColor(*tint, 1));
      }
    }
    // Under the phone strip (drawn above the browser) the browser's own
    // background shows; the style gives it and the strip's text their colours.
    css += "window.halvane-iab-strip-lightcontent #halvane-iab { background-color: #000; }\n";
    css += "window.halvane-iab-strip-lightcontent .halvane-status-strip label { color: #fff; }\n";
    css += "window.halvane-iab-strip-darkcontent #halvane-iab { background-color: #fff; }\n";
    css += "window.halvane-iab-strip-darkcontent .halvane-status-strip label { color: #000; }\n";
    // The strip rules above take effect only while the host window carries the class that
    // setStripStyle adds; a style name without a rule here changes nothing.
    gtk_css_provider_load_from_data(css_, css.c_str(), static_cast<gssize>(css.size()));
  }

  // The phone strip takes the colours of the status bar style while the
  // browser covers the page.
  void setStripStyle(bool on) {
    // A sheet leaves the host's strip alone, and without a host there is no window to mark.
    if (!host_ || sheet_) return;
    // The old class goes first, whatever `on` says, so repeated calls never leave two on the host.
    // With "lightcontent" the class becomes "halvane-iab-strip-lightcontent".
    if (!stripClass_.empty()) gtk_widget_remove_css_class(GTK_WIDGET(host_), stripClass_.c_str());
    stripClass_.clear();
    if (on && !style_.statusBarStyle.empty()) {
      stripClass_ = "halvane-iab-strip-" + style_.statusBarStyle;
      gtk_widget_add_css_class(GTK_WIDGET(host_), stripClass_.c_str());
    }
  }

  void revealedChanged() {
    // Ignores the end of an opening, and the end of a closing if present has been called again
    // meanwhile.
    if (!revealer_ || gtk_revealer_get_child_revealed(GTK_REVEALER(revealer_)) || presented_) return;
    reportDisappearedLater();
  }

  // Reports from an idle callback, so chromeDidDisappear never runs inside dismiss or a GTK
  // notification. The pair shares the alive flag; if the chrome is gone by then, the event is
  // dropped. After the event only the pair is touched, not the chrome.
  void reportDisappearedLater() {
    g_idle_add_once(+[](gpointer data) {
      auto* holder = static_cast<std::pair<std::shared_ptr<bool>, GtkInAppBrowserChrome*>*>(data);
      if (*holder->first) holder->second->events_.chromeDidDisappear();
      delete holder;
    }, new std::pair<std::shared_ptr<bool>, GtkInAppBrowserChrome*>(alive_, this));
  }

  // Size changes of the surface the browser covers.
  void watchSize(GtkWidget* window) {
    sizeWatched_ = window;
    // A window has a surface only once realized. The "realize" handler stays connected for both
    // cases, so a window realized again gets its new surface watched.
    if (gtk_widget_get_realized(window)) connectSurface(window, this);
    g_signal_connect(window, "realize", G_CALLBACK(connectSurface), this);
  }

  static void connectSurface(GtkWidget* window, gpointer data) {
    auto* self = static_cast<GtkInAppBrowserChrome*>(data);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    // The surface already watched is left alone, so its layout signal isn't connected twice.
    if (!surface || surface == self->surface_) return;
    if (self->surface_) g_signal_handlers_disconnect_by_data(self->surface_, self);
    self->surface_ = surface;
    g_signal_connect(surface, "layout", G_CALLBACK(+[](GdkSurface*, int, int, gpointer inner) {
                       auto* chrome = static_cast<GtkInAppBrowserChrome*>(inner);
                       // After GTK has allocated the new size.
                       g_idle_add_once(+[](gpointer held) {
                         auto* pair = static_cast<std::pair<std::shared_ptr<bool>, GtkInAppBrowserChrome*>*>(held);
                         if (*pair->first) pair->second->sizeMaybeChanged();
                         delete pair;
                       }, new std::pair<std::shared_ptr<bool>, GtkInAppBrowserChrome*>(chrome->alive_, chrome));
                     }), self);
  }

  // The surface's layout signal can also come without a change of size, so the bounds are compared
  // with the last layout. Until one with the new bounds is applied, later signals report the
  // resize again.
  void sizeMaybeChanged() {
    const Rect now = bounds();
    if (now.width == layout_.bounds.width && now.height == layout_.bounds.height) return;
    if (layout_.bounds.width <= 0) return;
    events_.chromeDidResize();
  }

  GtkWindow* host_ = nullptr;
  IABChromeStyle style_;
  // Must outlive the chrome: button, close and idle callbacks all report through it.
  Events& events_;
  std::shared_ptr<DeviceChrome> deviceChrome_;  // none in tests without a chrome
  GtkWidget* webWidget_ = nullptr;
  GtkWidget* fixed_ = nullptr;
  GtkWidget* toolbar_ = nullptr;
  GtkWidget* label_ = nullptr;
  GtkWidget* spinner_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  GtkWidget* revealer_ = nullptr;
  GtkWidget* sheet_ = nullptr;
  GtkWidget* sizeWatched_ = nullptr;
  // Borrowed from the watched window; remembered to disconnect the handler and to recognise a
  // surface already connected.
  GdkSurface* surface_ = nullptr;
  GtkCssProvider* css_ = nullptr;
  std::vector<IABToolbarButton> buttons_;
  // Real buttons only, each with its index in `buttons_`; the two are always refilled together.
  std::vector<std::pair<GtkWidget*, std::size_t>> buttonWidgets_;
  IABLayout layout_;
  // The class now on the host window, empty when there is none; removal depends on it.
  std::string stripClass_;
  // What was last asked for, not what is on screen: it turns false when a dismissal starts, while
  // the closing animation may still run.
  bool presented_ = false;
  // Shared with queued idle callbacks, which can outlive the chrome and read it before using their
  // pointer. A plain bool is enough because all of this runs on the main thread.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class GtkInAppBrowserChromeFactory final : public InAppBrowserChromeFactory {
 public:
  explicit GtkInAppBrowserChromeFactory(ServiceRegistry& services) : services_(services) {}
  std::unique_ptr<InAppBrowserChrome> createChrome(WebView& webView, const IABChromeStyle& style,
                                                   InAppBrowserChrome::Events& events) override {
    // The host window and device chrome are looked up for each browser window, not when the
    // factory is made.
    return std::make_unique<GtkInAppBrowserChrome>(hostGtkWindow(services_), webView, style, events,
                                                   services_.get<DeviceChrome>());
  }

 private:
  // Held by reference, so the registry has to outlive the factory.
  ServiceRegistry& services_;
};

}  // namespace

HLV_PROVIDE_BACKEND_SERVICES(GtkInAppBrowser, [](ServiceRegistry& services) {
  // Registered under the platform-neutral interface, so callers need no GTK type to obtain a
  // chrome.
  services.provideFactory<InAppBrowserChromeFactory>(
      [](ServiceRegistry& registry) { return std::make_shared<GtkInAppBrowserChromeFactory>(registry); });
});

}  // namespace halvane::gtk
