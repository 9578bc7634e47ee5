// The file chooser: the FileChooser portal through libportal when the
// session has one, else GtkFileChooserNative; both modal on the host window.
// Imports are g_file_copy_async (GIO streams the copy on its worker threads)
// without overwriting, trying the next free name when the target exists.
#include "DocumentPicker.h"
#include "Platform/Logger.h"
#include "Platform/ServiceRegistry.h"
#include "Platform/gtk/GObjectPtr.h"
#include "Platform/gtk/GtkServices.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libportal-gtk4/portal-gtk4.h>
#include <libportal/portal.h>

#include <memory>

// GtkFileChooserNative and the GtkFileChooser calls are deprecated in newer GTK 4 releases; this
// silences the warnings down to the matching END macro.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace halvane::gtk {
namespace {

// Ends the chain of retries: attempts run from 0 to 999, so the last name tried for "report.pdf"
// is "report-999.pdf".
constexpr unsigned kMaxInboxAttempts = 1000;

// The portal's filter list a(sa(us)): one filter of every MIME type.
GVariant* portalFilters(const DocumentFilter& filter) {
  GVariantBuilder patterns;
  g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
  // In the portal's filter format the number tells how to read the string: 0 is a glob pattern, 1
  // a MIME type.
  for (const auto& type : filter.mimeTypes) g_variant_builder_add(&patterns, "(us)", 1u, type.c_str());
  GVariantBuilder filters;
  g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
  // Adding the inner builder through the "a(us)" part of the format also ends it, so patterns
  // needs no end or clear of its own.
  g_variant_builder_add(&filters, "(sa(us))", "Documents", &patterns);
  return g_variant_builder_end(&filters);
}

class GtkDocumentPicker final : public DocumentPicker {
 public:
  explicit GtkDocumentPicker(ServiceRegistry& services) : services_(services) {}

  // True even without a portal, since pick falls back to GTK's own chooser.
  bool available() const override { return true; }

  // The choice between portal and native chooser is made anew for each pick. The filter is
  // captured by value because the probe answers through a callback, when the caller's reference
  // may be gone.
  void pick(const DocumentFilter& filter, Picked done) override {
    // Is the portal there? Ask its FileChooser version, with a time-out.
    probePortal("org.freedesktop.portal.FileChooser", [this, filter, done](bool offered) mutable {
      if (offered) return pickPortal(filter, std::move(done));
      pickNative(filter, std::move(done));
    });
  }

  void import(const std::filesystem::path& file, const std::filesystem::path& inbox, Picked done) override {
    GObjectPtr<GFile> folder = adopt(g_file_new_for_path(inbox.c_str()));
    GErrorPtr error;
    // From the second import on the inbox is already there, so EXISTS counts as success; another
    // error ends the import before a copy is tried.
    if (!g_file_make_directory_with_parents(folder.get(), nullptr, error.out()) &&
        !error.matches(G_IO_ERROR, G_IO_ERROR_EXISTS)) {
      return done(std::nullopt, error.message("cannot create the inbox"));
    }
    copyAttempt(std::make_shared<std::filesystem::path>(file), inbox, 0, std::move(done));
  }

 private:
  // Tries one name and, if it is taken, starts again with the next from the completion callback.
  // With "report.pdf" and "report-1.pdf" present, attempts 0 and 1 end in EXISTS and attempt 2
  // writes "report-2.pdf". There is no separate test for a free name: the copy itself finds out,
  // which leaves no gap between test and write. Being static, the chain carries its state in the
  // captures and does not need the picker.
  static void copyAttempt(std::shared_ptr<std::filesystem::path> file, std::filesystem::path inbox, unsigned attempt,
                          Picked done) {
    if (attempt >= kMaxInboxAttempts) return done(std::nullopt, "no free name in the inbox");
    const std::filesystem::path target = inbox / inboxName(file->filename().string(), attempt);
    GObjectPtr<GFile> source = adopt(g_file_new_for_path(file->c_str()));
    GObjectPtr<GFile> destination = adopt(g_file_new_for_path(target.c_str()));
    auto [callback, data] = asyncReady([file, inbox, attempt, target, done](GObject* object, GAsyncResult* result) mutable {
      GErrorPtr error;
      if (g_file_copy_finish(G_FILE(object), result, error.out())) return done(target, "");
      // EXISTS alone leads to a retry; for other errors, such as a full disk, a new name would not
      // help.
      if (error.matches(G_IO_ERROR, G_IO_ERROR_EXISTS)) return copyAttempt(file, inbox, attempt + 1, std::move(done));
      done(std::nullopt, error.message("copy failed"));
    });
    // G_FILE_COPY_NONE: an existing target is an error, never replaced.
    g_file_copy_async(source.get(), destination.get(), G_FILE_COPY_NONE, G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr,
                      callback, data);
  }

