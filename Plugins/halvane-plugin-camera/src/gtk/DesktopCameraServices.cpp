// The desktop's side of the camera plugin beyond the camera window:
//
// - LibraryChooser: the FileChooser portal (its D-Bus interface) when the
//   session offers it, else GtkFileChooserNative starting in the photo
//   library's folder; both filtered by media type.
// - CameraAccess: the Camera portal's AccessCamera when the session offers
//   it, else whether the camera opens.
// - PrivacySettings: the desktop's settings panel for the topic, launched
//   through GIO.
#include "CameraServices.h"
#include "GstCameraCapture.h"
#include "Platform/Logger.h"
#include "Platform/ServiceRegistry.h"
#include "Platform/gtk/GObjectPtr.h"
#include "Platform/gtk/GtkServices.h"

#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>

#include <cmath>
#include <vector>

namespace halvane::camera {

namespace {

// Whether the session's portal service has this portal interface (its
// "version" property answers). Short time-out: a missing service fails at once.
bool portalOffers(const char* interface) {
  // Asks the portal service for the interface's version property. Any reply means yes, and its
  // value is not looked at; an error, a missing service or two seconds of silence gives null and
  // so no. The caller is blocked meanwhile.
  gtk::GErrorPtr error;
  auto bus = gtk::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return false;
  const gtk::GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Properties",
      "Get", g_variant_new("(ss)", interface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000,
      nullptr, error.out()));
  return reply != nullptr;
}

const char* mimeFilterOf(unsigned mediaType, bool second) {
  if (mediaType == HLVMediaVideo) return second ? nullptr : "video/*";
  if (mediaType == HLVMediaAll) return second ? "video/*" : "image/*";
  return second ? nullptr : "image/*";
}

// Turns a chosen path into the picker's result. An empty path gives the default HLVPickedMedia,
// the same value the choosers hand over when nothing was picked.
HLVPickedMedia pickedFile(const std::string& path) {
  HLVPickedMedia media;
  if (path.empty()) return media;
  gboolean uncertain = FALSE;
  // No file contents are passed, so the guess rests on the name alone and the file is not opened
  // here. Whatever does not map to a video/ type is reported as a picture.
  const std::string type = gtk::takeString(g_content_type_guess(path.c_str(), nullptr, 0, &uncertain));
  gtk::GCharPtr mime(g_content_type_get_mime_type(type.c_str()));
  const std::string mimeType = mime ? mime.get() : "";
  media.outcome = mimeType.rfind("video/", 0) == 0 ? HLVPickedMedia::Outcome::Video : HLVPickedMedia::Outcome::Picture;
  media.file = path;  // a picture is read off the main thread by the plugin
  return media;
}

// One portal request over GDBus: subscribed to the Request's Response before
// the call, as the portal asks. `answer` runs once, on the main thread, with
// the response code (0 done, 1 cancelled, 2 other; 2 also when the call
// itself failed) and the results (may be null).
using PortalAnswer = std::function<void(guint32 code, GVariant* results)>;

// Takes over the floating variants in `leading` and the contents of `options`, so the caller must
// not use them afterwards. The portal replies in two stages: the method call returns a request
// handle, and the user's decision follows in the Response signal. Without a session bus, `answer`
// runs before this function returns.
void callPortal(const char* interface, const char* method, std::vector<GVariant*> leading, GVariantBuilder* options,
                PortalAnswer answer) {
  gtk::GErrorPtr error;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
  if (!bus) {
    logf("Camera: no session bus for the portal: {}", error.message());
    // No message will consume the arguments on this path, so the floating variants are sunk and
    // released and the unfinished options cleared; they would leak otherwise.
    for (GVariant* value : leading) g_variant_unref(g_variant_ref_sink(value));
    g_variant_builder_clear(options);
    return answer(2, nullptr);
  }
  const char* unique = g_dbus_connection_get_unique_name(bus);
  // The Request's path has to be known before the call. The portal derives it from the unique bus
  // name, without the colon and with dots as underscores: ":1.42" becomes "1_42", and the first
  // request is then .../request/1_42/halvane_camera1.
  std::string sender = unique ? unique + 1 : "";
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  // A new number per request keeps the answers of two open requests apart. The counter has no
  // lock, so requests must come from one thread.
  static unsigned counter = 0;
  const std::string token = "halvane_camera" + std::to_string(++counter);
  const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;

  // State of one request, shared by the signal subscription and the call's completion callback.
  // Either may end the request; `answered` turns a second ending into a no-op.
  struct Pending {
    PortalAnswer answer;
    GDBusConnection* bus = nullptr;
    guint subscription = 0;
    bool answered = false;
    ~Pending() {
      if (subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
      if (bus) g_object_unref(bus);
    }
    void finish(guint32 code, GVariant* results) {
      if (answered) return;
      answered = true;
      // Unsubscribing comes before the answer, so no further signal arrives while it runs, and the
      // zeroed id keeps the destructor from unsubscribing again.
      if (subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
      subscription = 0;
      auto done = std::move(answer);
      if (done) done(code, results);
    }
  };
  auto pending = std::make_shared<Pending>();
  pending->answer = std::move(answer);
  pending->bus = bus;  // keeps the shared connection
  pending->subscription = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer data) {
        // A copy of the shared pointer, because finish() drops the subscription that owns the one
        // in `data`; the copy keeps Pending alive until the handler ends.
        auto pending = *static_cast<std::shared_ptr<Pending>*>(data);
        guint32 code = 2;
        GVariant* results = nullptr;
        // This yields a new reference to the results, released after finish(). An answer that
        // wants to keep them must take its own reference.
        g_variant_get(parameters, "(u@a{sv})", &code, &results);
        pending->finish(code, results);
        if (results) g_variant_unref(results);
      },
      new std::shared_ptr<Pending>(pending), [](gpointer data) { delete static_cast<std::shared_ptr<Pending>*>(data); });

  // Must be the token used in the subscribed path, or the Response would be sent to a path nobody
  // listens on.
  g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  // The options are the last argument: OpenFile gets parent window, title and options, while
  // AccessCamera, with nothing leading, gets the options alone. The tuple takes over the floating
  // children.
  leading.push_back(g_variant_builder_end(options));
  GVariant* arguments = g_variant_new_tuple(leading.data(), leading.size());
  auto [callback, data] = gtk::asyncReady([pending](GObject* source, GAsyncResult* result) {
    gtk::GErrorPtr callError;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, callError.out());
    // Success only means that the request was accepted. The subscription stays in place and the
    // answer waits for the Response.
    if (reply) return g_variant_unref(reply);
    logf("Camera: the portal call failed: {}", callError.message());
    pending->finish(2, nullptr);
  });
  g_dbus_connection_call(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", interface, method,
                         arguments, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, callback, data);
}

