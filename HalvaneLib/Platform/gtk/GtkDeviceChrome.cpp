/*
 * Rebuilds the host window's child as a stack of nested overlays and draws a status strip and an
 * on-screen keyboard into two of them. State flows outward: the overridden change hooks read the
 * base class's status-bar, keyboard and layout values and turn them into CSS, visibility and
 * sizes. Input flows back through the Signals callbacks, which call tapStatusBar or
 * accessoryAction. The accessory buttons act on focusedView_, which the editable focus observer
 * keeps up to date. The strip and the panel depend on the profile, so their pointers stay null
 * when it has none and the methods test for that.
 */
#include "GtkDeviceChrome.h"

#include "GObjectPtr.h"
#include "GtkHostWindow.h"
#include "GtkWebView.h"
#include "Platform/gtk/CssText.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cmath>

namespace halvane::gtk {

namespace {

// The new overlay takes the widget below as its main child, so whatever is later added to it as an
// overlay is drawn above that whole subtree.
GtkWidget* newLayer(GtkWidget* below) {
  GtkWidget* layer = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(layer), below);
  return layer;
}

// Buttons of the chrome never take keyboard focus from the page.
GtkWidget* chromeButton(const char* label) {
  GtkWidget* button = gtk_button_new_with_label(label);
  // Both focus settings are needed: the first rules out keyboard focus, the second focus by click.
  // Otherwise pressing an accessory button would take focus from the very field it is meant to act
  // on.
  gtk_widget_set_focusable(button, FALSE);
  gtk_widget_set_focus_on_click(button, FALSE);
  gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
  return button;
}

// Each string becomes one plain label, so the rows are a picture of a keyboard and pressing them
// types nothing.
constexpr const char* kKeyRows[] = {"q w e r t y u i o p", "a s d f g h j k l", "⇧ z x c v b n m ⌫",
                                    "123 space return"};

}  // namespace

// Being nested in the class, these callbacks can reach its private members. The data pointer is
// the GtkDeviceChrome given when the signal or timer was connected.
struct GtkDeviceChrome::Signals {
  static void stripReleased(GtkGestureClick* gesture, int, double, double, gpointer data) {
    // Claiming the sequence makes GTK cancel it for the other gestures that were following the
    // same click.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    static_cast<GtkDeviceChrome*>(data)->tapStatusBar();
  }
  static void previous(GtkButton*, gpointer data) {
    static_cast<GtkDeviceChrome*>(data)->accessoryAction(AccessoryAction::Previous);
  }
  static void next(GtkButton*, gpointer data) {
    static_cast<GtkDeviceChrome*>(data)->accessoryAction(AccessoryAction::Next);
  }
  static void done(GtkButton*, gpointer data) {
    static_cast<GtkDeviceChrome*>(data)->accessoryAction(AccessoryAction::Done);
  }
  static gboolean clockTick(gpointer data) {
    static_cast<GtkDeviceChrome*>(data)->updateClock();
    return G_SOURCE_CONTINUE;
  }
};

