#pragma once
// "NetworkStatus": the type of the current network connection ("none",
// "wifi", "cellular", "2g", "3g", "4g", "unknown").
//
// "getConnectionInfo" answers the current type with the keep-callback flag
// and keeps that callback: every later change arrives on it, each new type
// once. A second "getConnectionInfo" takes the events over. In the
// background the watch stops; back in the foreground it restarts and a type
// that changed meanwhile is sent.
//
// The state comes from the NetworkInformation service; without one the type
// is "none". The outside-event verb "network none|wifi|...|unknown" forces a
// type (a desktop has no radio to switch off), "network auto" returns to the
// real source.
#include "HLVHostEnvironment.h"
#include "HLVCall.h"
#include "HLVPlugin.h"
#include "NetworkInformation.h"
#include "Platform/EventVerbs.h"
#include "Platform/NotificationCenter.h"

#include <memory>
#include <optional>
#include <string>

namespace halvane {

class HLVConnection : public HLVPlugin, public HLVHostEnvironmentUser {
 public:
  ~HLVConnection() override;
  void setHostEnvironment(const HLVHostEnvironment& environment) override;
  void pluginInitialize() override;
  void dispose() override;

  void getConnectionInfo(HLVCall call);

  const std::string& connectionType() const { return connectionType_; }

 private:
  void startWatching();
  void stopWatching();
  void onPause();
  void onResume();
  // Works out the type; sends it when it differs from the last one.
  void updateConnectionType();
  std::string currentType() const;

  std::shared_ptr<NetworkInformation> source_;
  std::string connectionType_ = "none";
  // The page's subscription: every change is an event on it.
  std::optional<HLVCall> subscription_;
  std::optional<std::string> forcedType_;
  bool watching_ = false;
  bool paused_ = false;
  EventVerbs::Registration verb_;
  NotificationCenter::Observation pauseObservation_, resumeObservation_;
};

}  // namespace halvane
