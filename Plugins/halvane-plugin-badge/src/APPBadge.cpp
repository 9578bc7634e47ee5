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
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number()) {
    number = value.get<double>();
  } else if (value.is_string()) {
    const std::string text = value.get<std::string>();
    char* end = nullptr;
    number = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return 0;
  } else {
    return 0;
  }
  if (!std::isfinite(number)) return 0;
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

void APPBadge::answerNumber(const HLVInvokedUrlCommand& command, int64_t number) {
  if (auto delegate = commandDelegate()) {
    delegate->sendPluginResult(
        HLVPluginResult::resultWithStatusMessageAsDouble(HLVCommandStatus_OK, static_cast<double>(number)),
        command.callbackId());
  }
}

void APPBadge::set(const HLVInvokedUrlCommand& command) {
  const int64_t number = badgeNumberFrom(command.argumentAtIndex(0));
  setBadge(number);
  answerNumber(command, number);
}

void APPBadge::get(const HLVInvokedUrlCommand& command) { answerNumber(command, badge()); }

void APPBadge::clear(const HLVInvokedUrlCommand& command) {
  setBadge(0);
  answerNumber(command, 0);
}

void APPBadge::save(const HLVInvokedUrlCommand& command) {
  auto delegate = commandDelegate();
  if (!delegate || !defaults_) return;
  delegate->runInBackground([defaults = defaults_, value = command.argumentAtIndex(0)] {
    defaults->set(kBadgeConfigKey, value);
    defaults->synchronize();
  });
}

void APPBadge::load(const HLVInvokedUrlCommand& command) {
  auto delegate = commandDelegate();
  if (!delegate) return;
  std::weak_ptr<HLVCommandDelegate> weak = delegate;
  delegate->runInBackground([weak, defaults = defaults_, id = command.callbackId()] {
    auto strong = weak.lock();
    if (!strong) return;
    const auto stored = defaults ? defaults->object(kBadgeConfigKey) : std::nullopt;
    strong->sendPluginResult(stored ? HLVPluginResult(HLVCommandStatus_OK, *stored)
                                    : HLVPluginResult::resultWithStatus(HLVCommandStatus_OK),
                             id);
  });
}

void APPBadge::check(const HLVInvokedUrlCommand& command) {
  const bool allowed = permission_ && permission_->current().badgesAllowed();
  if (auto delegate = commandDelegate()) {
    delegate->sendPluginResult(HLVPluginResult::resultWithStatusMessageAsBool(HLVCommandStatus_OK, allowed),
                               command.callbackId());
  }
}

void APPBadge::request(const HLVInvokedUrlCommand& command) {
  auto answer = [weak = std::weak_ptr<HLVCommandDelegate>(commandDelegate()), id = command.callbackId()](bool granted) {
    if (auto delegate = weak.lock()) {
      delegate->sendPluginResult(HLVPluginResult::resultWithStatusMessageAsBool(HLVCommandStatus_OK, granted), id);
    }
  };
  if (!permission_) return answer(false);
  permission_->request(answer);
}

}  // namespace halvane