// The window must already have a child, because that child becomes the bottom of the stack.
GtkDeviceChrome::GtkDeviceChrome(GtkHostWindow& window, DeviceProfile profile, MainDispatcher& dispatcher)
    : DeviceChrome(std::move(profile), dispatcher), window_(window) {
  GtkWindow* gtkWindow = GTK_WINDOW(window_.window());
  content_ = gtk_window_get_child(gtkWindow);
  // Taking the child out drops the window's reference. This one keeps the widget alive until the
  // first overlay holds its own, after which it is released.
  g_object_ref(content_);
  gtk_window_set_child(gtkWindow, nullptr);
  browserLayer_ = newLayer(content_);
  g_object_unref(content_);
  toastLayer_ = newLayer(browserLayer_);
  keyboardLayer_ = newLayer(toastLayer_);
  statusLayer_ = newLayer(keyboardLayer_);
  // From the outside in, the nesting is now status, keyboard, toasts, browser, content; the window
  // itself knows only the outermost.
  gtk_window_set_child(gtkWindow, statusLayer_);
  // The content's own top margin was the old way of keeping the page below
  // the strip; the chrome lays it out now.
  gtk_widget_set_margin_top(content_, static_cast<int>(webViewTop()));

  css_ = gtk_css_provider_new();
  // The host window adds its own provider at plain APPLICATION priority. One step higher lets
  // these rules win where both set the same property.
  gtk_style_context_add_provider_for_display(gtk_widget_get_display(window_.window()), GTK_STYLE_PROVIDER(css_),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);

  if (hasStatusBar()) {
    strip_ = gtk_center_box_new();
    gtk_widget_add_css_class(strip_, "halvane-status-strip");
    gtk_widget_set_valign(strip_, GTK_ALIGN_START);
    gtk_widget_set_hexpand(strip_, TRUE);
    clock_ = gtk_label_new("");
    gtk_center_box_set_start_widget(GTK_CENTER_BOX(strip_), clock_);
    gtk_center_box_set_end_widget(GTK_CENTER_BOX(strip_), gtk_label_new("▮▮▮▮ ◉ 100%"));
    GtkGesture* click = gtk_gesture_click_new();
    g_signal_connect(click, "released", G_CALLBACK(Signals::stripReleased), this);
    // The widget takes ownership of the gesture, so it is not unreferenced here.
    gtk_widget_add_controller(strip_, GTK_EVENT_CONTROLLER(click));
    gtk_overlay_add_overlay(GTK_OVERLAY(statusLayer_), strip_);
    // Fills the empty label at once; the timer's first tick comes only after 20 seconds.
    updateClock();
    clockTimer_ = g_timeout_add_seconds(20, Signals::clockTick, this);
  }
  if (hasSoftKeyboard()) {
    panel_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(panel_, "halvane-keyboard");
    gtk_widget_set_valign(panel_, GTK_ALIGN_END);
    gtk_widget_set_hexpand(panel_, TRUE);
    accessory_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(accessory_, "halvane-keyboard-accessory");
    gtk_widget_set_size_request(accessory_, -1, static_cast<int>(this->profile().accessoryBarHeight));
    GtkWidget* previousButton = chromeButton("‹");
    GtkWidget* nextButton = chromeButton("›");
    GtkWidget* doneButton = chromeButton("Done");
    // Done takes all the spare width and sits at its end, which leaves the two arrows together at
    // the start.
    gtk_widget_set_hexpand(doneButton, TRUE);
    gtk_widget_set_halign(doneButton, GTK_ALIGN_END);
    g_signal_connect(previousButton, "clicked", G_CALLBACK(Signals::previous), this);
    g_signal_connect(nextButton, "clicked", G_CALLBACK(Signals::next), this);
    g_signal_connect(doneButton, "clicked", G_CALLBACK(Signals::done), this);
    accessoryButtons_[0] = previousButton;
    accessoryButtons_[1] = nextButton;
    accessoryButtons_[2] = doneButton;
    gtk_box_append(GTK_BOX(accessory_), previousButton);
    gtk_box_append(GTK_BOX(accessory_), nextButton);
    gtk_box_append(GTK_BOX(accessory_), doneButton);
    keys_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(keys_, "halvane-keyboard-keys");
    for (const char* row : kKeyRows) {
      GtkWidget* label = gtk_label_new(row);
      gtk_widget_set_vexpand(label, TRUE);
      gtk_box_append(GTK_BOX(keys_), label);
    }
    gtk_box_append(GTK_BOX(panel_), accessory_);
    gtk_box_append(GTK_BOX(panel_), keys_);
    // The panel claims presses on itself; none reaches the page under it.
    GtkGesture* claim = gtk_gesture_click_new();
    gtk_widget_add_controller(panel_, GTK_EVENT_CONTROLLER(claim));
    gtk_widget_set_visible(panel_, FALSE);
    gtk_overlay_add_overlay(GTK_OVERLAY(keyboardLayer_), panel_);
  }

  // The observer is set for the class, not for one view, and captures this, so the destructor has
  // to clear it.
  GtkWebView::setEditableFocusObserver([this](GtkWebView& view, bool focused, bool user) {
    if (focused) {
      // GObject remembers the address of focusedView_. Were the old registration kept, the old
      // view's end would null the member although it already points to another view. A loss of
      // focus leaves the member as it is.
      if (focusedView_) g_object_remove_weak_pointer(G_OBJECT(focusedView_), reinterpret_cast<gpointer*>(&focusedView_));
      focusedView_ = view.webKitView();
      g_object_add_weak_pointer(G_OBJECT(focusedView_), reinterpret_cast<gpointer*>(&focusedView_));
    }
    editableFocusChanged(focused, user);
  });
  // A base constructor cannot reach these overrides, so the first pass is made here, once the
  // widgets exist.
  statusBarChanged();
  keyboardChanged();
}

GtkDeviceChrome::~GtkDeviceChrome() {
  // Cleared first, so that no focus report arrives while the members are being taken down. The
  // weak pointer and the timer below would likewise write to or call a dead object.
  GtkWebView::setEditableFocusObserver(nullptr);
  if (focusedView_) g_object_remove_weak_pointer(G_OBJECT(focusedView_), reinterpret_cast<gpointer*>(&focusedView_));
  if (clockTimer_) g_source_remove(clockTimer_);
  gtk_style_context_remove_provider_for_display(gtk_widget_get_display(window_.window()), GTK_STYLE_PROVIDER(css_));
  g_object_unref(css_);
}

Rect GtkDeviceChrome::bounds() const { return window_.bounds(); }

