// Toast boxes in the device chrome's toast layer (a GtkOverlay above the
// app and the in-app browser, below the keyboard and the status strip).
// libadwaita's toast overlay is not used: it has bottom toasts only, whole
// seconds, no styling and no tap payload.
//
// A box is a GtkBox with its own CSS class and provider (colours, radius,
// the fixed shadow), holding a centred, word-wrapped label. The text is
// measured with Pango within 80% of the web view's width and height and
// rounded up; the box is centred horizontally and placed by toastCenterY on
// the web view's area. Fades run on the frame clock (0.3 s, ease-out in,
// ease-in out); the box claims presses on it.
#include "Platform/DeviceChrome.h"
#include "Platform/ServiceRegistry.h"
#include "Platform/gtk/GObjectPtr.h"
#include "ToastLayer.h"
#include "Platform/gtk/CssText.h"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace halvane {
namespace {

using gtk::cssColor;

constexpr int64_t kFadeMicroseconds = 300000;

class GtkToastLayer final : public ToastLayer {
 public:
  explicit GtkToastLayer(std::shared_ptr<DeviceChrome> chrome) : chrome_(std::move(chrome)) {}
  ~GtkToastLayer() override {
    for (auto& [id, box] : boxes_) remove(*box);
  }

  int show(const ToastBox& spec, std::function<void()> fadedIn, std::function<void()> tapped) override {
    const int id = ++lastId_;
    auto* layer = chrome_ ? static_cast<GtkWidget*>(chrome_->layerHandle(DeviceChrome::Layer::Toasts)) : nullptr;
    auto box = std::make_unique<Box>();
    box->owner = this;
    box->id = id;
    box->fadedIn = std::move(fadedIn);
    box->tapped = std::move(tapped);
    if (!layer) {
      // No layer to draw on: the toast is only timed.
      boxes_[id] = std::move(box);
      if (auto done = std::exchange(boxes_[id]->fadedIn, nullptr)) done();
      return id;
    }
    box->layer = layer;
    const ToastStyle& style = spec.style;
    const std::string cssClass = fmt::format("halvane-toast-{}", id);

    // The web view's area: below its top offset, the rest of the window.
    const double top = chrome_->webViewTop();
    const double viewWidth = std::max(1, gtk_widget_get_width(layer));
    const double viewHeight = std::max(1.0, gtk_widget_get_height(layer) - top);

    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_size_new_absolute(static_cast<int>(style.textSize * PANGO_SCALE)));
    auto layout = gtk::adopt(gtk_widget_create_pango_layout(layer, spec.message.c_str()));
    pango_layout_set_attributes(layout.get(), attributes);
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
    pango_layout_set_width(layout.get(), static_cast<int>(viewWidth * 0.8 * PANGO_SCALE));
    PangoRectangle logical{};
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    const double measuredWidth = std::min(viewWidth * 0.8, double(logical.width) / PANGO_SCALE);
    const double measuredHeight = std::min(viewHeight * 0.8, double(logical.height) / PANGO_SCALE);
    const ToastBoxSize size = toastBoxSize(measuredWidth, measuredHeight, style);

    GtkWidget* label = gtk_label_new(spec.message.c_str());
    gtk_label_set_attributes(GTK_LABEL(label), attributes);
    pango_attr_list_unref(attributes);
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 1);  // wrap to the width given, not to a guess
    gtk_widget_set_size_request(label, static_cast<int>(size.textWidth), static_cast<int>(size.textHeight));
    gtk_widget_set_margin_start(label, static_cast<int>(style.horizontalPadding));
    gtk_widget_set_margin_end(label, static_cast<int>(style.horizontalPadding));
    gtk_widget_set_margin_top(label, static_cast<int>(style.verticalPadding));
    gtk_widget_set_margin_bottom(label, static_cast<int>(style.verticalPadding));

