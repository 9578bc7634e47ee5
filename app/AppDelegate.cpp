/*
 * Registers the notification-permission verb when the environment offers an EventVerbs service,
 * and then creates the MainViewController. The base class finishes the launch last, so the
 * controller is already in place when it runs.
 */
#include "AppDelegate.h"

#include "HLVAppServices.h"
#include "MainViewController.h"
#include "Platform/NotificationPermission.h"

#include <fmt/format.h>

bool AppDelegate::applicationDidFinishLaunchingWithOptions(const halvane::Json& options) {
  using namespace halvane;
  if (auto verbs = environment_.service<EventVerbs>()) {
    permissionVerb_ = verbs->add(
        "notification-permission", "allow|deny|provisional|reset [--badges on|off]",
        "change the app's notification permission as the user would in the settings",
        [environment = environment_](const EventVerbs::Call& call, EventVerbs::Reply reply) {
          // A failed parse answers with the error and leaves the permission untouched.
          // call.args[0] is read only after a successful parse.
          std::string error;
          const auto change = NotificationPermissionChange::parse(call.args, error);
          if (!change) return reply(false, "notification-permission: " + error);
          appNotificationPermission(environment)->set(change->settings);
          reply(true, fmt::format("notifications {}, badges {}", call.args[0], change->settings.badges ? "on" : "off"));
        });
  }
  viewController = HLVViewController::create<MainViewController>(environment_);
  return HLVAppDelegate::applicationDidFinishLaunchingWithOptions(options);
}
