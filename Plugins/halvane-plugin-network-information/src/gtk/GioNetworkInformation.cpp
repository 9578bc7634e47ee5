// The network state from GIO's network monitor (is there a route at all),
// NetworkManager's primary connection type and ModemManager's access
// technologies, both read from their D-Bus properties on the system bus
// where those services run. Property changes and the monitor's signal all
// lead to one `changed` call; the plugin sends only real type changes.
#include "NetworkInformation.h"
#include "Platform/ServiceRegistry.h"
#include "Platform/gtk/GObjectPtr.h"

#include <gio/gio.h>

#include <memory>

namespace halvane {
namespace {

using gtk::adopt;
using gtk::GObjectPtr;
using gtk::GVariantPtr;

constexpr const char* kNetworkManagerName = "org.freedesktop.NetworkManager";
constexpr const char* kModemManagerName = "org.freedesktop.ModemManager1";
constexpr const char* kModemInterface = "org.freedesktop.ModemManager1.Modem";

// Live state sits in one Watch: start() creates it, the asynchronous D-Bus replies fill in its two
// proxies later, and stop() takes it down. current() can be called at any time; before the replies
// arrive it knows only whether a network is available.
class GioNetworkInformation final : public NetworkInformation {
 public:
  ~GioNetworkInformation() override { stop(); }

  NetworkState current() const override {
    NetworkState state;
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    state.available = monitor && g_network_monitor_get_network_available(monitor);
    // The proxy outlives the service it talks to, so its owner is checked first. Without one
    // primaryType stays empty, which connectionTypeFor() reports as "wifi" while a network is
    // available.
    if (watch_ && watch_->networkManager && hasOwner(G_DBUS_PROXY(watch_->networkManager.get()))) {
      // Reads the proxy's cache, without a round trip on the bus; the result is null when the
      // property is not cached.
      GVariantPtr type(g_dbus_proxy_get_cached_property(watch_->networkManager.get(), "PrimaryConnectionType"));
      if (type && g_variant_is_of_type(type.get(), G_VARIANT_TYPE_STRING)) {
        state.primaryType = g_variant_get_string(type.get(), nullptr);
      }
    }
    if (watch_ && watch_->modems) {
      GList* objects = g_dbus_object_manager_get_objects(watch_->modems.get());
      for (GList* item = objects; item; item = item->next) {
        GObjectPtr<GDBusInterface> modem =
            adopt(g_dbus_object_get_interface(G_DBUS_OBJECT(item->data), kModemInterface));
        // Objects that lack the modem interface are passed over.
        if (!modem) continue;
        GVariantPtr bits(g_dbus_proxy_get_cached_property(G_DBUS_PROXY(modem.get()), "AccessTechnologies"));
        if (bits && g_variant_is_of_type(bits.get(), G_VARIANT_TYPE_UINT32)) {
          // Bits of several modems are merged: EDGE (16) on one and LTE (16384) on another give
          // 16400, which reads as "4g". The field stays unset until a modem delivers a value.
          state.accessTechnologies = state.accessTechnologies.value_or(0) | g_variant_get_uint32(bits.get());
        }
      }
      // The list and a reference to each object in it belong to the caller, so both are released.
      g_list_free_full(objects, g_object_unref);
    }
    return state;
  }

