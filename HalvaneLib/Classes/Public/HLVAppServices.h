#pragma once
// Services every host has once per app, made on first use and kept in the
// host's service registry so that all plugins share one object:
//
// - the app's user defaults, on the sandbox's defaults file (several objects
//   on one file would overwrite each other's keys);
// - the app's notification permission, kept in those defaults and asked
//   through the host's dialogs (shared by the badge and push plugins).
//
// A backend or a test rig may provide its own first (a test "restarts" the
// app by providing a new UserDefaults on the same file).
//
// Thread rule: safe from any thread.
#include "HLVHostEnvironment.h"
#include "Platform/Dialogs.h"
#include "Platform/NotificationPermission.h"
#include "Platform/UserDefaults.h"

#include <memory>
#include <mutex>

namespace halvane {

namespace detail {
inline std::recursive_mutex& appServicesMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}
}  // namespace detail

inline std::shared_ptr<UserDefaults> appUserDefaults(const HLVHostEnvironment& environment) {
  std::lock_guard lock(detail::appServicesMutex());
  if (auto existing = environment.service<UserDefaults>()) return existing;
  auto made = std::make_shared<UserDefaults>(environment.sandbox.userDefaultsFile());
  if (environment.services) environment.services->provide<UserDefaults>(made);
  return made;
}

inline std::shared_ptr<NotificationPermission> appNotificationPermission(const HLVHostEnvironment& environment) {
  std::lock_guard lock(detail::appServicesMutex());
  if (auto existing = environment.service<NotificationPermission>()) return existing;
  std::string name = environment.bundle ? environment.bundle->bundleIdentifier() : "This app";
  if (environment.bundle) {
    const Json displayName = environment.bundle->objectForInfoDictionaryKey("CFBundleDisplayName");
    if (displayName.is_string()) name = displayName.get<std::string>();
  }
  auto made = std::make_shared<StoredNotificationPermission>(appUserDefaults(environment),
                                                             environment.service<DialogPresenter>(), name);
  if (environment.services) environment.services->provide<NotificationPermission>(made);
  return made;
}

}  // namespace halvane
