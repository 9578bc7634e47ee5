#include "HLVEcho.h"

#include "HLVCommandDelegate.h"
#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"

#include <algorithm>

namespace halvane {

HLV_REGISTER_PLUGIN(HLVEcho, {{"echo", &HLVEcho::echo},
                              {"noop", &HLVEcho::noop},
                              {"fail", &HLVEcho::fail},
                              {"echoArrayBuffer", &HLVEcho::echoArrayBuffer},
                              {"echoMultiPart", &HLVEcho::echoMultiPart},
                              {"stream", &HLVEcho::stream},
                              {"echoFromBackground", &HLVEcho::echoFromBackground},
                              {"watchNotifications", &HLVEcho::watchNotifications}});

namespace {
void answer(HLVPlugin& plugin, const HLVInvokedUrlCommand& command, const HLVPluginResult& result) {
  if (auto delegate = plugin.commandDelegate()) delegate->sendPluginResult(result, command.callbackId());
}
}  // namespace

void HLVEcho::echo(const HLVInvokedUrlCommand& command) {
  answer(*this, command, HLVPluginResult(HLVCommandStatus_OK, command.argumentAtIndex(0)));
}

void HLVEcho::noop(const HLVInvokedUrlCommand& command) {
  answer(*this, command, HLVPluginResult::resultWithStatus(HLVCommandStatus_OK));
}

void HLVEcho::fail(const HLVInvokedUrlCommand& command) {
  answer(*this, command, HLVPluginResult(HLVCommandStatus_ERROR, command.argumentAtIndex(0)));
}

void HLVEcho::echoArrayBuffer(const HLVInvokedUrlCommand& command) {
  const Json value = command.argumentAtIndex(0);
  if (!value.is_binary()) {
    answer(*this, command,
           HLVPluginResult::resultWithStatusMessageAsString(HLVCommandStatus_ERROR, "argument 0 is not an ArrayBuffer"));
    return;
  }
  const auto& bytes = value.get_binary();
  answer(*this, command,
         HLVPluginResult::resultWithStatusMessageAsArrayBuffer(HLVCommandStatus_OK, {bytes.data(), bytes.size()}));
}

void HLVEcho::echoMultiPart(const HLVInvokedUrlCommand& command) {
  answer(*this, command, HLVPluginResult::resultWithStatusMessageAsMultipart(HLVCommandStatus_OK, command.arguments()));
}

void HLVEcho::stream(const HLVInvokedUrlCommand& command) {
  const Json countArgument = command.argumentAtIndex(0, 3);
  const int64_t count = countArgument.is_number_integer() ? std::clamp<int64_t>(countArgument.get<int64_t>(), 1, 10000) : 3;
  for (int64_t i = 1; i <= count; ++i) {
    HLVPluginResult result(HLVCommandStatus_OK, i);
    result.setKeepCallbackAsBool(i < count);
    answer(*this, command, result);
  }
}

void HLVEcho::echoFromBackground(const HLVInvokedUrlCommand& command) {
  auto delegate = commandDelegate();
  if (!delegate) return;
  std::weak_ptr<HLVCommandDelegate> weak = delegate;
  delegate->runInBackground([weak, command] {
    if (auto strong = weak.lock()) strong->sendPluginResult(HLVPluginResult(HLVCommandStatus_OK, command.argumentAtIndex(0)),
                                                            command.callbackId());
  });
}

void HLVEcho::watchNotifications(const HLVInvokedUrlCommand& command) {
  const Json names = command.argumentAtIndex(0);
  if (!center_ || !names.is_array()) {
    answer(*this, command,
           HLVPluginResult::resultWithStatusMessageAsString(HLVCommandStatus_ERROR, "argument 0 is not a list of names"));
    return;
  }
  std::weak_ptr<HLVPlugin> weak = weak_from_this();
  const std::string callbackId = command.callbackId().value_or("");
  for (const Json& name : names) {
    if (!name.is_string()) continue;
    watches_.push_back(center_->addObserver(name.get<std::string>(), nullptr, [weak, callbackId](const Notification& n) {
      auto self = weak.lock();
      auto delegate = self ? self->commandDelegate() : nullptr;
      if (!delegate) return;
      HLVPluginResult result(HLVCommandStatus_OK, Json{{"name", n.name}, {"object", n.object}});
      result.setKeepCallbackAsBool(true);
      delegate->sendPluginResult(result, callbackId);
    }));
  }
}

}  // namespace halvane
