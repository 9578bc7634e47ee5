/*
 * Reads a command's arguments with kind checks and carries its results back to the page. The typed
 * readers go through read(), which answers a bad argument by way of rejectArgument(), so a reader
 * that returns none has already ended the call and the action must just return. Results, final or
 * not, pass through send(), which keeps the rule that a call ends once. The plugin is held weakly
 * and its delegate is looked up anew for each result, so a call does not keep its plugin alive.
 */
#include "HLVCall.h"

#include "HLVCommandDelegate.h"
#include "HLVPlugin.h"
#include "Platform/Logger.h"
#include "Platform/MainThread.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace halvane {

// There is no default case, so a compiler can warn when a new kind has no text here; the last
// return covers a value outside the enum.
const char* describeArgumentKind(HLVArgumentKind kind) {
  switch (kind) {
    case HLVArgumentKind::String: return "a string";
    case HLVArgumentKind::Number: return "a number";
    case HLVArgumentKind::Boolean: return "a boolean";
    case HLVArgumentKind::Array: return "an array";
    case HLVArgumentKind::Object: return "an object";
    case HLVArgumentKind::Bytes: return "an ArrayBuffer";
  }
  return "a value";
}

HLVCall::HLVCall(HLVInvokedUrlCommand command, std::weak_ptr<HLVPlugin> plugin)
    : command_(std::make_unique<HLVInvokedUrlCommand>(std::move(command))), plugin_(std::move(plugin)) {}

// The source is marked as ended, so only the new object can answer. Without that, both could send
// a final result for one callback. The source also loses its command, which is why name() checks
// for null.
HLVCall::HLVCall(HLVCall&& other) noexcept
    : command_(std::move(other.command_)),
      plugin_(std::move(other.plugin_)),
      argumentError_(std::move(other.argumentError_)),
      ended_(std::exchange(other.ended_, true)) {}

HLVCall& HLVCall::operator=(HLVCall&& other) noexcept {
  if (this != &other) {
    command_ = std::move(other.command_);
    plugin_ = std::move(other.plugin_);
    argumentError_ = std::move(other.argumentError_);
    ended_ = std::exchange(other.ended_, true);
  }
  return *this;
}

HLVCall::~HLVCall() = default;

bool HLVCall::has(std::size_t index) const {
  const Json& list = command_->arguments();
  return index < list.size() && !list[index].is_null();
}

std::string HLVCall::name() const {
  if (!command_) return "(moved call)";
  return command_->className() + "." + command_->methodName();
}

bool HLVCall::canAnswer() const {
  auto plugin = plugin_.lock();
  return !ended_ && plugin && plugin->commandDelegate();
}

void HLVCall::answer(HLVPluginResult result) { send(result, true); }

void HLVCall::event(HLVPluginResult result) { send(result, false); }

void HLVCall::send(HLVPluginResult& result, bool final) {
  HLV_ASSERT_MAIN_THREAD();
  if (ended_) {
    logf("{}: answered after it had ended; the answer is dropped", name());
#ifndef NDEBUG
    std::abort();
#else
    return;
#endif
  }
  // The flag is set before delivery, so the call counts as ended even when the plugin or delegate
  // is gone and nothing is sent. An event leaves it unset, and more results may follow.
  if (final) ended_ = true;
  result.setKeepCallbackAsBool(!final);
  auto plugin = plugin_.lock();
  auto delegate = plugin ? plugin->commandDelegate() : nullptr;
  if (delegate) delegate->sendPluginResult(result, command_->callbackId());
}

void HLVCall::inBackground(std::function<HLVPluginResult()> work) && {
  HLV_ASSERT_MAIN_THREAD();
  auto plugin = plugin_.lock();
  auto delegate = plugin ? plugin->commandDelegate() : nullptr;
  if (!delegate) {
    // With no delegate there is no pool to run on and nobody to answer, so the call is closed
    // without a result.
    ended_ = true;
    return;
  }
  // The call moves into a shared handle because the task must be copyable and outlives this
  // function. The object this was called on is ended from here on.
  auto shared = std::move(*this).share();
  std::weak_ptr<HLVCommandDelegate> weakDelegate = delegate;
  delegate->runInBackground([shared, weakDelegate, work = std::move(work)]() mutable {
    // The ERROR result is put in first, so it is what the page gets if work() ends without giving
    // a result.
    auto result = std::make_shared<HLVPluginResult>(HLVCommandStatus_ERROR, "Internal error");
    runLoggingExceptions(shared->name(), [&] { *result = work(); });
    if (auto strong = weakDelegate.lock()) {
      // The answer hops back to the main thread because send() asserts it. If the delegate has
      // gone by then, the result is dropped.
      strong->runOnMainThread([shared, result] { shared->answer(std::move(*result)); });
    }
  });
}