class DesktopLibraryChooser final : public LibraryChooser {
 public:
  explicit DesktopLibraryChooser(ServiceRegistry& services) : services_(services) {}
  bool available() override { return true; }

  void choose(const HLVPickerRequest& request, HLVPickerDone done) override {
    // Asked anew for each choice, so a portal service that starts or stops while the program runs
    // is noticed.
    if (portalOffers("org.freedesktop.portal.FileChooser")) return chooseWithPortal(request, std::move(done));
    chooseWithGtk(request, std::move(done));
  }

 private:
  void chooseWithPortal(const HLVPickerRequest& request, HLVPickerDone done) {
    GVariantBuilder patterns;
    g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
    for (bool second : {false, true}) {
      // Kind 1 marks a MIME type rather than a file name pattern. For HLVMediaAll both types go
      // into one filter, so pictures and videos are listed together.
      if (const char* mime = mimeFilterOf(request.mediaType, second)) g_variant_builder_add(&patterns, "(us)", 1u, mime);
    }
    const char* name = request.mediaType == HLVMediaVideo ? "Videos"
                       : request.mediaType == HLVMediaAll ? "Pictures and videos"
                                                          : "Pictures";
    GVariantBuilder filters;
    g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
    g_variant_builder_add(&filters, "(s@a(us))", name, g_variant_builder_end(&patterns));
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "filters", g_variant_builder_end(&filters));
    if (request.startFolder) {
      // Sent as bytes, since a folder name need not be UTF-8 while a D-Bus string must be.
      g_variant_builder_add(&options, "{sv}", "current_folder", g_variant_new_bytestring(request.startFolder->c_str()));
    }
    callPortal("org.freedesktop.portal.FileChooser", "OpenFile", {g_variant_new_string(""), g_variant_new_string(name)},
               &options, [done = std::move(done)](guint32 code, GVariant* results) {
                 std::string file;
                 const gchar** uris = nullptr;
                 // The "^a&s" format allocates only the array and borrows its strings from
                 // `results`, so freeing the array is enough. Only the first URI is used.
                 if (code == 0 && results && g_variant_lookup(results, "uris", "^a&s", &uris) && uris && uris[0]) {
                   file = gtk::takeString(g_filename_from_uri(uris[0], nullptr, nullptr));
                 }
                 g_free(uris);
                 if (code == 2) logLine("Camera: the file chooser failed");
                 // A cancel (1) and a failure (2) both leave `file` empty and give the default
                 // result; they differ only in the log line.
                 done(file.empty() ? HLVPickedMedia{} : pickedFile(file));
               });
  }

  void chooseWithGtk(const HLVPickerRequest& request, HLVPickerDone done) {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        "Choose a picture", gtk::hostGtkWindow(services_), GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    auto filter = gtk::adopt(gtk_file_filter_new());
    for (bool second : {false, true}) {
      if (const char* mime = mimeFilterOf(request.mediaType, second)) gtk_file_filter_add_mime_type(filter.get(), mime);
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter.get());
    if (request.startFolder) {
      auto folder = gtk::adopt(g_file_new_for_path(request.startFolder->c_str()));
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.get(), nullptr);
    }
    // The callback belongs to the dialog and is deleted with it. The dialog itself is kept alive
    // by the reference from its creation, which the response handler releases.
    auto* held = new HLVPickerDone(std::move(done));
    g_object_set_data_full(G_OBJECT(chooser), "halvane-done", held,
                           [](gpointer data) { delete static_cast<HLVPickerDone*>(data); });
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer) {
                       auto* pending = static_cast<HLVPickerDone*>(g_object_get_data(G_OBJECT(dialog), "halvane-done"));
                       std::string path;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         if (auto file = gtk::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)))) {
                           path = gtk::takeString(g_file_get_path(file.get()));
                         }
                       }
                       // Moved out first, because dropping the dialog below deletes the stored
                       // callback. The dialog is gone before the callback runs, so that one may
                       // open another.
                       HLVPickerDone finish = std::move(*pending);
                       gtk_native_dialog_destroy(dialog);
                       g_object_unref(dialog);
                       if (finish) finish(path.empty() ? HLVPickedMedia{} : pickedFile(path));
                     }),
                     nullptr);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  ServiceRegistry& services_;
};

