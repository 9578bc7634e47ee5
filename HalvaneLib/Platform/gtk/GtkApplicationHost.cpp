/*
 * Drives the app's life on a GtkApplication. The constructor builds the parts that need no window;
 * run() registers with the session bus and either forwards its URLs to a running instance or
 * enters the main loop. The first activation builds the window and the services and calls launch_,
 * and later ones only present the window. Verbs arrive from standard input or the bus and share
 * one EventVerbs table. The callbacks hold a raw pointer to the host, so it must outlive the loop
 * and the registrations.
 */
#include "GtkApplicationHost.h"

#include "../ApplicationLifecycle.h"
#include "../Logger.h"
#include "../MimeTypes.h"
#include "GObjectPtr.h"

#include <gio/gio.h>
#include <glib-unix.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <gtk/gtk.h>

#include <fcntl.h>
#include <unistd.h>

namespace halvane::gtk {

// GtkApplication's signal handlers, nested in the host so that they can reach its private members.
// Each gets the host as its data pointer.
struct GtkApplicationHost::Signals {
  static void activate(GtkApplication*, gpointer data) {
    auto* self = static_cast<GtkApplicationHost*>(data);
    if (self->launched_) {
      if (self->window_) self->window_->present();
      return;
    }
    // Set before the start-up work, so an activation that comes in during launch_ takes the branch
    // above and does not build a second window.
    self->launched_ = true;
    self->window_ = std::make_shared<GtkHostWindow>(self->application_, self->options_.width, self->options_.height,
                                                    NotificationCenter::defaultCenter());
    // A profile name other than "phone" gives the desktop profile.
    DeviceProfile profile = self->options_.profile == "phone" ? DeviceProfile::phone() : DeviceProfile::desktop();
    // The option replaces the profile's own strip height only where the profile has a status bar:
    // a topInset of 30 sets the height to 30, while 0 keeps the profile's value.
    if (profile.statusBar && self->options_.topInset > 0) profile.statusBarHeight = self->options_.topInset;
    self->chrome_ = std::make_shared<GtkDeviceChrome>(*self->window_, profile, *self->dispatcher_);
    self->chromeVerbs_ = registerDeviceChromeVerbs(*self->verbs_, *self->chrome_);
    // The presenter was made in the constructor, before there was a window, so its parent is set
    // here.
    self->dialogs_->setParent(GTK_WINDOW(self->window_->window()));
    auto registry = std::make_shared<ServiceRegistry>();
    registry->provide<WebViewFactory>(self->factory_);
    registry->provide<HostWindow>(self->window_);
    registry->provide<DialogPresenter>(self->dialogs_);
    registry->provide<SystemURLOpener>(self->urlOpener_);
    registry->provide<EventVerbs>(self->verbs_);
    registry->provide<DeviceChrome>(self->chrome_);
    // Runs after the backend's own services are in, so the providers are handed a registry that
    // already holds them.
    ServiceProviders::shared().provideAll(*registry);
    // Services refers to the dispatcher and the pool by reference, so the destructor must reset
    // services_ before either of them.
    self->services_.reset(new Services{*self->dispatcher_, *self->pool_, NotificationCenter::defaultCenter(), registry});
    if (!self->launch_(*self->services_)) {
      // A status that launch_ set through setExitStatus() is kept; only 0, which would read as
      // success, becomes 1.
      if (self->exitStatus_ == 0) self->exitStatus_ = 1;
      g_application_quit(G_APPLICATION(self->application_));
      return;
    }
    // The exchange empties pendingURLs_ first, so the loop walks its own list and each URL is
    // delivered once, after launch_ has succeeded.
    for (const auto& url : std::exchange(self->pendingURLs_, {})) {
      if (self->openURL_) self->openURL_(url);
    }
  }
  static void open(GtkApplication* application, GFile** files, gint count, gchar*, gpointer data) {
    auto* self = static_cast<GtkApplicationHost*>(data);
    // An open request can be the first signal the app gets; the window and services must exist
    // before a URL is handed over.
    if (!self->launched_) activate(application, data);
    if (!self->launched_ || !self->window_) return;
    for (gint i = 0; i < count; ++i) {
      GCharPtr uri(g_file_get_uri(files[i]));
      if (uri && self->openURL_) self->openURL_(uri.get());
    }
    self->window_->present();
  }
  static void shutdown(GtkApplication*, gpointer data) {
    auto* self = static_cast<GtkApplicationHost*>(data);
    self->unexportEvents();  // while the application still has its bus
    // launched_ is set even when launch_ answers false, so a failed start posts the notification
    // as well. terminate_ does not depend on launched_.
    if (self->launched_) NotificationCenter::defaultCenter().post(kAppWillTerminateNotification);
    if (self->terminate_) self->terminate_();
  }
};

GtkApplicationHost::GtkApplicationHost(GtkApplicationOptions options) : options_(std::move(options)) {
  // Without a session bus there is nobody to hand a URL to; GLib would try
  // to start a bus of its own.
  const bool haveBus = g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
  // All three conditions are needed to claim the name on the bus. Failing one, the application
  // gets a null id and the NON_UNIQUE flag, which exportEvents() later tests.
  const bool unique = haveBus && !options_.applicationId.empty() &&
                      g_application_id_is_valid(options_.applicationId.c_str());
  application_ = gtk_application_new(
      unique ? options_.applicationId.c_str() : nullptr,
      static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_OPEN | (unique ? 0 : G_APPLICATION_NON_UNIQUE)));
  // The dispatcher records the constructing thread as the main thread, so the host must be built
  // on the thread that will run the loop.
  dispatcher_ = std::make_unique<GlibMainDispatcher>();
  pool_ = std::make_unique<ThreadPool>();
  factory_ = std::make_shared<GtkWebViewFactory>();
  dialogs_ = std::make_shared<GtkDialogPresenter>();
  urlOpener_ = std::make_shared<GioSystemURLOpener>();
  verbs_ = std::make_shared<EventVerbs>();
  // Needs verbs_ to exist. The window does not exist yet, so the verbs look at window_ when they
  // are called, not now.
  registerBuiltInVerbs();
  if (const char* answers = g_getenv("HALVANE_DIALOG_ANSWERS")) dialogs_->setScriptedAnswers(answers);
  installGioMimeTypeLookup();
}

