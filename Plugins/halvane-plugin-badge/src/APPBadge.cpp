/*
 * Keeps the badge number in the user defaults and mirrors it on the launcher icon. Changes go
 * through setBadge(), which stores first and then shows, while reads come from the defaults and
 * not from the launcher. The page's configuration is a separate value, read and written on the
 * background pool. Each service may be absent, and setHostEnvironment() has to run before the
 * other methods can find any.
 */
#include "APPBadge.h"

#include "HLVAppServices.h"
#include "HLVCommandDelegate.h"
#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace halvane {

HLV_REGISTER_PLUGIN(APPBadge, {{"load", &APPBadge::load},
                               {"save", &APPBadge::save},
                               {"clear", &APPBadge::clear},
                               {"set", &APPBadge::set},
                               {"get", &APPBadge::get},
                               {"check", &APPBadge::check},
                               {"request", &APPBadge::request}});

namespace {

// An integer from a page value: numbers (truncated) and numeric strings;
// anything else is 0.
int64_t badgeNumberFrom(const Json& value) {
  double number = 0;
  // Integers skip the double, which holds whole numbers exactly only up to 2^53.
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number()) {
    number = value.get<double>();
  } else if (value.is_string()) {
    const std::string text = value.get<std::string>();
    char* end = nullptr;
    number = std::strtod(text.c_str(), &end);
    // strtod() leaves end at the start when it read nothing, so "many" gives 0; "12abc" gives 12.
    if (end == text.c_str()) return 0;
  } else {
    return 0;
  }
  // strtod() also accepts "inf" and "nan", which have no integer value to cast to.
  if (!std::isfinite(number)) return 0;
  // Just below 2^63 (about 9.22e18), so the cast stays in range: "1e30" becomes
  // 9000000000000000000.
  constexpr double kLimit = 9.0e18;
  return static_cast<int64_t>(std::clamp(number, -kLimit, kLimit));
}

}  // namespace

void APPBadge::setHostEnvironment(const HLVHostEnvironment& environment) {
  defaults_ = appUserDefaults(environment);
  permission_ = appNotificationPermission(environment);
  launcher_ = environment.service<LauncherBadge>();
  desktopId_ = desktopEntryIdForBundle(environment.bundle ? environment.bundle->bundleIdentifier() : std::string());
}

void APPBadge::pluginInitialize() {
  // Puts the number kept from an earlier run back on the icon, or 0 when none is stored.
  if (launcher_) launcher_->show(desktopId_, badge());
}

int64_t APPBadge::badge() const { return defaults_ ? defaults_->integer(kBadgeNumberKey, 0) : 0; }

void APPBadge::setBadge(int64_t number) {
  if (defaults_) {
    defaults_->set(kBadgeNumberKey, number);
    defaults_->synchronize();
  }
  if (launcher_) launcher_->show(desktopId_, number);
}

void APPBadge::set(HLVCall call) {
  const int64_t number = badgeNumberFrom(call.argument(0));
  setBadge(number);
  call.ok(static_cast<double>(number));
}

void APPBadge::get(HLVCall call) { call.ok(static_cast<double>(badge())); }

void APPBadge::clear(HLVCall call) {
  setBadge(0);
  call.ok(0.0);
}

void APPBadge::save(HLVCall call) {
  auto delegate = commandDelegate();
  if (!delegate || !defaults_) return;
  // The work holds its own reference to the defaults and its own copy of the value, so it doesn't
  // need the plugin to stay alive.
  delegate->runInBackground([defaults = defaults_, value = call.argument(0)] {
    defaults->set(kBadgeConfigKey, value);
    defaults->synchronize();
  });
}

void APPBadge::load(HLVCall call) {
  std::move(call).inBackground([defaults = defaults_] {
    const auto stored = defaults ? defaults->object(kBadgeConfigKey) : std::nullopt;
    // A null message stands for "nothing stored"; that is not an error.
    return HLVPluginResult(HLVCommandStatus_OK, stored ? *stored : Json());
  });
}

void APPBadge::check(HLVCall call) { call.ok(permission_ && permission_->current().badgesAllowed()); }

void APPBadge::request(HLVCall call) {
  if (!permission_) return call.ok(false);
  // The callback shares ownership of the call, so the answer may come long after this method has
  // returned.
  permission_->request([shared = std::move(call).share()](bool granted) { shared->ok(granted); });
}

}  // namespace halvane
