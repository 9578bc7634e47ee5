// The device's location from GeoClue, through GClueSimple.
#include "Platform/LocationSource.h"
#include "Platform/Logger.h"
#include "Platform/ServiceRegistry.h"
#include "Platform/gtk/GObjectPtr.h"

#include <gio/gio.h>
#include <geoclue.h>

#include <cmath>

namespace halvane::gtk {

namespace {

// Fetches one location per start(): the async callback stores the client in simple_, reads the
// location once and answers through done. The client is then held until stop(), the next start()
// or destruction.
class GeoClueLocationSource final : public LocationSource {
 public:
  void start(std::function<void(std::optional<HLVLocation>)> done) override {
    // Cancels a request still pending, whose callback then ends without calling its own done.
    stop();
    cancellable_ = g_cancellable_new();
    const char* id = g_get_prgname() ? g_get_prgname() : "halvane";
    auto [callback, data] = gtk::asyncReady([this, done = std::move(done)](GObject*, GAsyncResult* result) {
      gtk::GErrorPtr error;
      GClueSimple* simple = gclue_simple_new_finish(result, error.out());
      if (!simple) {
        // Returns before touching any member: the destructor also cancels, so this object may be
        // gone by now.
        if (error.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // stopped: no answer
        logf("Location: none: {}", error.message());
        return done(std::nullopt);
      }
      simple_ = simple;
      GClueLocation* location = gclue_simple_get_location(simple);
      if (!location) return done(std::nullopt);
      HLVLocation fix;
      fix.latitude = gclue_location_get_latitude(location);
      fix.longitude = gclue_location_get_longitude(location);
      const double altitude = gclue_location_get_altitude(location);
      // GeoClue reports an unknown altitude as -G_MAXDOUBLE; the field then stays unset.
      if (altitude != -G_MAXDOUBLE && !std::isnan(altitude)) fix.altitude = altitude;
      GVariant* timestamp = gclue_location_get_timestamp(location);
      if (timestamp && g_variant_is_of_type(timestamp, G_VARIANT_TYPE("(tt)"))) {
        guint64 seconds = 0, micros = 0;
        g_variant_get(timestamp, "(tt)", &seconds, &micros);
        // Seconds and microseconds join into one number: 100 and 250000 give 100.25.
        fix.timestamp = static_cast<double>(seconds) + static_cast<double>(micros) / 1e6;
      } else {
        fix.timestamp = static_cast<double>(g_get_real_time()) / 1e6;
      }
      // Comes last, since done may call stop(), which releases the client that owns location.
      done(fix);
    });
    gclue_simple_new(id, GCLUE_ACCURACY_LEVEL_EXACT, cancellable_, callback, data);
  }

  void stop() override {
    // The null checks let stop() run repeatedly or before any start().
    if (cancellable_) {
      g_cancellable_cancel(cancellable_);
      g_object_unref(cancellable_);
      cancellable_ = nullptr;
    }
    if (simple_) {
      g_object_unref(simple_);  // stops the client
      simple_ = nullptr;
    }
  }
  ~GeoClueLocationSource() override { stop(); }

 private:
  GCancellable* cancellable_ = nullptr;
  GClueSimple* simple_ = nullptr;
};

}  // namespace

HLV_PROVIDE_BACKEND_SERVICES(GeoClueLocationSource, [](ServiceRegistry& services) {
  services.provideFactory<LocationSource>([](ServiceRegistry&) { return std::make_shared<GeoClueLocationSource>(); });
});

}  // namespace halvane::gtk
