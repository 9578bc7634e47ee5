// The "Continue in your browser" window: transient for the host window,
// with the sign-in's text and a Cancel button. Closing it is Cancel too.
// The verb "sign-in-window cancel" presses Cancel (tests, scripted use);
// "ui-state" reports it under "signInWindow".
#include "../EventVerbs.h"
#include "../SignInWindow.h"
#include "../ServiceRegistry.h"
#include "GtkServices.h"

#include <gtk/gtk.h>

#include <memory>

namespace halvane::gtk {
namespace {

// Holds at most one window at a time. window_ is non-null just while that window is up, and the
// verb, the state reporter and destroyWindow all go by it. The signal handlers carry a raw this,
// so a window must not outlive the object; the destructor takes it down.
class GtkSignInWindow final : public SignInWindow, public std::enable_shared_from_this<GtkSignInWindow> {
 public:
  explicit GtkSignInWindow(ServiceRegistry& services) : services_(services) {}
  ~GtkSignInWindow() override { destroyWindow(); }

  // Has to run after construction, once a shared_ptr owns the object: before that weak_from_this
  // yields an empty pointer. The callbacks hold weak pointers, so being registered does not keep
  // the object alive.
  void registerVerbs() {
    auto verbs = services_.get<EventVerbs>();
    if (!verbs) return;
    std::weak_ptr<GtkSignInWindow> weak = weak_from_this();
    verb_ = verbs->add("sign-in-window", "cancel", "press Cancel in the \"Continue in your browser\" window",
                       [weak](const EventVerbs::Call& call, EventVerbs::Reply reply) {
                         auto self = weak.lock();
                         if (!self || call.args.empty() || call.args[0] != "cancel")
                           return reply(false, "usage: sign-in-window cancel");
                         if (!self->window_) return reply(false, "no sign-in window is shown");
                         self->pressCancel();
                         reply(true, "");
                       });
    reporter_ = verbs->addStateReporter("signInWindow", [weak] {
      auto self = weak.lock();
      // title_ is not cleared when the window goes, so after a close this reports visible as false
      // beside the last title shown.
      return Json{{"visible", self && self->window_ != nullptr}, {"title", self ? self->title_ : ""}};
    });
  }

  // A second show replaces the first window and drops its callback without running it; being
  // replaced does not count as Cancel.
  void show(const SignInWindowText& text, std::function<void()> cancelled) override {
    destroyWindow();
    cancelled_ = std::move(cancelled);
    title_ = text.title;
    window_ = gtk_window_new();
    gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    if (GtkWindow* parent = hostGtkWindow(services_)) gtk_window_set_transient_for(GTK_WINDOW(window_), parent);
    gtk_window_set_title(GTK_WINDOW(window_), text.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), 360, -1);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    for (auto* margin : {&gtk_widget_set_margin_top, &gtk_widget_set_margin_bottom, &gtk_widget_set_margin_start,
                         &gtk_widget_set_margin_end})
      (*margin)(box, 18);
    GtkWidget* title = gtk_label_new(text.title.c_str());
    gtk_widget_add_css_class(title, "title-4");
    gtk_box_append(GTK_BOX(box), title);
    GtkWidget* message = gtk_label_new(text.message.c_str());
    gtk_label_set_wrap(GTK_LABEL(message), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(message), 50);
    gtk_box_append(GTK_BOX(box), message);
    GtkWidget* spinner = gtk_spinner_new();
    gtk_spinner_start(GTK_SPINNER(spinner));
    gtk_box_append(GTK_BOX(box), spinner);
    GtkWidget* cancel = gtk_button_new_with_label(text.cancel.c_str());
    gtk_widget_set_halign(cancel, GTK_ALIGN_END);
    g_signal_connect(cancel, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                       static_cast<GtkSignInWindow*>(data)->pressCancel();
                     }), this);
    gtk_box_append(GTK_BOX(box), cancel);
    gtk_window_set_child(GTK_WINDOW(window_), box);
    // gtk_window_destroy emits no close-request, so destroyWindow cannot lead back into
    // pressCancel from here.
    g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                       static_cast<GtkSignInWindow*>(data)->pressCancel();
                       return TRUE;  // pressCancel destroyed it
                     }), this);
    gtk_window_present(GTK_WINDOW(window_));
  }

  // The callback is dropped first: closing from code ends the window without reporting a
  // cancellation.
  void close() override {
    cancelled_ = nullptr;
    destroyWindow();
  }

 private:
  // The callback is moved out and the window destroyed before it runs, so it may call show again
  // at once. No member is touched after the call.
  void pressCancel() {
    auto cancelled = std::move(cancelled_);
    // A moved-from std::function has an unspecified state, so it is emptied explicitly.
    cancelled_ = nullptr;
    destroyWindow();
    if (cancelled) cancelled();
  }
  void destroyWindow() {
    if (!window_) return;
    GtkWidget* window = window_;
    // Cleared before GTK is called, so anything that re-enters during the destruction finds no
    // window and returns.
    window_ = nullptr;
    g_signal_handlers_disconnect_by_data(window, this);
    gtk_window_destroy(GTK_WINDOW(window));
  }

  ServiceRegistry& services_;
  GtkWidget* window_ = nullptr;
  std::string title_;
  std::function<void()> cancelled_;
  EventVerbs::Registration verb_, reporter_;
};

}  // namespace

HLV_PROVIDE_BACKEND_SERVICES(GtkSignInWindow, [](ServiceRegistry& services) {
  services.provideFactory<SignInWindow>([](ServiceRegistry& registry) {
    auto window = std::make_shared<GtkSignInWindow>(registry);
    window->registerVerbs();
    return window;
  });
});

}  // namespace halvane::gtk