// Called from the shutdown handler and again from the destructor. Both fields are reset, so the
// second call does nothing.
void GtkApplicationHost::unexportEvents() {
  if (eventsRegistration_ != 0 && eventsConnection_) {
    g_dbus_connection_unregister_object(eventsConnection_, eventsRegistration_);
  }
  eventsRegistration_ = 0;
  if (eventsConnection_) g_object_unref(std::exchange(eventsConnection_, nullptr));
}

// Takes things down in dependency order: first the bus object and the verbs whose callbacks point
// at the host, then the services, then the chrome before the window it was built on. The
// dispatcher goes after the parts that may refer to it, and the application last.
GtkApplicationHost::~GtkApplicationHost() {
  unexportEvents();
  builtInVerbs_.clear();
  chromeVerbs_.clear();
  services_.reset();
  chrome_.reset();
  window_.reset();
  dialogs_.reset();
  urlOpener_.reset();
  factory_.reset();
  pool_.reset();
  dispatcher_.reset();
  if (application_) g_object_unref(application_);
}

// Registers first, because only then is it known whether this process is the primary instance. A
// remote instance forwards its URLs and returns; the primary exports the verbs, hooks the signals
// and blocks in the main loop.
int GtkApplicationHost::run(Launch launch, std::function<void()> terminate, OpenURL openURL,
                            std::vector<std::string> urls) {
  launch_ = std::move(launch);
  terminate_ = std::move(terminate);
  openURL_ = std::move(openURL);
  g_signal_connect(application_, "activate", G_CALLBACK(Signals::activate), this);
  g_signal_connect(application_, "open", G_CALLBACK(Signals::open), this);
  GError* error = nullptr;
  // Registering explicitly also provides the bus connection that exportEvents() uses before the
  // loop starts.
  if (!g_application_register(G_APPLICATION(application_), nullptr, &error)) {
    logError("halvane: cannot register the application: {}", error ? error->message : "unknown error");
    g_clear_error(&error);
    return 1;
  }
  if (g_application_get_is_remote(G_APPLICATION(application_))) {
    // Another launch of this app is running: it gets the URLs (or is brought
    // to the front) and this process ends. g_application_run forwards them
    // and unregisters from the bus on its way out.
    handedOff_ = true;
    // The first word stands for the program name, so one URL gives an argument count of 2 and an
    // argv of three pointers with the closing null. With no URL the count is 1, which activates
    // the running instance.
    std::vector<std::string> words{"halvane"};
    words.insert(words.end(), urls.begin(), urls.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, which must not change or grow until
    // g_application_run returns.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    g_application_run(G_APPLICATION(application_), static_cast<int>(words.size()), argv.data());
    return 0;
  }
  if (!urls.empty()) {
    // Launched with URLs: start up, then hand them over as a later launch would.
    pendingURLs_ = std::move(urls);
  }
  exportEvents();
  // Connected only on the primary's path, so a process that handed its work over does not call
  // terminate_.
  g_signal_connect(application_, "shutdown", G_CALLBACK(Signals::shutdown), this);
  // Ctrl+C and a polite kill quit like closing the window: plugins hear
  // about it and the temporary folder is emptied.
  auto quitOnSignal = +[](gpointer data) -> gboolean {
    static_cast<GtkApplicationHost*>(data)->quit();
    // Keeps the source installed, so that g_source_remove below still finds it after a signal has
    // come in.
    return G_SOURCE_CONTINUE;
  };
  const guint sigint = g_unix_signal_add(SIGINT, quitOnSignal, this);
  const guint sigterm = g_unix_signal_add(SIGTERM, quitOnSignal, this);
  // Only the program name is passed, so GLib activates the app; the URLs wait in pendingURLs_
  // until launch_ has succeeded.
  char* argv[] = {const_cast<char*>("halvane"), nullptr};
  const int status = g_application_run(G_APPLICATION(application_), 1, argv);
  for (guint source : {sigint, sigterm}) g_source_remove(source);
  // A failure reported by GLib wins. If launch_ answers false, GLib's status is normally 0 and
  // exitStatus_ is 1, so run() answers 1.
  return status != 0 ? status : exitStatus_;
}

void GtkApplicationHost::quit() { g_application_quit(G_APPLICATION(application_)); }

void GtkApplicationHost::readCommandsFromStdin() {
  GIOChannel* channel = g_io_channel_unix_new(0);
  // G_IO_HUP wakes the callback when the writer closes its end, so that end of input is noticed.
  g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), +[](GIOChannel* source, GIOCondition, gpointer data) -> gboolean {
    auto* self = static_cast<GtkApplicationHost*>(data);
    gchar* line = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(source, &line, &length, nullptr, nullptr);
    const std::string command = takeString(line);
    // At end of input the status is not NORMAL; removing the watch stops the loop from being woken
    // for a closed channel over and over.
    if (status != G_IO_STATUS_NORMAL) return G_SOURCE_REMOVE;
    self->verbs_->run(command, [](bool ok, const std::string& output) {
      if (!ok) {
        logError("halvane: {}", output);
      } else if (!output.empty()) {
        std::fputs(output.c_str(), stdout);
        // Ends the answer with one newline: "ok" gets one added, while "ok\n" is printed as it is.
        if (output.back() != '\n') std::fputc('\n', stdout);
        // Output to a pipe is block-buffered, so without the flush a program waiting for the
        // answer might not see it.
        std::fflush(stdout);
      }
    });
    return G_SOURCE_CONTINUE;
  }, this);
  // The watch holds its own reference to the channel.
  g_io_channel_unref(channel);
}

