#include "APPEmailComposer.h"

#include "HLVCommandDelegate.h"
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
  if (text.find(':') == std::string::npos) text += ':';
  return percentEncode(text + "?" + kEmailProbeAddress, HLVURLComponent::Fragment);
}

void APPEmailComposerImpl::canSendMail(const Json& scheme, std::function<void(bool, bool)> done) const {
  const bool schemeHandled = opener_ && opener_->canOpenURL(probeURL(scheme));
  const bool mailtoHandled = opener_ && opener_->canOpenURL(probeURL(Json("mailto")));
  if (!portal_) return done(mailtoHandled, schemeHandled);
  portal_->probe([done, mailtoHandled, schemeHandled](bool present) { done(present || mailtoHandled, schemeHandled); });
}

void APPEmailComposerImpl::composeInMailClient(const MailDraft& draft, Done done) const {
  if (!portal_) return composeByMailtoURL(opener_, draft, std::move(done));
  // The portal answers later: the callbacks hold what they use.
  portal_->probe([portal = portal_, opener = opener_, draft, done = std::move(done)](bool present) mutable {
    if (!present) return composeByMailtoURL(opener, draft, std::move(done));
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
  if (!opener_ || !opener_->canOpenURL(url) || !opener_->openURL(url)) return done(false, kEmailNoAppForScheme);
  done(true, "");
}

// --- APPEmailComposer ----------------------------------------------------------

void APPEmailComposer::setHostEnvironment(const HLVHostEnvironment& environment) {
  impl_ = std::make_shared<APPEmailComposerImpl>(environment.service<EmailPortal>(),
                                                 environment.service<SystemURLOpener>());
  resolver_ = std::make_shared<AttachmentResolver>(environment.bundle, environment.sandbox.home(),
                                                   environment.sandbox.tmp() / "mail-attachments");
  main_ = &environment.mainDispatcher;
}

void APPEmailComposer::answer(const std::optional<std::string>& callbackId, bool ok, const std::string& error) {
  auto delegate = commandDelegate();
  if (!delegate) return;
  delegate->sendPluginResult(ok ? HLVPluginResult::resultWithStatus(HLVCommandStatus_OK)
                                : HLVPluginResult::resultWithStatusMessageAsString(HLVCommandStatus_ERROR, error),
                             callbackId);
}

void APPEmailComposer::isAvailable(const HLVInvokedUrlCommand& command) {
  auto delegate = commandDelegate();
  if (!delegate || !impl_) return;
  impl_->canSendMail(command.argumentAtIndex(0), [weak = weak_from_this(), id = command.callbackId()](
                                                     bool canSendMail, bool schemeHandled) {
    auto self = weak.lock();
    auto delegate = self ? self->commandDelegate() : nullptr;
    if (!delegate) return;
    delegate->sendPluginResult(
        HLVPluginResult::resultWithStatusMessageAsMultipart(HLVCommandStatus_OK, Json::array({canSendMail, schemeHandled})),
        id);
  });
}

void APPEmailComposer::open(const HLVInvokedUrlCommand& command) {
  auto delegate = commandDelegate();
  if (!delegate || !impl_) return;
  const Json properties = command.argumentAtIndex(0);
  const auto id = command.callbackId();
  if (!properties.is_object()) return answer(id, false, kEmailDraftNotARecord);
  MailDraft draft = MailDraft::fromJson(properties);
  auto self = std::static_pointer_cast<APPEmailComposer>(shared_from_this());
  auto done = [weak = std::weak_ptr<APPEmailComposer>(self), id](bool ok, std::string error) {
    if (auto plugin = weak.lock()) plugin->answer(id, ok, error);
  };
  if (!draft.forMailClient()) return impl_->openInOtherApp(draft, done);
  // Reading and decoding attachments is file work: off the main thread.
  delegate->runInBackground([self, draft = std::move(draft), done]() mutable {
    self->resolver_->resolveAll(draft);
    self->main_->post([self, draft = std::move(draft), done]() { self->impl_->composeInMailClient(draft, done); });
  });
}

}  // namespace halvane
