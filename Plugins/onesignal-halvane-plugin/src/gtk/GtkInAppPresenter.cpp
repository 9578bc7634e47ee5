// In-app messages as a panel over the host window's content (the window's
// overlay): title, body, one button per message button, and a close button.
// Nothing is added to the page itself. The panel is the "inAppMessage" part
// of "ui-state" (null while none shows): its texts and each button's id, text
// and bounds in the window, so tests can click it as a user would.
#include "InAppPresenter.h"
#include "Platform/EventVerbs.h"
#include "Platform/ServiceRegistry.h"
#include "Platform/gtk/GtkServices.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

namespace halvane {
namespace {

// Shows one message at a time as GTK widgets laid over the host window's content. present() takes
// down an earlier panel, stores the two callbacks and builds the labels and buttons. A button
// click ends in clicked_ or, for an empty id, in dismiss(). The state reporter reads the same
// panel_, buttons_ and shown_ through describe(), so these must change together. The factory at
// the end makes a presenter only where there is a host window.
class GtkInAppPresenter final : public InAppPresenter {
 public:
  // The reporter lambda captures this, so the registration is a member and lives no longer than
  // the presenter. Without verbs nothing is reported, but messages still show.
  GtkInAppPresenter(GtkWindow* window, const std::shared_ptr<EventVerbs>& verbs) : window_(window) {
    g_object_ref(window_);
    if (verbs) stateReporter_ = verbs->addStateReporter("inAppMessage", [this] { return describe(); });
  }
  ~GtkInAppPresenter() override {
    // Takes the panel down without running dismissed_, and before the window reference is given
    // up: the buttons' handlers hold a raw pointer to this object.
    remove();
    g_object_unref(window_);
  }

  void present(const Json& message, std::function<void(const std::string&)> clicked,
               std::function<void()> dismissed) override {
    // Replacing a message that still shows does not run its dismissed callback; only dismiss()
    // does.
    remove();
    GtkWidget* overlay = gtk_window_get_child(window_);
    if (!overlay || !GTK_IS_OVERLAY(overlay)) {
      // Without an overlay to hold the panel the message counts as dismissed at once, from inside
      // this call, so the caller is not left waiting for an end.
      if (dismissed) dismissed();
      return;
    }
    clicked_ = std::move(clicked);
    dismissed_ = std::move(dismissed);
    panel_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_widget_set_name(panel_, "halvane-in-app-message");
    gtk_widget_add_css_class(panel_, "osd");
    gtk_widget_set_halign(panel_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(panel_, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(panel_, 24);
    gtk_widget_set_margin_end(panel_, 24);
    // A missing or non-string value gives an empty string. A button without a string id thus gets
    // the empty id and closes the panel like "Close" does.
    auto text = [](const Json& record, const char* key) {
      return record.contains(key) && record.at(key).is_string() ? record.at(key).get<std::string>() : std::string();
    };
    shown_ = Json{{"messageId", text(message, "messageId")}, {"title", text(message, "title")}, {"body", text(message, "body")}};
    if (const std::string title = text(message, "title"); !title.empty()) {
      GtkWidget* label = gtk_label_new(title.c_str());  // plain text, never markup
      gtk_widget_add_css_class(label, "title-3");
      gtk_box_append(GTK_BOX(panel_), label);
    }
    GtkWidget* body = gtk_label_new(text(message, "body").c_str());
    gtk_label_set_wrap(GTK_LABEL(body), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(body), 40);
    gtk_box_append(GTK_BOX(panel_), body);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(row, GTK_ALIGN_END);
    if (message.contains("buttons") && message["buttons"].is_array()) {
      for (const Json& button : message["buttons"]) {
        addButton(row, text(button, "text"), text(button, "id"));
      }
    }
    addButton(row, "Close", "");
    gtk_box_append(GTK_BOX(panel_), row);
    // The new panel has only a floating reference until the overlay takes it over here; panel_ and
    // buttons_ merely borrow what the overlay owns.
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), panel_);
  }

  void dismiss() override {
    if (!panel_) return;
    remove();
    // The panel is gone and dismissed_ is empty before done runs, so done may call present() for
    // the next message without its new callback being wiped afterwards.
    if (auto done = std::exchange(dismissed_, nullptr)) done();
  }

 private:
  Json describe() const {
    if (!panel_) return nullptr;
    Json buttons = Json::array();
    for (GtkWidget* button : buttons_) {
      Json entry{{"id", static_cast<const char*>(g_object_get_data(G_OBJECT(button), "halvane-button-id"))},
                 {"text", gtk_button_get_label(GTK_BUTTON(button))}};
      graphene_rect_t rect;
      // A button that is not on screen yet is listed with id and text but without bounds.
      if (gtk_widget_get_mapped(button) && gtk_widget_compute_bounds(button, GTK_WIDGET(window_), &rect)) {
        entry["x"] = rect.origin.x;
        entry["y"] = rect.origin.y;
        entry["width"] = rect.size.width;
        entry["height"] = rect.size.height;
      }
      buttons.push_back(std::move(entry));
    }
    Json described = shown_;
    described["buttons"] = std::move(buttons);
    return described;
  }

  void addButton(GtkWidget* row, const std::string& label, const std::string& id) {
    GtkWidget* button = gtk_button_new_with_label(label.c_str());
    // The button owns this copy of the id, which g_free releases along with it.
    g_object_set_data_full(G_OBJECT(button), "halvane-button-id", g_strdup(id.c_str()), g_free);
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* widget, gpointer data) {
                       auto* self = static_cast<GtkInAppPresenter*>(data);
                       const std::string id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "halvane-button-id"));
                       if (id.empty()) return self->dismiss();
                       if (self->clicked_) self->clicked_(id);
                     }),
                     this);
    gtk_box_append(GTK_BOX(row), button);
    buttons_.push_back(button);
  }

  void remove() {
    if (!panel_) return;
    GtkWidget* overlay = gtk_widget_get_parent(panel_);
    if (overlay && GTK_IS_OVERLAY(overlay)) gtk_overlay_remove_overlay(GTK_OVERLAY(overlay), panel_);
    panel_ = nullptr;
    // Removing the panel drops the overlay's reference to it, so the button pointers must not be
    // used any more.
    buttons_.clear();
  }

  GtkWindow* window_;
  GtkWidget* panel_ = nullptr;
  std::vector<GtkWidget*> buttons_;  // the panel's, while it shows
  Json shown_;
  EventVerbs::Registration stateReporter_;
  std::function<void(const std::string&)> clicked_;
  std::function<void()> dismissed_;
};

}  // namespace

HLV_PROVIDE_BACKEND_SERVICES(GtkInAppPresenter, [](ServiceRegistry& services) {
  services.provideFactory<InAppPresenter>([](ServiceRegistry& registry) -> std::shared_ptr<InAppPresenter> {
    GtkWindow* window = gtk::hostGtkWindow(registry);
    if (!window) return nullptr;
    return std::make_shared<GtkInAppPresenter>(window, registry.get<EventVerbs>());
  });
});

}  // namespace halvane
