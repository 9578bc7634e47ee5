// Push notifications as GNotifications of the running GApplication: the
// desktop's notification server shows them (through the portal, the GTK
// notification service or org.freedesktop.Notifications, as GLib picks);
// the notice and its buttons activate the application action
// "app.halvane-push-activate" with (notification id, button id).
#include "Platform/ServiceRegistry.h"
#include "Platform/Text.h"
#include "Platform/gtk/GObjectPtr.h"
#include "PushDisplay.h"

#include <gio/gio.h>

#include <string>

namespace halvane {
namespace {

// Turns each PushNotice into a GNotification and brings clicks back through a single string-pair
// action on the application. The factory builds the display around the registered default
// application, and the constructor adds the action before a notice can be shown. A click activates
// that action, whose callback unpacks the pair and passes it to the current handler. Clicks are
// not queued: one that arrives while no handler is set is dropped.
constexpr const char* kActionName = "halvane-push-activate";

class GNotificationPushDisplay final : public PushDisplay {
 public:
  explicit GNotificationPushDisplay(GApplication* application) : application_(gtk::retain(application)) {
    action_ = gtk::adopt(g_simple_action_new(kActionName, G_VARIANT_TYPE("(ss)")));
    g_signal_connect(action_.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer data) {
                       auto* self = static_cast<GNotificationPushDisplay*>(data);
                       const gchar* id = nullptr;
                       const gchar* button = nullptr;
                       // "&s" borrows the strings from `parameter`, so they must not be kept past
                       // this callback; the handler call makes std::string copies.
                       g_variant_get(parameter, "(&s&s)", &id, &button);
                       if (self->handler_) self->handler_(id, button);
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(application_.get()), G_ACTION(action_.get()));
  }
  ~GNotificationPushDisplay() override {
    // The callback holds a raw `this`, and the action lives on if someone else still has a
    // reference to it, so the signal is cut as well as the action removed.
    g_signal_handlers_disconnect_by_data(action_.get(), this);
    g_action_map_remove_action(G_ACTION_MAP(application_.get()), kActionName);
  }

  void show(const PushNotice& notice) override {
    auto notification = gtk::adopt(g_notification_new(notice.title.c_str()));
    // Servers read the body as a small markup language: escaped, it shows as sent.
    const std::string body = htmlEscape(notice.body);
    g_notification_set_body(notification.get(), body.c_str());
    const std::string action = std::string("app.") + kActionName;
    // The target tells clicks apart: for notice "42" with a button "yes", the body sends ("42",
    // "") and the button ("42", "yes").
    g_notification_set_default_action_and_target(notification.get(), action.c_str(), "(ss)", notice.id.c_str(), "");
    for (const auto& [id, text] : notice.buttons) {
      g_notification_add_button_with_target(notification.get(), text.c_str(), action.c_str(), "(ss)",
                                            notice.id.c_str(), id.c_str());
    }
    // GLib replaces an earlier notification sent under the same id. withdraw() must build the same
    // "push-" key, "push-42" for "42", to find it.
    g_application_send_notification(application_.get(), ("push-" + notice.id).c_str(), notification.get());
  }

  void withdraw(const std::string& id) override {
    g_application_withdraw_notification(application_.get(), ("push-" + id).c_str());
  }

  void setActivationHandler(ActivationHandler handler) override { handler_ = std::move(handler); }

 private:
  gtk::GObjectPtr<GApplication> application_;
  gtk::GObjectPtr<GSimpleAction> action_;
  ActivationHandler handler_;
};

}  // namespace

HLV_PROVIDE_BACKEND_SERVICES(GNotificationPushDisplay, [](ServiceRegistry& services) {
  services.provideFactory<PushDisplay>([](ServiceRegistry&) -> std::shared_ptr<PushDisplay> {
    GApplication* application = g_application_get_default();
    // Sending a notification requires a registered application; without one the factory yields a
    // null display.
    if (!application || !g_application_get_is_registered(application)) return nullptr;
    return std::make_shared<GNotificationPushDisplay>(application);
  });
});

}  // namespace halvane