// Each add() returns a registration that is kept in builtInVerbs_; the destructor clears them
// before the members that the callbacks use.
void GtkApplicationHost::registerBuiltInVerbs() {
  auto done = [](EventVerbs::Reply& reply) { reply(true, ""); };
  builtInVerbs_.push_back(verbs_->add("background", "", "hide the window as a minimise would (pause)",
                                      [this, done](const EventVerbs::Call&, EventVerbs::Reply reply) {
                                        // Without a window there is nothing to hide, and the verb
                                        // still answers success.
                                        if (window_) window_->sendToBackground();
                                        done(reply);
                                      }));
  builtInVerbs_.push_back(verbs_->add("foreground", "", "show the window again (resume)",
                                      [this, done](const EventVerbs::Call&, EventVerbs::Reply reply) {
                                        if (window_) window_->bringToForeground();
                                        done(reply);
                                      }));
  builtInVerbs_.push_back(verbs_->add("memory-warning", "", "post a memory warning",
                                      [done](const EventVerbs::Call&, EventVerbs::Reply reply) {
                                        NotificationCenter::defaultCenter().post(kAppDidReceiveMemoryWarningNotification);
                                        done(reply);
                                      }));
  builtInVerbs_.push_back(verbs_->add("quit", "", "quit the app",
                                      [this](const EventVerbs::Call&, EventVerbs::Reply reply) {
                                        reply(true, "");
                                        // After the answer has left: a bus caller gets it before the app goes.
                                        dispatcher_->post([this] { quit(); });
                                      }));
  builtInVerbs_.push_back(verbs_->add("help", "", "list the commands",
                                      [this](const EventVerbs::Call&, EventVerbs::Reply reply) {
                                        reply(true, verbs_->help());
                                      }));
  builtInVerbs_.push_back(verbs_->add("ui-state", "", "print one JSON line describing the window",
                                      [this](const EventVerbs::Call&, EventVerbs::Reply reply) {
                                        reply(true, verbs_->state().dump());
                                      }));
  builtInVerbs_.push_back(verbs_->add("screenshot", "FILE", "save the whole window (every overlay) as a PNG",
                                      [this](const EventVerbs::Call& call, EventVerbs::Reply reply) {
                                        if (call.rest.empty()) return reply(false, "screenshot needs a file name");
                                        if (!window_) return reply(false, "there is no window yet");
                                        // A relative name is resolved against this process's
                                        // working directory, not that of a caller on the bus:
                                        // "a.png" becomes "/tmp/a.png" if the app runs in /tmp.
                                        const std::string file = std::filesystem::absolute(call.rest).string();
                                        // A new file only: never one that exists, and never
                                        // through a symbolic link put in its place.
                                        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
                                        if (fd < 0) {
                                          return reply(false, "screenshot: cannot create " + file + ": " +
                                                                  (errno == EEXIST ? std::string("it exists already")
                                                                                   : std::string(std::strerror(errno))));
                                        }
                                        ::close(fd);
                                        // The file name and the reply are captured by value, so
                                        // they stay valid if the snapshot finishes after the verb
                                        // has returned.
                                        window_->saveSnapshot(file, [file, reply](std::optional<WebError> error) {
                                          if (error) reply(false, "could not save a screenshot to " + file + ": " + error->description);
                                          else reply(true, "saved a screenshot of the window to " + file);
                                        });
                                      }));
  builtInVerbs_.push_back(verbs_->addStateReporter("window", [this]() -> Json {
    // Reports JSON null until the first activation has made the window.
    if (!window_) return nullptr;
    GtkWidget* widget = window_->window();
    const Rect content = window_->bounds();
    return Json{{"width", gtk_widget_get_width(widget)},
                {"height", gtk_widget_get_height(widget)},
                {"profile", options_.profile},
                {"statusStrip", options_.topInset},
                {"content", {{"x", content.x}, {"y", content.y}, {"width", content.width}, {"height", content.height}}},
                {"visible", static_cast<bool>(gtk_widget_get_visible(widget))},
                {"active", static_cast<bool>(gtk_window_is_active(GTK_WINDOW(widget)))},
                {"launchViewAlpha", window_->hasLaunchView() ? window_->launchViewAlpha() : 0.0}};
  }));
}

