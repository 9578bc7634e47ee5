/*
 * Finds out whether a mail draft can be delivered and delivers it. The plugin class reads the
 * call, has attachments resolved in the background and returns to the main thread, where
 * APPEmailComposerImpl picks the way out: the portal, a mailto: URL or another application's URL.
 * Results travel back through a done callback holding the shared call, since the portal answers
 * later. setHostEnvironment has to run first; without it both commands return without an answer.
 */
#include "APPEmailComposer.h"

#include "HLVCommandDelegate.h"
#include "HLVAppFileSystems.h"
#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"
#include "HLVURL.h"
#include "Platform/Logger.h"
#include "Platform/Text.h"

#include <system_error>

namespace halvane {

HLV_REGISTER_PLUGIN(APPEmailComposer, {{"isAvailable", &APPEmailComposer::isAvailable},
                                       {"open", &APPEmailComposer::open}});

namespace fs = std::filesystem;

namespace {

// Schemes another "mail app" may not name: they would open local files or
// run script rather than reach an application.
bool refusedScheme(const std::string& app) {
  const std::string scheme = asciiLowercase(app.substr(0, app.find(':')));
  return scheme == "file" || scheme == "data" || scheme == "javascript" || scheme == "about" || scheme.empty();
}

// Removes each copy's parent folder, not just the file. This relies on every temporary attachment
// having a folder of its own: marking a file in a shared folder as temporary would delete its
// neighbours. Errors are ignored.
void removeTemporaryCopies(const MailDraft& draft) {
  std::error_code ec;
  for (const auto& attachment : draft.attachments) {
    if (attachment.temporary) fs::remove_all(attachment.file.parent_path(), ec);
  }
}

}  // namespace

// --- APPEmailComposerImpl ------------------------------------------------------

std::string APPEmailComposerImpl::probeURL(const Json& scheme) {
  std::string text = scheme.is_string() && !scheme.get<std::string>().empty() ? scheme.get<std::string>() : "mailto:";
  // A bare "gmail" becomes "gmail:", so the text before encoding is "gmail:?" and the probe
  // address.
  if (text.find(':') == std::string::npos) text += ':';
  return percentEncode(text + "?" + kEmailProbeAddress, HLVURLComponent::Fragment);
}

void APPEmailComposerImpl::canSendMail(const Json& scheme, std::function<void(bool, bool)> done) const {
  const bool schemeHandled = opener_ && opener_->canOpenURL(probeURL(scheme));
  const bool mailtoHandled = opener_ && opener_->canOpenURL(probeURL(Json("mailto")));
  // Without a portal the answer comes before this method returns; otherwise it comes from the
  // probe's callback.
  if (!portal_) return done(mailtoHandled, schemeHandled);
  portal_->probe([done, mailtoHandled, schemeHandled](bool present) { done(present || mailtoHandled, schemeHandled); });
}

void APPEmailComposerImpl::composeInMailClient(const MailDraft& draft, Done done) const {
  if (!portal_) return composeByMailtoURL(opener_, draft, std::move(done));
  // The portal answers later: the callbacks hold what they use.
  portal_->probe([portal = portal_, opener = opener_, draft, done = std::move(done)](bool present) mutable {
    // The portal's absence is known only here, so the mailto: fallback sits inside the callback.
    // The return matters: done has been moved away.
    if (!present) return composeByMailtoURL(opener, draft, std::move(done));
    // The callback keeps its own copy of the draft, as it still needs the attachment list for the
    // clean-up.
    portal->compose(draft, [draft, done = std::move(done)](bool handedOver, std::string error) {
      // The portal holds open files by now; the temporary copies can go.
      removeTemporaryCopies(draft);
      if (handedOver) return done(true, "");
      done(false, "The mail application did not take the draft: " + error);
    });
  });
}

void APPEmailComposerImpl::composeByMailtoURL(const std::shared_ptr<SystemURLOpener>& opener, const MailDraft& draft,
                                              Done done) {
  const std::string url = mailtoURL(draft);
  if (!opener || !opener->canOpenURL(url)) return done(false, kEmailNoMailClient);
  // The mail client reads the attachments after this returns: temporary
  // copies stay in the app's tmp folder.
  if (!opener->openURL(url)) return done(false, kEmailNoMailClient);
  done(true, "");
}

void APPEmailComposerImpl::openInOtherApp(const MailDraft& draft, Done done) const {
  if (refusedScheme(draft.app)) {
    logf("EmailComposer: '{}' does not name a mail application; nothing opened", draft.app);
    return done(false, kEmailNoAppForScheme);
  }
  const std::string url = otherAppURL(draft);
  // The checks run left to right, so openURL is reached only with an opener that reports a
  // handler.
  if (!opener_ || !opener_->canOpenURL(url) || !opener_->openURL(url)) return done(false, kEmailNoAppForScheme);
  done(true, "");
}

// --- APPEmailComposer ----------------------------------------------------------

void APPEmailComposer::setHostEnvironment(const HLVHostEnvironment& environment) {
  impl_ = std::make_shared<APPEmailComposerImpl>(environment.service<EmailPortal>(),
                                                 environment.service<SystemURLOpener>());
  resolver_ = std::make_shared<AttachmentResolver>(environment.bundle, environment.sandbox.home(),
                                                   environment.sandbox.tmp() / "mail-attachments");
  // A plain pointer: the dispatcher must outlive this plugin and its background work.
  main_ = &environment.mainDispatcher;
}

void APPEmailComposer::isAvailable(HLVCall call) {
  if (!call.canAnswer() || !impl_) return;
  // Copied out first, because the call is moved into the callback below.
  const Json scheme = call.argument(0);
  impl_->canSendMail(scheme, [shared = std::move(call).share()](bool canSendMail, bool schemeHandled) {
    shared->answer(
        HLVPluginResult::resultWithStatusMessageAsMultipart(HLVCommandStatus_OK, Json::array({canSendMail, schemeHandled})));
  });
}

void APPEmailComposer::open(HLVCall call) {
  auto delegate = commandDelegate();
  if (!delegate || !impl_) return;
  const Json properties = call.argument(0);
  if (!properties.is_object()) return call.error(kEmailDraftNotARecord);
  MailDraft draft = MailDraft::fromJson(properties);
  // Keeps the plugin, and with it resolver_ and impl_, alive until the background work and the
  // posted step have run.
  auto self = std::static_pointer_cast<APPEmailComposer>(shared_from_this());
  auto done = [shared = std::move(call).share()](bool ok, std::string error) {
    if (ok) return shared->ok();
    shared->error(error);
  };
  // No attachments go this way, so the background step is skipped.
  if (!draft.forMailClient()) return impl_->openInOtherApp(draft, done);
  // Reading and decoding attachments is file work: off the main thread.
  delegate->runInBackground([self, files = appFileSystems(delegate.get()), draft = std::move(draft), done]() mutable {
    // files was obtained before the work was queued and is owned by this closure, so the raw
    // pointer holds during the call.
    self->resolver_->resolveAll(draft, files.get());
    // Back to the main thread, where the portal must be used. The draft is moved along with its
    // resolved attachments.
    self->main_->post([self, draft = std::move(draft), done]() { self->impl_->composeInMailClient(draft, done); });
  });
}

}  // namespace halvane
