#pragma once
// "EmailComposer": whether mail can be sent, and opening a pre-filled draft.
//
// "isAvailable" [scheme or app id or null]: OK with the multipart
//   [the desktop's mail client can take a draft (the Email portal, or a
//    mailto: handler), a handler is registered for the given scheme
//    ("mailto" for null)].
// "open" [draft]: "app" starting with "mailto" (the default) goes to the
//   desktop's mail client: the Email portal when present, else a mailto: URL
//   with "attachment=file://…" keys. Any other "app" is the URL scheme of
//   another mail application, opened with "<app>://?to=…&subject=…" (no
//   attachments). OK once the draft is handed over; ERROR with a text when
//   nothing can take it or the draft is not an object.
//
// APPEmailComposerImpl does the checking, builds the URLs and hands over;
// attachments are resolved on the background pool (AttachmentResolver).
#include "EmailPortal.h"
#include "HLVHostEnvironment.h"
#include "HLVCall.h"
#include "HLVPlugin.h"
#include "MailAttachments.h"
#include "Platform/SystemURLOpener.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace halvane {

inline constexpr const char* kEmailDraftNotARecord = "The e-mail draft must be an object";
inline constexpr const char* kEmailNoMailClient = "No mail application is set up to take the draft";
inline constexpr const char* kEmailNoAppForScheme = "No application can open the mail URL";
inline constexpr const char* kEmailProbeAddress = "probe@example.com";

class APPEmailComposerImpl {
 public:
  using Done = std::function<void(bool ok, std::string error)>;

  APPEmailComposerImpl(std::shared_ptr<EmailPortal> portal, std::shared_ptr<SystemURLOpener> opener)
      : portal_(std::move(portal)), opener_(std::move(opener)) {}

  // The URL "isAvailable" asks the desktop about: the scheme (":" added when
  // it has none; "mailto:" for anything but a non-empty text), "?" and the
  // probe address.
  static std::string probeURL(const Json& scheme);

  // Main thread. done(mail client can take a draft, the probe's scheme has a handler).
  void canSendMail(const Json& scheme, std::function<void(bool, bool)> done) const;

  // Main thread. The draft (attachments resolved) to the desktop's mail client.
  void composeInMailClient(const MailDraft& draft, Done done) const;
  // Main thread. The draft as a URL to another mail application.
  void openInOtherApp(const MailDraft& draft, Done done) const;

 private:
  static void composeByMailtoURL(const std::shared_ptr<SystemURLOpener>& opener, const MailDraft& draft, Done done);

  std::shared_ptr<EmailPortal> portal_;
  std::shared_ptr<SystemURLOpener> opener_;
};

class APPEmailComposer : public HLVPlugin, public HLVHostEnvironmentUser {
 public:
  void setHostEnvironment(const HLVHostEnvironment& environment) override;
  void isAvailable(HLVCall call);
  void open(HLVCall call);

  const std::shared_ptr<APPEmailComposerImpl>& impl() const { return impl_; }

 private:

  std::shared_ptr<APPEmailComposerImpl> impl_;
  std::shared_ptr<const AttachmentResolver> resolver_;
  MainDispatcher* main_ = nullptr;
};

}  // namespace halvane