namespace {

// The types must agree with the handler in exportEvents(): the one string is read as "(&s)", and
// the answer is built as "(bs)" by PendingInvocation.
constexpr const char* kEventsIntrospection =
    "<node>"
    "  <interface name='org.quenlow.halvane.Events'>"
    "    <method name='Run'>"
    "      <arg type='s' name='line' direction='in'/>"
    "      <arg type='b' name='ok' direction='out'/>"
    "      <arg type='s' name='output' direction='out'/>"
    "    </method>"
    "  </interface>"
    "</node>";

// Answers a bus call exactly once: with what the verb replies, or with a
// failure if the verb drops its reply.
struct PendingInvocation {
  explicit PendingInvocation(GDBusMethodInvocation* invocation) : invocation(invocation) {}
  ~PendingInvocation() { answer(false, "the command gave no answer"); }
  void answer(bool ok, const std::string& output) {
    if (!invocation) return;
    // return_value takes over the invocation, so the pointer is cleared in the same step; later
    // answers, the destructor's included, then return early.
    g_dbus_method_invocation_return_value(std::exchange(invocation, nullptr),
                                          g_variant_new("(bs)", ok, output.c_str()));
  }
  // Null once the call has been answered.
  GDBusMethodInvocation* invocation;
};

}  // namespace

