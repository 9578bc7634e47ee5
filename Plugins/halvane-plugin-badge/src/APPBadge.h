#pragma once
// "Badge": the number on the app's launcher icon, the permission to show it,
// and one configuration value for the page's badge module.
//
// "set" [n]: the badge becomes n (a non-numeric argument counts as 0);
// OK, n. "get": OK, the number. "clear": the badge becomes 0; OK, 0.
// Numbers are answered as doubles. The number is kept by the host under
// kBadgeNumberKey in the app's user defaults, so "get" and the launcher see
// it again after a restart; the launcher is told on each change and when the
// plugin starts (mark it onload to show the badge at app start-up).
//
// "save" [value] / "load": the configuration under "APPBadgeConfigKey", on
// the background pool; "load" answers OK with it, or OK without a message.
//
// "check": OK, whether badges are allowed (authorized and badges on).
// "request": OK, the answer of asking for the permission (once).
//
// Services: LauncherBadge (without it the number is only kept),
// NotificationPermission (the host's record; see HLVAppServices.h).
#include "HLVHostEnvironment.h"
#include "HLVCall.h"
#include "HLVPlugin.h"
#include "LauncherBadge.h"
#include "Platform/NotificationPermission.h"
#include "Platform/UserDefaults.h"

#include <memory>
#include <string>

namespace halvane {

inline constexpr const char* kBadgeConfigKey = "APPBadgeConfigKey";
inline constexpr const char* kBadgeNumberKey = "HLVBadgeNumber";

class APPBadge : public HLVPlugin, public HLVHostEnvironmentUser {
 public:
  void setHostEnvironment(const HLVHostEnvironment& environment) override;
  void pluginInitialize() override;

  void load(HLVCall call);
  void save(HLVCall call);
  void clear(HLVCall call);
  void set(HLVCall call);
  void get(HLVCall call);
  void check(HLVCall call);
  void request(HLVCall call);

  // The desktop id `halvane register` gives the app.
  const std::string& desktopId() const { return desktopId_; }

 private:
  int64_t badge() const;
  void setBadge(int64_t number);

  std::shared_ptr<UserDefaults> defaults_;
  std::shared_ptr<LauncherBadge> launcher_;
  std::shared_ptr<NotificationPermission> permission_;
  std::string desktopId_;
};

}  // namespace halvane
