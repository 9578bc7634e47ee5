// Documents to desktop applications through GIO: the default application of
// the type (mimeapps.list and the .desktop files of the XDG data folders)
// launched with the file, never through a shell. "Open with": the OpenURI
// portal's OpenFile with "ask" when the session has the portal, else
// GtkAppChooserDialog, modal on the host window.
#include "DocumentOpener.h"
#include "Platform/Logger.h"
#include "Platform/ServiceRegistry.h"
#include "Platform/gtk/GObjectPtr.h"
#include "Platform/gtk/GtkServices.h"

#include <gdk/gdk.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libportal-gtk4/portal-gtk4.h>
#include <libportal/portal.h>

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace halvane::gtk {
namespace {

bool launch(GAppInfo* application, GFile* file) {
  GList files{};
  files.data = file;
  GdkDisplay* display = gdk_display_get_default();
  GObjectPtr<GdkAppLaunchContext> context;
  if (display) context = adopt(gdk_display_get_app_launch_context(display));
  GErrorPtr error;
  const bool launched =
      g_app_info_launch(application, &files, context ? G_APP_LAUNCH_CONTEXT(context.get()) : nullptr, error.out());
  if (!launched) {
    logf("FileOpener2: could not launch {}: {}", g_app_info_get_id(application) ? g_app_info_get_id(application) : "?",
         error.message("unknown error"));
  }
  return launched;
}

class GioDocumentOpener final : public DocumentOpener {
 public:
  explicit GioDocumentOpener(ServiceRegistry& services) : services_(services) {}

  std::string contentType(const std::filesystem::path& file) const override {
    GObjectPtr<GFile> gfile = adopt(g_file_new_for_path(file.c_str()));
    GErrorPtr error;
    GObjectPtr<GFileInfo> info = adopt(g_file_query_info(gfile.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                         G_FILE_QUERY_INFO_NONE, nullptr, error.out()));
    const char* type = info ? g_file_info_get_content_type(info.get()) : nullptr;
    if (!type) return {};
    GCharPtr mime(g_content_type_get_mime_type(type));
    return mime ? std::string(mime.get()) : std::string(type);
  }

  void openWithDefault(const std::filesystem::path& file, const std::string& mimeType,
                       std::function<void(bool)> done) override {
    GCharPtr contentType(g_content_type_from_mime_type(mimeType.c_str()));
    GObjectPtr<GAppInfo> application =
        adopt(g_app_info_get_default_for_type(contentType ? contentType.get() : mimeType.c_str(), FALSE));
    if (!application) {
      logf("FileOpener2: no application opens {}", mimeType);
      return done(false);
    }
    GObjectPtr<GFile> gfile = adopt(g_file_new_for_path(file.c_str()));
    done(launch(application.get(), gfile.get()));
  }

  void openWithChooser(const std::filesystem::path& file, const std::string& mimeType,
                       std::function<void(bool)> done) override {
    (void)mimeType;
    probePortal("org.freedesktop.portal.OpenURI", [this, file, done](bool offered) mutable {
      if (offered) return choosePortal(file, std::move(done));
      chooseNative(file, std::move(done));
    });
  }

 private:
  // The portal's OpenFile with "ask": its chooser lists the applications.
  void choosePortal(const std::filesystem::path& file, std::function<void(bool)> done) {
    if (!portal_) portal_ = adopt(xdp_portal_new());
    XdpParent* parent = nullptr;
    if (GtkWindow* window = hostGtkWindow(services_)) parent = xdp_parent_new_gtk(window);
    GObjectPtr<GFile> gfile = adopt(g_file_new_for_path(file.c_str()));
    const std::string uri = takeString(g_file_get_uri(gfile.get()));
    auto [callback, data] = asyncReady([done](GObject* source, GAsyncResult* result) {
      GErrorPtr error;
      if (xdp_portal_open_uri_finish(XDP_PORTAL(source), result, error.out())) return done(true);
      // The user closing the chooser: it was shown.
      if (error.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED)) return done(true);
      logf("FileOpener2: the open-with chooser failed: {}", error.message("unknown error"));
      done(false);
    });
    xdp_portal_open_uri(portal_.get(), parent, uri.c_str(), XDP_OPEN_URI_FLAG_ASK, nullptr, callback, data);
    if (parent) xdp_parent_free(parent);
  }

  // GTK's application chooser; the chosen application opens the file.
  void chooseNative(const std::filesystem::path& file, std::function<void(bool)> done) {
    GObjectPtr<GFile> gfile = adopt(g_file_new_for_path(file.c_str()));
    GtkWidget* dialog = gtk_app_chooser_dialog_new(hostGtkWindow(services_), GTK_DIALOG_MODAL, gfile.get());
    g_object_set_data_full(G_OBJECT(dialog), "halvane-file", g_object_ref(gfile.get()), g_object_unref);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, int response, gpointer) {
                       if (response == GTK_RESPONSE_OK) {
                         GObjectPtr<GAppInfo> application = adopt(gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(self)));
                         auto* chosen = static_cast<GFile*>(g_object_get_data(G_OBJECT(self), "halvane-file"));
                         if (application && chosen) launch(application.get(), chosen);
                       }
                       gtk_window_destroy(GTK_WINDOW(self));
                     }),
                     nullptr);
    gtk_window_present(GTK_WINDOW(dialog));
    done(true);
  }

  ServiceRegistry& services_;
  GObjectPtr<XdpPortal> portal_;
};

}  // namespace

HLV_PROVIDE_BACKEND_SERVICES(GioDocumentOpener, [](ServiceRegistry& services) {
  services.provideFactory<DocumentOpener>([](ServiceRegistry& registry) {
    return std::make_shared<GioDocumentOpener>(registry);
  });
});

}  // namespace halvane::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
