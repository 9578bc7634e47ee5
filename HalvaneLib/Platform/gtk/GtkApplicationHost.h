#pragma once
// Runs a host on GtkApplication: the GLib main loop, the background pool,
// the window, web views and dialogs of the GTK backend.
//
// launch() is called once the application is active, with the platform
// services; it answers false to quit at once (start-up failure). The
// application's quit posts the will-terminate notification before the
// services go away.
//
// The services registry holds the backend's web view factory, window,
// dialogs, URL opener, outside-event verbs and the device chrome, then whatever the packages'
// providers add (ServiceProviders).
//
// Outside events: the verbs of EventVerbs are read from standard input
// (readCommandsFromStdin) and answered on the session bus, where the app's
// bundle identifier names the running instance: object
// /org/quenlow/halvane/Events, interface org.quenlow.halvane.Events, method
// Run(line) → (ok, output). `halvane send` calls it.
#include "../Bundle.h"
#include "../EventVerbs.h"
#include "../NotificationCenter.h"
#include "../ServiceRegistry.h"
#include "../ThreadPool.h"
#include "GioSystemURLOpener.h"
#include "GlibMainDispatcher.h"
#include "GtkDeviceChrome.h"
#include "GtkDialogPresenter.h"
#include "GtkHostWindow.h"
#include "GtkWebView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace halvane::gtk {

struct GtkApplicationOptions {
  // A D-Bus name such as the app's bundle identifier: a second launch of the
  // same app hands its URL to the running one instead of opening a window.
  // Empty (or no session bus): every launch is on its own.
  std::string applicationId;
  int width = 1024;
  int height = 768;
  int topInset = 0;  // a status-bar strip above the page
  std::string profile = "desktop";  // "phone" or "desktop", as ui-state reports it
  // Offer the outside-event verbs on the session bus (kEventsInterface).
  // Any program of the session could run them, so only for development.
  bool outsideEvents = false;
};

inline constexpr const char* kEventsObjectPath = "/org/quenlow/halvane/Events";
inline constexpr const char* kEventsInterface = "org.quenlow.halvane.Events";

class GtkApplicationHost {
 public:
  struct Services {
    GlibMainDispatcher& mainDispatcher;
    ThreadPool& backgroundPool;
    NotificationCenter& notificationCenter;
    std::shared_ptr<ServiceRegistry> registry;
  };
  using Launch = std::function<bool(Services&)>;
  using OpenURL = std::function<void(const std::string& url)>;

  explicit GtkApplicationHost(GtkApplicationOptions options);
  ~GtkApplicationHost();

  // Runs until the application quits; answers the exit status. URLs the app
  // is opened with (here, or by a later launch of the same app) go to
  // `openURL` once the app has launched. When another instance of the app
  // already runs, `urls` are handed to it and run() answers at once.
  int run(Launch launch, std::function<void()> terminate, OpenURL openURL = nullptr,
          std::vector<std::string> urls = {});
  // True when run() handed its work to an already running instance.
  bool handedOff() const { return handedOff_; }
  void quit();
  // Runs the outside-event verbs of lines read from standard input; what a
  // verb answers is printed on standard output, failures are logged.
  void readCommandsFromStdin();
  // The verb table (also a service in the registry).
  EventVerbs& eventVerbs() { return *verbs_; }
  void setExitStatus(int status) { exitStatus_ = status; }

  NotificationCenter& notificationCenter() { return NotificationCenter::defaultCenter(); }
  GlibMainDispatcher* mainDispatcher() { return dispatcher_.get(); }

 private:
  struct Signals;
  GtkApplicationOptions options_;
  struct _GtkApplication* application_ = nullptr;
  std::unique_ptr<GlibMainDispatcher> dispatcher_;
  std::unique_ptr<ThreadPool> pool_;
  std::shared_ptr<GtkWebViewFactory> factory_;
  std::shared_ptr<GtkHostWindow> window_;
  std::shared_ptr<GtkDeviceChrome> chrome_;  // status strip, keyboard panel, overlay layers
  std::vector<EventVerbs::Registration> chromeVerbs_;
  std::shared_ptr<GtkDialogPresenter> dialogs_;
  std::shared_ptr<GioSystemURLOpener> urlOpener_;
  std::shared_ptr<EventVerbs> verbs_;
  std::vector<EventVerbs::Registration> builtInVerbs_;
  std::unique_ptr<Services> services_;
  unsigned eventsRegistration_ = 0;
  GDBusConnection* eventsConnection_ = nullptr;  // referenced while the object is exported
  void unexportEvents();
  Launch launch_;
  OpenURL openURL_;
  bool handedOff_ = false;
  std::vector<std::string> pendingURLs_;
  std::function<void()> terminate_;
  bool launched_ = false;
  int exitStatus_ = 0;

  void registerBuiltInVerbs();
  void exportEvents();
};

// Registers shared-mime-info (through GIO) as the type registry behind the
// built-in MIME table.
void installGioMimeTypeLookup();

}  // namespace halvane::gtk
