#pragma once
// One running plugin action: the command the page sent and the way back to
// it. Every action gets its own HLVCall.
//
//   void FileOpener2::open(HLVCall call) {
//     auto path = call.string(0);        // answers the argument error itself
//     if (!path) return;
//     ...
//     call.ok("");
//   }
//
// Answers: ok / error / answer end the call; event sends a result and keeps
// the page's callback for more (progress, stream items), finish ends a call
// that sent events. A call ends once: answering an ended call is a
// programming error (debug builds abort; release builds log and drop it).
// A call dropped without an answer leaves the page's callback unanswered,
// which some actions mean (fire-and-forget setters).
//
// Answers go nowhere once the plugin is gone or disposed, or the host is
// gone: a late answer from background work is dropped quietly.
//
// Thread rule: main thread only (asserted). Work that runs on the pool hands
// its answer back with inBackground(), which answers on the main thread.
// HLVCall is move-only; share() gives the copyable handle an interface that
// takes std::function needs.
//
// Argument readers: the required ones (string, number, ...) give the
// argument, or none after answering the call's argument error when it is
// missing, null or of another kind. The optional ones give the fallback for
// a missing or null argument and answer the argument error only for one of
// another kind. The argument error is ERROR with "<service>.<action>: argument
// <n> must be <kind>" unless the action sets its own (setArgumentError).
#include "HLVInvokedUrlCommand.h"
#include "HLVPluginResult.h"
#include "Platform/Json.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace halvane {

class HLVCommandDelegate;
class HLVPlugin;

class HLVCall {
 public:
  using ArgumentError = std::function<HLVPluginResult(std::size_t index, HLVArgumentKind expected)>;

  // A call answering through the plugin's command delegate (as long as the
  // plugin lives and has one).
  HLVCall(HLVInvokedUrlCommand command, std::weak_ptr<HLVPlugin> plugin);
  HLVCall(HLVCall&&) noexcept;
  HLVCall& operator=(HLVCall&&) noexcept;
  HLVCall(const HLVCall&) = delete;
  HLVCall& operator=(const HLVCall&) = delete;
  ~HLVCall();

  const HLVInvokedUrlCommand& command() const { return *command_; }
  const std::optional<std::string>& callbackId() const { return command_->callbackId(); }
  const Json& arguments() const { return command_->arguments(); }
  // The argument at the index as it came (null past the end).
  Json argument(std::size_t index) const { return command_->argumentAtIndex(index); }
  // True when the argument is there and not null.
  bool has(std::size_t index) const;

  // Final answers.
  void ok(Json message = nullptr) { answer(HLVPluginResult(HLVCommandStatus_OK, std::move(message))); }
  void error(Json message = nullptr) { answer(HLVPluginResult(HLVCommandStatus_ERROR, std::move(message))); }
  void answer(HLVPluginResult result);
  // A result that keeps the page's callback: more follow.
  void event(HLVPluginResult result);
  void event(HLVCommandStatus status, Json message) { event(HLVPluginResult(status, std::move(message))); }
  // The last result of a call that sent events (keep-callback off).
  void finish(HLVPluginResult result) { answer(std::move(result)); }

  // True once a final answer was given (sent or dropped).
  bool ended() const { return ended_; }
  // True while the plugin lives, is not disposed, and its host is there:
  // an answer now would reach the page.
  bool canAnswer() const;

  // Runs `work` on the background pool and answers its result on the main
  // thread. Without a host the work does not run.
  void inBackground(std::function<HLVPluginResult()> work) &&;

  // Required readers.
  std::optional<std::string> string(std::size_t index);
  std::optional<double> number(std::size_t index);
  std::optional<std::int64_t> integer(std::size_t index);
  std::optional<bool> boolean(std::size_t index);
  std::optional<Json> object(std::size_t index);
  std::optional<Json> array(std::size_t index);

  // Optional readers.
  std::optional<std::string> optionalString(std::size_t index, std::string fallback = {});
  std::optional<double> optionalNumber(std::size_t index, double fallback);
  std::optional<bool> optionalBoolean(std::size_t index, bool fallback);
  std::optional<Json> optionalObject(std::size_t index);  // fallback: {}
  std::optional<Json> optionalArray(std::size_t index);   // fallback: []

  // What a bad argument answers from now on.
  void setArgumentError(ArgumentError error) { argumentError_ = std::move(error); }
  void setArgumentError(HLVPluginResult result);
  // Answers the argument error for the argument at the index; for checks the
  // readers cannot make (a value out of range, an empty text).
  void rejectArgument(std::size_t index, HLVArgumentKind expected);

  // The copyable handle for a std::function; all copies share this call.
  std::shared_ptr<HLVCall> share() &&;

  // "<service>.<action>" as the page called it, for log lines.
  std::string name() const;

 private:
  std::optional<Json> read(std::size_t index, HLVArgumentKind kind, bool required, Json fallback);
  void send(HLVPluginResult& result, bool final);

  // Behind a pointer so that a moved-from call stays cheap and references
  // handed out by command() survive a move.
  std::unique_ptr<HLVInvokedUrlCommand> command_;
  std::weak_ptr<HLVPlugin> plugin_;
  ArgumentError argumentError_;
  bool ended_ = false;
};

// The text used for a kind in argument errors ("a string", "an object"...).
const char* describeArgumentKind(HLVArgumentKind kind);

}  // namespace halvane
