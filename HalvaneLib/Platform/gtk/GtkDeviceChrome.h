#pragma once
// The device chrome drawn in the host window on GTK 4.
//
// The window's content (web view and launch view) goes into a stack of
// overlays, one per layer, bottom up: in-app browser, toasts, keyboard
// panel, status strip. A layer's container is a GtkOverlay (layerHandle):
// a plugin adds its widgets with gtk_overlay_add_overlay and places them
// with alignment and margins; clicks outside them reach the layers below.
//
// - Status strip: a clock and icons in dark or light text, on the background
//   strip's colour when that is shown; a click on it is a status-bar tap.
// - Keyboard panel: over the bottom of the page (the page keeps its size),
//   key rows and, when shown, the accessory bar "‹ › Done". Nothing in it
//   takes keyboard focus, so hardware typing still reaches the page.
// - Editable focus comes from every GtkWebView (setEditableFocusObserver).
//
// Thread rule: main thread only.
#include "../DeviceChrome.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkCssProvider GtkCssProvider;
typedef struct _WebKitWebView WebKitWebView;

namespace halvane::gtk {

class GtkHostWindow;

class GtkDeviceChrome final : public DeviceChrome {
 public:
  GtkDeviceChrome(GtkHostWindow& window, DeviceProfile profile, MainDispatcher& dispatcher);
  ~GtkDeviceChrome() override;

  Rect bounds() const override;
  void accessoryAction(AccessoryAction action) override;
  void* layerHandle(Layer layer) const override;
  // Adds the accessory bar's buttons where they are drawn (window
  // coordinates; null while not drawn): keyboard.accessoryButtons.
  Json state() const override;

 protected:
  void statusBarChanged() override;
  void keyboardChanged() override;
  void layoutChanged() override;

 private:
  struct Signals;
  void updateCss();
  void updateClock();

  GtkHostWindow& window_;
  GtkWidget* content_ = nullptr;  // the window's own content (web view, launch view)
  GtkWidget* browserLayer_ = nullptr;
  GtkWidget* toastLayer_ = nullptr;
  GtkWidget* keyboardLayer_ = nullptr;
  GtkWidget* statusLayer_ = nullptr;
  GtkWidget* strip_ = nullptr;
  GtkWidget* clock_ = nullptr;
  GtkWidget* panel_ = nullptr;
  GtkWidget* accessory_ = nullptr;
  GtkWidget* keys_ = nullptr;
  GtkWidget* accessoryButtons_[3] = {};  // ‹ › Done
  GtkCssProvider* css_ = nullptr;
  unsigned clockTimer_ = 0;
  WebKitWebView* focusedView_ = nullptr;  // weak pointer: the view that last reported focus
};

}  // namespace halvane::gtk
