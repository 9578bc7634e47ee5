#pragma once
// Runs a host on GtkApplication: the GLib main loop, the background pool,
// the window, web views and dialogs of the GTK backend.
//
// launch() is called once the application is active, with the platform
// services; it answers false to quit at once (start-up failure). The
// application's quit posts the will-terminate notification before the
// services go away.
#include "../Bundle.h"
#include "../NotificationCenter.h"
#include "../ThreadPool.h"
#include "GioSystemURLOpener.h"
#include "GlibMainDispatcher.h"
#include "GtkDialogPresenter.h"
#include "GtkHostWindow.h"
#include "GtkWebView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace halvane::gtk {

struct GtkApplicationOptions {
  // A D-Bus name such as the app's bundle identifier: a second launch of the
  // same app hands its URL to the running one instead of opening a window.
  // Empty (or no session bus): every launch is on its own.
  std::string applicationId;
  int width = 1024;
  int height = 768;
  int topInset = 0;  // a status-bar strip above the page
};

class GtkApplicationHost {
 public:
  struct Services {
    GlibMainDispatcher& mainDispatcher;
    ThreadPool& backgroundPool;
    NotificationCenter& notificationCenter;
    GtkWebViewFactory& webViewFactory;
    GtkHostWindow& window;
    GtkDialogPresenter& dialogs;
    GioSystemURLOpener& urlOpener;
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
  // Reads lines from standard input: "background", "foreground",
  // "memory-warning", "quit" — to try lifecycle handlers from a terminal.
  void readCommandsFromStdin();
  void setExitStatus(int status) { exitStatus_ = status; }

  NotificationCenter& notificationCenter() { return NotificationCenter::defaultCenter(); }
  GlibMainDispatcher* mainDispatcher() { return dispatcher_.get(); }

 private:
  struct Signals;
  GtkApplicationOptions options_;
  struct _GtkApplication* application_ = nullptr;
  std::unique_ptr<GlibMainDispatcher> dispatcher_;
  std::unique_ptr<ThreadPool> pool_;
  std::unique_ptr<GtkWebViewFactory> factory_;
  std::unique_ptr<GtkHostWindow> window_;
  std::unique_ptr<GtkDialogPresenter> dialogs_;
  std::unique_ptr<GioSystemURLOpener> urlOpener_;
  std::unique_ptr<Services> services_;
  Launch launch_;
  OpenURL openURL_;
  bool handedOff_ = false;
  std::vector<std::string> pendingURLs_;
  std::function<void()> terminate_;
  bool launched_ = false;
  int exitStatus_ = 0;
};

// Registers shared-mime-info (through GIO) as the type registry behind the
// built-in MIME table.
void installGioMimeTypeLookup();

}  // namespace halvane::gtk