    GtkWidget* widget = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(widget, "halvane-toast");
    gtk_widget_add_css_class(widget, cssClass.c_str());
    gtk_box_append(GTK_BOX(widget), label);
    gtk_widget_set_halign(widget, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(widget, GTK_ALIGN_START);
    const double centerY = toastCenterY(spec.position, viewHeight, size.height, spec.addPixelsY);
    gtk_widget_set_margin_top(widget, std::max(0, static_cast<int>(std::lround(top + centerY - size.height / 2))));
    gtk_widget_set_size_request(widget, static_cast<int>(size.width), static_cast<int>(size.height));

    box->css = gtk_css_provider_new();
    const std::string css = fmt::format(
        ".{0} {{ background-color: {1}; border-radius: {2}px; box-shadow: 4px 4px 6px rgba(0,0,0,0.8); }}\n"
        ".{0} label {{ color: {3}; background-color: transparent; }}\n",
        cssClass, cssColor(style.backgroundColor, style.backgroundColor.alpha), style.cornerRadius,
        cssColor(style.textColor, style.textColor.alpha));
    gtk_css_provider_load_from_data(box->css, css.c_str(), static_cast<gssize>(css.size()));
    gtk_style_context_add_provider_for_display(gtk_widget_get_display(layer), GTK_STYLE_PROVIDER(box->css),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);

    GtkGesture* click = gtk_gesture_click_new();
    g_signal_connect(click, "pressed", G_CALLBACK(+[](GtkGestureClick* gesture, int, double, double, gpointer) {
                       gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
                     }), nullptr);
    g_signal_connect(click, "released", G_CALLBACK(+[](GtkGestureClick*, int, double, double, gpointer data) {
                       auto* box = static_cast<Box*>(data);
                       if (auto tap = std::exchange(box->tapped, nullptr)) tap();
                     }), box.get());
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));

    box->widget = widget;
    box->targetOpacity = std::clamp(style.opacity, 0.0, 1.0);
    gtk_widget_set_opacity(widget, 0);
    gtk_overlay_add_overlay(GTK_OVERLAY(layer), widget);
    Box* raw = box.get();
    boxes_[id] = std::move(box);
    fade(*raw, raw->targetOpacity);
    return id;
  }

  void hide(int id) override {
    auto found = boxes_.find(id);
    if (found == boxes_.end()) return;
    Box& box = *found->second;
    box.tapped = nullptr;
    box.fadedIn = nullptr;
    if (!box.widget) {
      boxes_.erase(found);
      return;
    }
    box.hiding = true;
    gtk_widget_set_can_target(box.widget, FALSE);
    fade(box, 0);
  }

 private:
  struct Box {
    GtkToastLayer* owner = nullptr;
    int id = 0;
    GtkWidget* layer = nullptr;
    GtkWidget* widget = nullptr;
    GtkCssProvider* css = nullptr;
    std::function<void()> fadedIn, tapped;
    double targetOpacity = 0.8;
    double from = 0, to = 0;
    int64_t start = 0;
    unsigned tick = 0;
    bool hiding = false;
  };

  static gboolean step(GtkWidget* widget, GdkFrameClock* clock, gpointer data) {
    auto* box = static_cast<Box*>(data);
    const int64_t now = gdk_frame_clock_get_frame_time(clock);
    if (box->start == 0) box->start = now;
    const double p = std::min(1.0, double(now - box->start) / double(kFadeMicroseconds));
    // Ease-out while showing, ease-in while hiding.
    const double eased = box->hiding ? p * p * p : 1 - (1 - p) * (1 - p) * (1 - p);
    gtk_widget_set_opacity(widget, box->from + (box->to - box->from) * eased);
    if (p < 1.0) return G_SOURCE_CONTINUE;
    box->tick = 0;
    box->owner->later(box->id);
    return G_SOURCE_REMOVE;
  }

  void fade(Box& box, double to) {
    if (box.tick) gtk_widget_remove_tick_callback(box.widget, box.tick);
    box.tick = 0;
    box.from = gtk_widget_get_opacity(box.widget);
    box.to = to;
    box.start = 0;
    if (!gtk_widget_get_mapped(box.widget)) {
      // Nothing is drawn (a hidden window): no frames to fade on.
      gtk_widget_set_opacity(box.widget, to);
      later(box.id);
      return;
    }
    box.tick = gtk_widget_add_tick_callback(box.widget, step, &box, nullptr);
  }

  // Ends a fade from the main loop, outside any frame-clock callback.
  void later(int id) {
    struct Pending {
      std::weak_ptr<bool> alive;
      GtkToastLayer* layer;
      int id;
    };
    g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer data) -> gboolean {
      auto* pending = static_cast<Pending*>(data);
      if (!pending->alive.expired()) pending->layer->fadeEnded(pending->id);
      return G_SOURCE_REMOVE;
    }, new Pending{alive_, this, id}, +[](gpointer data) { delete static_cast<Pending*>(data); });
  }

  void fadeEnded(int id) {
    auto found = boxes_.find(id);
    if (found == boxes_.end()) return;
    Box& box = *found->second;
    if (box.hiding) {
      remove(box);
      boxes_.erase(found);
      return;
    }
    if (auto done = std::exchange(box.fadedIn, nullptr)) done();
  }

  void remove(Box& box) {
    if (!box.widget) return;
    if (box.tick) gtk_widget_remove_tick_callback(box.widget, box.tick);
    box.tick = 0;
    gtk_style_context_remove_provider_for_display(gtk_widget_get_display(box.widget), GTK_STYLE_PROVIDER(box.css));
    g_object_unref(box.css);
    gtk_overlay_remove_overlay(GTK_OVERLAY(box.layer), box.widget);
    box.widget = nullptr;
  }

  std::shared_ptr<DeviceChrome> chrome_;
  std::map<int, std::unique_ptr<Box>> boxes_;
  int lastId_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

HLV_PROVIDE_BACKEND_SERVICES(GtkToastLayer, [](ServiceRegistry& services) {
  services.provideFactory<ToastLayer>(
      [](ServiceRegistry& registry) { return std::make_shared<GtkToastLayer>(registry.get<DeviceChrome>()); });
});

}  // namespace halvane
