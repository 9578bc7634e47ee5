// Haptics through feedbackd (org.sigxcpu.Feedback on the session bus): the
// "button-pressed" event with the "quiet" profile, which plays haptic
// feedback only, never a sound. Where feedbackd is not running the pulse is
// dropped silently (the call is not auto-started).
#include "Haptics.h"
#include "Platform/Logger.h"
#include "Platform/ServiceRegistry.h"
#include "Platform/gtk/GObjectPtr.h"

#include <gio/gio.h>


namespace halvane {
namespace {

class FeedbackdHaptics final : public Haptics {
 public:
  void pulse() override {
    gtk::GErrorPtr error;
    gtk::GObjectPtr<GDBusConnection> bus = gtk::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus) return;
    // feedbackd picks the theme by application id.
    GApplication* application = g_application_get_default();
    const char* appId = application ? g_application_get_application_id(application) : nullptr;
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "profile", g_variant_new_string("quiet"));
    auto [callback, data] = gtk::asyncReady([](GObject* source, GAsyncResult* result) {
      gtk::GErrorPtr error;
      gtk::GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
      if (!reply && !error.matches(G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) &&
          !error.matches(G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
        logf("Vibration: feedbackd refused the pulse: {}", error.message("unknown error"));
      }
    });
    g_dbus_connection_call(bus.get(), "org.sigxcpu.Feedback", "/org/sigxcpu/Feedback", "org.sigxcpu.Feedback",
                           "TriggerFeedback",
                           g_variant_new("(ssa{sv}i)", appId ? appId : "halvane", "button-pressed", &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, callback, data);
  }
};

}  // namespace

HLV_PROVIDE_BACKEND_SERVICES(FeedbackdHaptics, [](ServiceRegistry& services) {
  services.provideFactory<Haptics>([](ServiceRegistry&) { return std::make_shared<FeedbackdHaptics>(); });
});

}  // namespace halvane