  void start(std::function<void()> changed) override {
    // Ends an earlier watch first, so its handlers and pending replies can no longer reach the old
    // callback.
    stop();
    watch_ = std::make_shared<Watch>();
    watch_->changed = std::move(changed);
    watch_->cancellable = adopt(g_cancellable_new());
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    if (monitor) {
      watch_->monitor = gtk::retain(monitor);
      // The handlers get a raw Watch pointer. That holds because stop() disconnects them before it
      // lets go of the Watch.
      watch_->monitorHandler = g_signal_connect(monitor, "network-changed", G_CALLBACK(+[](GNetworkMonitor*, gboolean, gpointer data) {
                                                  static_cast<Watch*>(data)->notify();
                                                }),
                                                watch_.get());
    }
    // The replies may arrive after stop(), so they hold only a weak reference and do not keep the
    // Watch alive.
    std::weak_ptr<Watch> weak = watch_;
    auto [proxyReady, proxyData] = gtk::asyncReady([weak](GObject*, GAsyncResult* result) {
      gtk::GErrorPtr error;
      // Finishing comes before the checks, since it hands over either the proxy or the error. A
      // cancelled request ends here with a null proxy.
      GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, error.out());
      auto watch = weak.lock();
      if (!proxy) return;
      // The proxy was created but its watch is over; the reference is ours and has to be dropped.
      if (!watch) return (void)g_object_unref(proxy);
      watch->networkManager = adopt(proxy);
      watch->proxyHandler = g_signal_connect(proxy, "g-properties-changed", G_CALLBACK(+[](GDBusProxy*, GVariant*, GStrv, gpointer data) {
                                               static_cast<Watch*>(data)->notify();
                                             }),
                                             watch.get());
      // Tells of the service starting or stopping, which matters because current() ignores a proxy
      // without an owner.
      watch->ownerHandler = g_signal_connect(proxy, "notify::g-name-owner", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                                               static_cast<Watch*>(data)->notify();
                                             }),
                                             watch.get());
      // The connection type becomes readable only now, so whoever read the state earlier is told
      // to look again.
      watch->notify();
    });
    // The flag keeps this request from launching the service where it is not running.
    g_dbus_proxy_new_for_bus(G_BUS_TYPE_SYSTEM, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START, nullptr, kNetworkManagerName,
                             "/org/freedesktop/NetworkManager", kNetworkManagerName, watch_->cancellable.get(),
                             proxyReady, proxyData);
    auto [managerReady, managerData] = gtk::asyncReady([weak](GObject*, GAsyncResult* result) {
      gtk::GErrorPtr error;
      GDBusObjectManager* manager = g_dbus_object_manager_client_new_for_bus_finish(result, error.out());
      auto watch = weak.lock();
      if (!manager) return;
      if (!watch) return (void)g_object_unref(manager);
      watch->modems = adopt(manager);
      // One handler serves both signals, as each passes the manager, an object and the user data.
      auto notify = G_CALLBACK(+[](GObject*, gpointer, gpointer data) { static_cast<Watch*>(data)->notify(); });
      watch->managerHandlers[0] = g_signal_connect(manager, "object-added", notify, watch.get());
      watch->managerHandlers[1] = g_signal_connect(manager, "object-removed", notify, watch.get());
      // Reports property changes on any object of the manager, a modem's switch from 3G to LTE
      // among them.
      watch->managerHandlers[2] =
          g_signal_connect(manager, "interface-proxy-properties-changed",
                           G_CALLBACK(+[](GDBusObjectManagerClient*, GDBusObjectProxy*, GDBusProxy*, GVariant*,
                                          GStrv, gpointer data) { static_cast<Watch*>(data)->notify(); }),
                           watch.get());
      watch->notify();
    });
    g_dbus_object_manager_client_new_for_bus(G_BUS_TYPE_SYSTEM, G_DBUS_OBJECT_MANAGER_CLIENT_FLAGS_DO_NOT_AUTO_START,
                                             kModemManagerName, "/org/freedesktop/ModemManager1", nullptr, nullptr,
                                             nullptr, watch_->cancellable.get(), managerReady, managerData);
  }

  void stop() override {
    if (!watch_) return;
    // Must precede the reset: the signal handlers still point at the Watch.
    watch_->disconnect();
    watch_.reset();
  }

 private:
  struct Watch {
    std::function<void()> changed;
    GObjectPtr<GCancellable> cancellable;
    GObjectPtr<GNetworkMonitor> monitor;
    GObjectPtr<GDBusProxy> networkManager;
    GObjectPtr<GDBusObjectManager> modems;
    gulong monitorHandler = 0, proxyHandler = 0, ownerHandler = 0;
    gulong managerHandlers[3] = {0, 0, 0};

    void notify() {
      if (changed) changed();
    }
    void disconnect() {
      // Cleared first, so that nothing during the teardown can call back.
      changed = nullptr;
      // Requests still under way then finish with an error instead of a proxy.
      if (cancellable) g_cancellable_cancel(cancellable.get());
      // A handler id of 0 means that the signal was never connected, as when the reply had not
      // come yet.
      if (monitor && monitorHandler) g_signal_handler_disconnect(monitor.get(), monitorHandler);
      if (networkManager) {
        if (proxyHandler) g_signal_handler_disconnect(networkManager.get(), proxyHandler);
        if (ownerHandler) g_signal_handler_disconnect(networkManager.get(), ownerHandler);
      }
      for (gulong handler : managerHandlers) {
        if (modems && handler) g_signal_handler_disconnect(modems.get(), handler);
      }
    }
  };

  static bool hasOwner(GDBusProxy* proxy) {
    // The name is a newly allocated string, freed by the holder; null means that nobody owns the
    // service's name on the bus.
    gtk::GCharPtr owner(g_dbus_proxy_get_name_owner(proxy));
    return owner != nullptr;
  }

  // Null while not started. This is the lasting strong reference, so resetting it makes the weak
  // ones in pending replies expire.
  std::shared_ptr<Watch> watch_;
};

}  // namespace

HLV_PROVIDE_BACKEND_SERVICES(GioNetworkInformation, [](ServiceRegistry& services) {
  services.provideFactory<NetworkInformation>([](ServiceRegistry&) { return std::make_shared<GioNetworkInformation>(); });
});

}  // namespace halvane