void* GtkDeviceChrome::layerHandle(Layer layer) const {
  switch (layer) {
    // This is the child the window had before the chrome was built; the other layers are overlays
    // made in the constructor.
    case Layer::WebView: return content_;
    case Layer::Browser: return browserLayer_;
    case Layer::Toasts: return toastLayer_;
    case Layer::Keyboard: return keyboardLayer_;
    case Layer::StatusBar: return statusLayer_;
  }
  return nullptr;
}

Json GtkDeviceChrome::state() const {
  Json state = DeviceChrome::state();
  // Without a soft keyboard there are no buttons, and the base state goes out unchanged.
  if (!accessory_) return state;
  Json buttons = Json::array();
  for (GtkWidget* button : accessoryButtons_) {
    graphene_rect_t r;
    Json entry{{"title", gtk_button_get_label(GTK_BUTTON(button))}, {"frame", nullptr}};
    // A button inside a hidden panel still counts as visible itself but is not mapped, so testing
    // for mapped is what leaves its frame null.
    if (gtk_widget_get_mapped(button) && gtk_widget_compute_bounds(button, window_.window(), &r)) {
      entry["frame"] = Json{{"x", r.origin.x}, {"y", r.origin.y}, {"width", r.size.width}, {"height", r.size.height}};
    }
    buttons.push_back(std::move(entry));
  }
  state["keyboard"]["accessoryButtons"] = std::move(buttons);
  return state;
}

void GtkDeviceChrome::accessoryAction(AccessoryAction action) {
  // The weak pointer becomes null when the view is destroyed, and the action is then dropped.
  GtkWebView* view = focusedView_ ? GtkWebView::fromNative(focusedView_) : nullptr;
  if (!view) return;
  if (action == AccessoryAction::Done) view->endEditing();
  else view->moveEditableFocus(action == AccessoryAction::Previous ? -1 : 1);
}

void GtkDeviceChrome::updateClock() {
  if (!clock_) return;
  GDateTime* now = g_date_time_new_now_local();
  GCharPtr text(g_date_time_format(now, "%H:%M"));
  g_date_time_unref(now);
  gtk_label_set_text(GTK_LABEL(clock_), text.get());
}

void GtkDeviceChrome::updateCss() {
  // Style 0 gives black text, every other value white.
  const bool light = statusBarStyle() != 0;
  std::string css = fmt::format(
      ".halvane-status-strip {{ background-color: {}; padding: 0 12px; font-size: 11px; font-weight: bold; }}\n"
      ".halvane-status-strip label {{ color: {}; }}\n",
      statusBarBackgroundShown() ? cssColor(statusBarBackgroundColor().value_or(Color{0, 0, 0, 0})) : "transparent",
      light ? "#ffffff" : "#000000");
  const bool dark = keyboardDark();
  // Placeholders are numbered: 0 is the panel, 1 its text, 2 the accessory bar and 3 that bar's
  // top border.
  css += fmt::format(
      ".halvane-keyboard {{ background-color: {0}; }}\n"
      ".halvane-keyboard label, .halvane-keyboard button {{ color: {1}; font-size: 16px; }}\n"
      ".halvane-keyboard-accessory {{ background-color: {2}; border-top: 1px solid {3}; }}\n",
      dark ? "#2b2b2d" : "#d1d3d9", dark ? "#ffffff" : "#000000", dark ? "#3a3a3c" : "#f0f1f3",
      dark ? "#111111" : "#b5b7bc");
  // Loading replaces everything the provider held, so strip and keyboard rules are rebuilt
  // together even when only one of them changed.
  gtk_css_provider_load_from_data(css_, css.c_str(), static_cast<gssize>(css.size()));
}

void GtkDeviceChrome::statusBarChanged() {
  updateCss();
  if (!strip_) return;
  const Rect frame = statusBarFrame();
  gtk_widget_set_visible(strip_, !statusBarHidden());
  gtk_widget_set_size_request(strip_, -1, static_cast<int>(std::lround(frame.height)));
}

void GtkDeviceChrome::keyboardChanged() {
  updateCss();
  if (!panel_) return;
  gtk_widget_set_visible(panel_, keyboardVisible());
  gtk_widget_set_visible(accessory_, accessoryBarShown());
  // The total height includes the accessory bar. With a total of 300 and a shown bar of 44 the
  // keys get 256; with the bar hidden they get 300. The clamp to zero below keeps a bar taller
  // than the total from giving a negative size request.
  const double keysHeight = keyboardHeight() - (accessoryBarShown() ? profile().accessoryBarHeight : 0);
  gtk_widget_set_size_request(keys_, -1, static_cast<int>(std::lround(std::max(0.0, keysHeight))));
}

void GtkDeviceChrome::layoutChanged() {
  // Only the content moves down; the overlays above it keep the full window, so the strip can sit
  // in the space this margin frees.
  gtk_widget_set_margin_top(content_, static_cast<int>(std::lround(webViewTop())));
}

}  // namespace halvane::gtk