class DesktopCameraAccess final : public CameraAccess {
 public:
  explicit DesktopCameraAccess(ServiceRegistry& services) : services_(services) {}

  // Without the portal the answer comes before this returns; with it, usually later from the
  // Response. Both paths set granted_ before calling `done`, so granted() already agrees inside
  // the callback.
  void request(std::function<void(bool)> done) override {
    if (!portalOffers("org.freedesktop.portal.Camera")) {
      // The cast gives null for a capture service of another type, which then counts as no access.
      auto capture = std::dynamic_pointer_cast<GstCameraCapture>(services_.get<CameraCapture>());
      granted_ = capture && capture->opens();
      if (!granted_) logLine("Camera: the camera cannot be opened");
      return done(granted_);
    }
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    callPortal("org.freedesktop.portal.Camera", "AccessCamera", {}, &options,
               [this, done = std::move(done)](guint32 code, GVariant*) {
                 granted_ = code == 0;
                 if (!granted_) logf("Camera: the desktop refused the camera (response {})", code);
                 done(granted_);
               });
  }
  bool granted() const override { return granted_; }

 private:
  ServiceRegistry& services_;
  // The outcome of the latest request, false until one succeeds.
  bool granted_ = false;
};

class DesktopPrivacySettings final : public PrivacySettings {
 public:
  // Tries the panels in order until one starts. If only the privacy panel is installed, the first
  // lookup gives null and is skipped, and the second is launched. The null entry ends each list.
  bool open(Topic topic) override {
    // GNOME's panels; a desktop without them has nothing to open.
    const char* const camera[] = {"gnome-camera-panel.desktop", "gnome-privacy-panel.desktop", nullptr};
    const char* const photos[] = {"gnome-applications-panel.desktop", "gnome-privacy-panel.desktop", nullptr};
    for (const char* const* id = topic == Topic::Camera ? camera : photos; *id; ++id) {
      auto info = gtk::adopt(g_desktop_app_info_new(*id));
      if (!info) continue;
      gtk::GErrorPtr error;
      const bool launched = g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, error.out());
      if (launched) return true;
      logf("Camera: {} did not start: {}", *id, error.message());
    }
    return false;
  }
};

}  // namespace

// The chooser keeps the registry to find the host window and the access check to find the capture
// service; the settings work through GIO alone.
HLV_PROVIDE_BACKEND_SERVICES(DesktopCameraServices, [](ServiceRegistry& services) {
  services.provideFactory<LibraryChooser>(
      [](ServiceRegistry& registry) { return std::make_shared<DesktopLibraryChooser>(registry); });
  services.provideFactory<CameraAccess>(
      [](ServiceRegistry& registry) { return std::make_shared<DesktopCameraAccess>(registry); });
  services.provideFactory<PrivacySettings>([](ServiceRegistry&) { return std::make_shared<DesktopPrivacySettings>(); });
});

}  // namespace halvane::camera