std::shared_ptr<HLVCall> HLVCall::share() && { return std::make_shared<HLVCall>(std::move(*this)); }

// The stored function ignores index and kind and returns a copy of the same result for any bad
// argument.
void HLVCall::setArgumentError(HLVPluginResult result) {
  argumentError_ = [result = std::move(result)](std::size_t, HLVArgumentKind) { return result; };
}

// An action's own error replaces the standard text and is not logged here. The standard one reads
// like "File.open: argument 0 must be a string". Both end the call.
void HLVCall::rejectArgument(std::size_t index, HLVArgumentKind expected) {
  if (argumentError_) return answer(argumentError_(index, expected));
  const std::string text = fmt::format("{}: argument {} must be {}", name(), index, describeArgumentKind(expected));
  logLine(text);
  error(text);
}

// A missing argument and an explicit null are treated alike: the fallback when optional, a
// rejection when required. The fallback is returned without a kind check, so it must already be of
// the kind the caller then extracts.
std::optional<Json> HLVCall::read(std::size_t index, HLVArgumentKind kind, bool required, Json fallback) {
  if (!has(index)) {
    if (!required) return fallback;
    rejectArgument(index, kind);
    return std::nullopt;
  }
  const Json& value = command_->arguments()[index];
  if (!HLVInvokedUrlCommand::isOfKind(value, kind)) {
    rejectArgument(index, kind);
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> HLVCall::string(std::size_t index) {
  auto value = read(index, HLVArgumentKind::String, true, nullptr);
  return value ? std::optional<std::string>(value->get<std::string>()) : std::nullopt;
}

std::optional<double> HLVCall::number(std::size_t index) {
  auto value = read(index, HLVArgumentKind::Number, true, nullptr);
  return value ? std::optional<double>(value->get<double>()) : std::nullopt;
}

std::optional<std::int64_t> HLVCall::integer(std::size_t index) {
  auto value = read(index, HLVArgumentKind::Number, true, nullptr);
  if (!value) return std::nullopt;
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(n);
  }
  const double d = value->get<double>();
  // A number written with a fraction or exponent is accepted when it is whole: 3.0 gives 3, while
  // 2.5 is rejected. The bound is 2^53, from where a double can no longer tell neighbouring
  // integers apart.
  if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.007199254740992e15) {
    return static_cast<std::int64_t>(d);
  }
  rejectArgument(index, HLVArgumentKind::Number);
  return std::nullopt;
}

std::optional<bool> HLVCall::boolean(std::size_t index) {
  auto value = read(index, HLVArgumentKind::Boolean, true, nullptr);
  return value ? std::optional<bool>(value->get<bool>()) : std::nullopt;
}

std::optional<Json> HLVCall::object(std::size_t index) { return read(index, HLVArgumentKind::Object, true, nullptr); }

std::optional<Json> HLVCall::array(std::size_t index) { return read(index, HLVArgumentKind::Array, true, nullptr); }

std::optional<std::string> HLVCall::optionalString(std::size_t index, std::string fallback) {
  auto value = read(index, HLVArgumentKind::String, false, std::move(fallback));
  return value ? std::optional<std::string>(value->get<std::string>()) : std::nullopt;
}

std::optional<double> HLVCall::optionalNumber(std::size_t index, double fallback) {
  auto value = read(index, HLVArgumentKind::Number, false, fallback);
  return value ? std::optional<double>(value->get<double>()) : std::nullopt;
}

std::optional<bool> HLVCall::optionalBoolean(std::size_t index, bool fallback) {
  auto value = read(index, HLVArgumentKind::Boolean, false, fallback);
  return value ? std::optional<bool>(value->get<bool>()) : std::nullopt;
}

std::optional<Json> HLVCall::optionalObject(std::size_t index) {
  return read(index, HLVArgumentKind::Object, false, Json::object());
}

std::optional<Json> HLVCall::optionalArray(std::size_t index) {
  return read(index, HLVArgumentKind::Array, false, Json::array());
}

}  // namespace halvane
