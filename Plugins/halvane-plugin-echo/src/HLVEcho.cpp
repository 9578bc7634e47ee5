/*
 * Sends a call's arguments back through the different ways a plugin can answer: at once, as an
 * error, as bytes, in several parts, as a series, from a background thread or on later
 * notifications. Most methods use only their call; watchNotifications also needs the center_ set
 * by setHostEnvironment, and keeps its observations in watches_.
 */
#include "HLVEcho.h"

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

void HLVEcho::echo(HLVCall call) { call.ok(call.argument(0)); }

void HLVEcho::noop(HLVCall call) { call.ok(); }

void HLVEcho::fail(HLVCall call) { call.error(call.argument(0)); }

void HLVEcho::echoArrayBuffer(HLVCall call) {
  const Json value = call.argument(0);
  if (!value.is_binary()) return call.error("argument 0 is not an ArrayBuffer");
  // A reference into value, which therefore has to stay alive until the result is built.
  const auto& bytes = value.get_binary();
  call.answer(HLVPluginResult::resultWithStatusMessageAsArrayBuffer(HLVCommandStatus_OK, {bytes.data(), bytes.size()}));
}

void HLVEcho::echoMultiPart(HLVCall call) {
  call.answer(HLVPluginResult::resultWithStatusMessageAsMultipart(HLVCommandStatus_OK, call.arguments()));
}

void HLVEcho::stream(HLVCall call) {
  const Json countArgument = call.argument(0);
  // Integers are clamped to 1..10000, so 0 gives 1; anything else gives 3.
  const int64_t count = countArgument.is_number_integer() ? std::clamp<int64_t>(countArgument.get<int64_t>(), 1, 10000) : 3;
  // A count of 3 sends events 1 and 2, then finishes with 3; a count of 1 sends no event.
  for (int64_t i = 1; i < count; ++i) call.event(HLVCommandStatus_OK, i);
  call.finish(HLVPluginResult(HLVCommandStatus_OK, count));
}

void HLVEcho::echoFromBackground(HLVCall call) {
  // Taken before the call is moved from on the next line.
  Json value = call.argument(0);
  std::move(call).inBackground([value = std::move(value)] { return HLVPluginResult(HLVCommandStatus_OK, value); });
}

void HLVEcho::watchNotifications(HLVCall call) {
  const Json names = call.argument(0);
  if (!center_ || !names.is_array()) return call.error("argument 0 is not a list of names");
  // Shared because every observer answers through the same call.
  auto shared = std::move(call).share();
  for (const Json& name : names) {
    if (!name.is_string()) continue;
    // The returned observation is stored for the plugin's lifetime; a further call adds to the
    // list and replaces nothing.
    watches_.push_back(center_->addObserver(name.get<std::string>(), nullptr, [shared](const Notification& n) {
      shared->event(HLVCommandStatus_OK, Json{{"name", n.name}, {"object", n.object}});
    }));
  }
}

}  // namespace halvane