  void pickPortal(const DocumentFilter& filter, Picked done) {
    // Created on the first portal pick and kept in portal_ for later ones.
    if (!portal_) portal_ = adopt(xdp_portal_new());
    XdpParent* parent = nullptr;
    // Without a host window parent stays null and the chooser opens unparented.
    if (GtkWindow* window = hostGtkWindow(services_)) parent = xdp_parent_new_gtk(window);
    auto [callback, data] = asyncReady([done](GObject* source, GAsyncResult* result) {
      GErrorPtr error;
      GVariantPtr results(xdp_portal_open_file_finish(XDP_PORTAL(source), result, error.out()));
      if (!results) {
        // libportal reports a cancelled dialog as an error; it becomes an empty error text here,
        // which is how Picked tells a cancel from a failure.
        if (error.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED)) return done(std::nullopt, "");
        return done(std::nullopt, error.message("the file chooser failed"));
      }
      const char** uris = nullptr;
      // "^a&s" allocates the array but borrows the strings from results. So g_free releases just
      // the array, and results must live until the URI has been read.
      if (!g_variant_lookup(results.get(), "uris", "^a&s", &uris) || !uris || !uris[0]) {
        g_free(uris);
        return done(std::nullopt, "");
      }
      GObjectPtr<GFile> file = adopt(g_file_new_for_uri(uris[0]));
      g_free(uris);
      const std::string path = takeString(g_file_get_path(file.get()));
      // A URI such as one on a remote share may have no local path, and import needs one.
      if (path.empty()) return done(std::nullopt, "the picked file is not a local file");
      done(std::filesystem::path(path), "");
    });
    xdp_portal_open_file(portal_.get(), parent, "Open", filter.allFiles ? nullptr : portalFilters(filter), nullptr,
                         nullptr, XDP_OPEN_FILE_FLAG_NONE, nullptr, callback, data);
    if (parent) xdp_parent_free(parent);
  }

  void pickNative(const DocumentFilter& filter, Picked done) {
    // A native dialog is not a widget and its window does not own it; the reference from this call
    // is held until the response handler drops it.
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new("Open", hostGtkWindow(services_),
                                                                GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    if (!filter.allFiles) {
      GtkFileFilter* gtkFilter = gtk_file_filter_new();
      gtk_file_filter_set_name(gtkFilter, "Documents");
      for (const auto& type : filter.mimeTypes) gtk_file_filter_add_mime_type(gtkFilter, type.c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), gtkFilter);
      // The chooser has taken its own reference to the filter.
      g_object_unref(gtkFilter);
    }
    // A signal handler gets a single pointer, so the callback moves to the heap. The handler takes
    // it back into a unique_ptr, which frees it after one response.
    auto* held = new Picked(std::move(done));
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
                       std::unique_ptr<Picked> done(static_cast<Picked*>(data));
                       std::optional<std::filesystem::path> picked;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         GObjectPtr<GFile> file = adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
                         const std::string path = file ? takeString(g_file_get_path(file.get())) : std::string();
                         if (!path.empty()) picked = path;
                       }
                       // The path has been read by now, so the dialog can go before the callback
                       // runs.
                       gtk_native_dialog_destroy(dialog);
                       g_object_unref(dialog);
                       (*done)(picked, "");
                     }),
                     held);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  ServiceRegistry& services_;
  GObjectPtr<XdpPortal> portal_;
};

}  // namespace

// Registered under the DocumentPicker interface, so the plugin gets this picker without knowing
// about GTK.
HLV_PROVIDE_BACKEND_SERVICES(GtkDocumentPicker, [](ServiceRegistry& services) {
  services.provideFactory<DocumentPicker>([](ServiceRegistry& registry) {
    return std::make_shared<GtkDocumentPicker>(registry);
  });
});

}  // namespace halvane::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
