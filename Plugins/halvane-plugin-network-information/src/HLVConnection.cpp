/*
 * Follows the network source and sends the page its connection type when that changes. Source
 * callbacks, resume and the "network" verb all lead to updateConnectionType(), which compares the
 * type with connectionType_ and sends an event only when they differ. setHostEnvironment() has to
 * come before pluginInitialize(), because it stores the source that the latter starts watching.
 */
#include "HLVConnection.h"

#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"

namespace halvane {

HLV_REGISTER_PLUGIN(HLVConnection, {{"getConnectionInfo", &HLVConnection::getConnectionInfo}});

namespace {
// shared_from_this() yields a pointer to the base type, hence the cast. It needs an object already
// owned by a shared_ptr, so this cannot be used in a constructor.
template <typename Self>
std::weak_ptr<Self> weakSelf(Self* self) {
  return std::static_pointer_cast<Self>(self->shared_from_this());
}
}  // namespace

// Covers a plugin destroyed without dispose(); after dispose() it does nothing, as watching_ is
// already false.
HLVConnection::~HLVConnection() { stopWatching(); }

void HLVConnection::setHostEnvironment(const HLVHostEnvironment& environment) {
  source_ = environment.service<NetworkInformation>();
  // The plugin is owned by a shared_ptr before the environment is handed
  // over, so weak references can be taken here; handlers run on the main
  // thread and find the plugin gone once it is.
  auto weak = weakSelf(this);
  pauseObservation_ = environment.notificationCenter.addObserver(kAppDidEnterBackgroundNotification, nullptr,
                                                                 [weak](const Notification&) {
                                                                   if (auto self = weak.lock()) self->onPause();
                                                                 });
  resumeObservation_ = environment.notificationCenter.addObserver(kAppWillEnterForegroundNotification, nullptr,
                                                                  [weak](const Notification&) {
                                                                    if (auto self = weak.lock()) self->onResume();
                                                                  });
  if (auto verbs = environment.service<EventVerbs>()) {
    verb_ = verbs->add("network", "none|wifi|cellular|2g|3g|4g|unknown|auto",
                       "pretend the connection is of that type (auto: the real one again)",
                       [weak](const EventVerbs::Call& call, EventVerbs::Reply reply) {
                         auto self = weak.lock();
                         if (!self) return reply(false, "network: the plugin is gone");
                         // No argument or more than one becomes "", which is no known type and so
                         // gets the usage reply.
                         const std::string type = call.args.size() == 1 ? call.args[0] : "";
                         if (type == "auto") {
                           self->forcedType_.reset();
                         } else if (isConnectionType(type)) {
                           self->forcedType_ = type;
                         } else {
                           return reply(false, "network: expected one of none|wifi|cellular|2g|3g|4g|unknown|auto");
                         }
                         self->updateConnectionType();
                         reply(true, self->connectionType_);
                       });
  }
}

void HLVConnection::pluginInitialize() {
  // The update below fills this field at startup; getConnectionInfo() answers from it without
  // asking the source.
  connectionType_ = "none";
  startWatching();
  updateConnectionType();
}

void HLVConnection::dispose() {
  stopWatching();
  verb_.reset();
  pauseObservation_.reset();
  resumeObservation_.reset();
  HLVPlugin::dispose();
}

void HLVConnection::startWatching() {
  // Makes a resume without an earlier pause harmless: the source is not started twice.
  if (watching_ || !source_) return;
  watching_ = true;
  auto weak = weakSelf(this);
  source_->start([weak] {
    if (auto self = weak.lock()) self->updateConnectionType();
  });
}

void HLVConnection::stopWatching() {
  if (!watching_ || !source_) return;
  watching_ = false;
  source_->stop();
}

void HLVConnection::onPause() {
  paused_ = true;
  stopWatching();
}

void HLVConnection::onResume() {
  // Must be cleared before the update, which returns early while paused_ is set.
  paused_ = false;
  startWatching();
  updateConnectionType();
}

std::string HLVConnection::currentType() const {
  // A forced type hides the source until "auto" clears it.
  if (forcedType_) return *forcedType_;
  return source_ ? connectionTypeFor(source_->current()) : "none";
}

void HLVConnection::updateConnectionType() {
  if (paused_) return;  // reported on resume
  const std::string type = currentType();
  if (type == connectionType_) return;
  // Stored even without a subscriber, and before sending, so a repeated word from the source ends
  // at the comparison above.
  connectionType_ = type;
  if (subscription_) subscription_->event(HLVCommandStatus_OK, type);
}

void HLVConnection::getConnectionInfo(HLVCall call) {
  subscription_ = std::move(call);
  subscription_->event(HLVCommandStatus_OK, connectionType_);
}

}  // namespace halvane