// Offers the Run method on the bus if the options ask for it and the application is unique with a
// connection. Must follow registration, as there is no connection before it.
void GtkApplicationHost::exportEvents() {
  if (!options_.outsideEvents) return;
  if (g_application_get_flags(G_APPLICATION(application_)) & G_APPLICATION_NON_UNIQUE) return;
  GDBusConnection* connection = g_application_get_dbus_connection(G_APPLICATION(application_));
  if (!connection) return;
  // Parsed once and kept for the life of the program, so the interface description outlasts the
  // registration.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kEventsIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
          GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<GtkApplicationHost*>(data);
        auto pending = std::make_shared<PendingInvocation>(invocation);
        if (g_strcmp0(method, "Run") != 0) {
          pending->answer(false, "unknown method");
          return;
        }
        const gchar* line = nullptr;
        // "&s" borrows the string from parameters, so it is not freed here.
        g_variant_get(parameters, "(&s)", &line);
        // The callback shares ownership of pending, so a verb may answer after this handler has
        // returned. When the last copy goes without an answer, the destructor sends the failure.
        self->verbs_->run(line ? line : "", [pending](bool ok, const std::string& output) { pending->answer(ok, output); });
        // A line of only spaces and tabs, or an empty one, gets this clearer message if it is
        // still unanswered, instead of the destructor's general one.
        if (pending->invocation && std::string(line ? line : "").find_first_not_of(" \t") == std::string::npos) {
          pending->answer(false, "no command given");
        }
      },
      nullptr, nullptr, {}};
  GErrorPtr error;
  eventsRegistration_ = g_dbus_connection_register_object(connection, kEventsObjectPath, info->interfaces[0], &vtable,
                                                          this, nullptr, error.out());
  // An id of 0 means failure; eventsConnection_ then stays null and unexportEvents() has nothing
  // to undo.
  if (!eventsRegistration_) {
    logError("halvane: cannot offer outside events on the session bus: {}", error.message());
    return;
  }
  // The connection belongs to the application, so the host takes its own reference, which
  // unexportEvents() drops.
  eventsConnection_ = G_DBUS_CONNECTION(g_object_ref(connection));
}

void installGioMimeTypeLookup() {
  setPlatformMimeTypeLookup([](const std::string& extension) -> std::optional<std::string> {
    // GIO guesses from a whole file name, so "png" is looked up as "file.png". No content is
    // passed, and the name alone decides.
    const std::string name = "file." + extension;
    gboolean uncertain = FALSE;
    GCharPtr contentType(g_content_type_guess(name.c_str(), nullptr, 0, &uncertain));
    if (!contentType) return std::nullopt;
    GCharPtr mime(g_content_type_get_mime_type(contentType.get()));
    if (!mime) return std::nullopt;
    const std::string result = mime.get();
    // GIO's answer for names it does not know.
    if (uncertain || result == "application/octet-stream") return std::nullopt;
    return result;
  });
}

}  // namespace halvane::gtk
