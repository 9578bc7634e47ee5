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

namespace halvane::gtk {

struct GtkApplicationOptions {
  std::string applicationId;  // empty: no single instance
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

  explicit GtkApplicationHost(GtkApplicationOptions options);
  ~GtkApplicationHost();

  // Runs until the application quits; answers the exit status.
  int run(Launch launch, std::function<void()> terminate);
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
  std::function<void()> terminate_;
  bool launched_ = false;
  int exitStatus_ = 0;
};

// Registers shared-mime-info (through GIO) as the type registry behind the
// built-in MIME table.
void installGioMimeTypeLookup();

}  // namespace halvane::gtk
