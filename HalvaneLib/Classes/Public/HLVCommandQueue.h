#pragma once
// Runs the page's commands on the main thread.
//
// Batches (JSON lists of command lists) are queued in arrival order. Each
// takes a holder in the queue as soon as its text arrives; texts of 4096
// bytes or more are decoded on the background pool while the holder keeps
// the batch's place, so batches always run in arrival order.
//
// executePending runs queued commands for about 8 ms: after each command,
// when more work is waiting and 8 ms have passed since the run began, it
// posts itself to the main loop and returns, so a long burst cannot freeze
// the user interface.
//
// Bad input never stops the queue: an undecodable batch, a batch that is
// not a list, an empty batch and a malformed entry are logged and dropped.
// A command that names no plugin, or an action its plugin lacks, is logged
// and answered (CLASS_NOT_FOUND_EXCEPTION, INVALID_ACTION) with a message
// naming the service, the action and the config.xml mapping to check, and
// the same text goes to the page's console: no caller waits forever.
//
// Thread rule: every operation on the main thread. The background decoder
// touches only its own holder, under the holder's lock.
#include "HLVClock.h"
#include "HLVInvokedUrlCommand.h"
#include "Platform/Json.h"
#include "Platform/Platform.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace halvane {

class HLVBridgeHost;
class HLVCommandDelegate;
enum HLVCommandStatus : unsigned;

class HLVCommandQueue : public std::enable_shared_from_this<HLVCommandQueue> {
 public:
  static constexpr std::size_t kBackgroundDecodeThreshold = 4096;
  static constexpr std::chrono::milliseconds kTimeSlice{8};
  static constexpr std::chrono::milliseconds kSlowActionThreshold{10};

  // The services must outlive the queue.
  static std::shared_ptr<HLVCommandQueue> initWithViewController(std::weak_ptr<HLVBridgeHost> host,
                                                                 MainDispatcher& mainDispatcher,
                                                                 TaskRunner& backgroundPool,
                                                                 HLVClock clock = systemClock());

  // Drops the host: later commands find no plugin.
  void dispose();
  // Where dispatch failures are answered (the host's command delegate sets
  // itself when it is made).
  void setCommandDelegate(std::weak_ptr<HLVCommandDelegate> delegate) { commandDelegate_ = std::move(delegate); }
  void resetRequestId() { lastCommandQueueFlushRequestId_ = 0; }
  std::int64_t lastCommandQueueFlushRequestId() const { return lastCommandQueueFlushRequestId_; }

  // True only inside executePending.
  bool currentlyExecuting() const { return executing_; }

  // Queues the JSON text of a list of commands (decoded on the pool when
  // large); executePending runs them.
  void enqueueCommandBatch(std::string batchJSON);
  void executePending();

  // Runs one command now. True when the plugin and its action were found.
  bool execute(const HLVInvokedUrlCommand& command);
  // Decodes one command message (the wire form) and runs it; a malformed
  // message is logged and answers false.
  bool executeMessage(Json message);

  // Batch holders still queued (decoding or holding unrun commands).
  std::size_t pendingBatchCount() const { return queue_.size(); }

 private:
  struct BatchHolder {
    std::mutex mutex;
    bool decoded = false;      // false while the background decoder works
    Json batch;                // the decoded list; null when undecodable
    std::size_t next = 0;      // index of the next command to run
  };

  HLVCommandQueue(std::weak_ptr<HLVBridgeHost> host, MainDispatcher& mainDispatcher, TaskRunner& backgroundPool,
                  HLVClock clock);

  static void decodeInto(BatchHolder& holder, std::string_view text);
  void runEntry(Json entry);
  void scheduleExecutePending();
  // Answers a command that could not be dispatched, and says why in the page's console.
  void answerDispatchFailure(const HLVInvokedUrlCommand& command, HLVCommandStatus status, const std::string& message);

  std::int64_t lastCommandQueueFlushRequestId_ = 0;
  std::weak_ptr<HLVBridgeHost> viewController_;
  std::weak_ptr<HLVCommandDelegate> commandDelegate_;
  std::deque<std::shared_ptr<BatchHolder>> queue_;
  bool executing_ = false;
  std::chrono::steady_clock::time_point startExecutionTime_{};
  MainDispatcher& mainDispatcher_;
  TaskRunner& backgroundPool_;
  HLVClock clock_;
};

}  // namespace halvane
