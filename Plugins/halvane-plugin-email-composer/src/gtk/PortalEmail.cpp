// The Email portal through libportal: ComposeEmail with the addresses,
// subject, plain-text body and the attachments, which libportal opens and
// passes as file descriptors. Whether the portal is there is asked of the
// portal object itself (its Email "version" property), with a time-out.
#include "EmailPortal.h"
#include "Platform/Logger.h"
#include "Platform/ServiceRegistry.h"
#include "Platform/gtk/GObjectPtr.h"
#include "Platform/gtk/GtkServices.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libportal-gtk4/portal-gtk4.h>
#include <libportal/portal.h>

#include <vector>

namespace halvane::gtk {
namespace {

// A NULL-terminated array of C strings over texts that outlive it.
class CStrings {
 public:
  explicit CStrings(const std::vector<std::string>& texts) {
    for (const auto& text : texts) pointers_.push_back(text.c_str());
    pointers_.push_back(nullptr);
  }
  const char* const* get() const { return pointers_.size() > 1 ? pointers_.data() : nullptr; }

 private:
  std::vector<const char*> pointers_;
};

class PortalEmail final : public EmailPortal {
 public:
  explicit PortalEmail(ServiceRegistry& services) : services_(services) {}

  void probe(std::function<void(bool)> done) override { probePortal("org.freedesktop.portal.Email", std::move(done)); }

  void compose(const MailDraft& draft, std::function<void(bool, std::string)> done) override {
    if (!portal_) portal_ = adopt(xdp_portal_new());
    std::vector<std::string> files;
    for (const auto& attachment : draft.attachments) files.push_back(attachment.file.string());
    const std::string body = plainBody(draft);
    if (draft.isHtml) logLine("EmailComposer: the mail portal takes plain text; the HTML body goes as its text");
    XdpParent* parent = nullptr;
    if (GtkWindow* window = hostGtkWindow(services_)) parent = xdp_parent_new_gtk(window);
    auto [callback, data] = asyncReady([done](GObject* source, GAsyncResult* result) {
      GErrorPtr error;
      if (xdp_portal_compose_email_finish(XDP_PORTAL(source), result, error.out())) return done(true, "");
      // The user closing the composer without sending is a handed-over draft.
      if (error.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED)) return done(true, "");
      done(false, error.message("the portal failed"));
    });
    xdp_portal_compose_email(portal_.get(), parent, CStrings(draft.to).get(), CStrings(draft.cc).get(),
                             CStrings(draft.bcc).get(), draft.subject.empty() ? nullptr : draft.subject.c_str(),
                             body.empty() ? nullptr : body.c_str(), CStrings(files).get(), XDP_EMAIL_FLAG_NONE, nullptr,
                             callback, data);
    if (parent) xdp_parent_free(parent);
  }

 private:
  ServiceRegistry& services_;
  GObjectPtr<XdpPortal> portal_;
};

}  // namespace

HLV_PROVIDE_BACKEND_SERVICES(PortalEmail, [](ServiceRegistry& services) {
  services.provideFactory<EmailPortal>([](ServiceRegistry& registry) { return std::make_shared<PortalEmail>(registry); });
});

}  // namespace halvane::gtk
