/*
 * Takes batches of page commands as JSON text, keeps them in arrival order and runs them on the
 * main thread in time slices. enqueueCommandBatch() reserves a place in the queue and decodes the
 * text, on the pool when it is large. executePending() takes entries from the front and hands them
 * through runEntry() to execute(), which finds the plugin and calls its action. A small batch is
 * only queued, so the caller must start the run; a large one starts it when its decoding is done.
 * The holder's mutex guards the handover between the pool and the main thread.
 */
#include "HLVCommandQueue.h"

#include "HLVBridgeHost.h"
#include "HLVCommandDelegate.h"
#include "HLVJSON.h"
#include "HLVPlugin.h"
#include "HLVPluginClass.h"
#include "HLVPluginResult.h"
#include "HLVSecretArguments.h"
#include "HLVWebViewEngineProtocol.h"
#include "Platform/Logger.h"
#include "Platform/MainThread.h"

#include <fmt/format.h>

#include <exception>

namespace halvane {

namespace {

constexpr std::size_t kLoggedEntryLimit = 1024;

// The entry's compact text for a log line, secrets hidden, cut to 1024 bytes + "[...]".
std::string entryForLog(const Json& entry) {
  // Redaction works on the JSON before it becomes text, so the cut below cannot split a secret and
  // leave part of it unrecognised.
  auto text = HLVJSON::hlv_JSONStringFromArray(HLVSecretArguments::redacted(entry));
  if (!text) return "<unprintable>";
  if (text->size() <= kLoggedEntryLimit) return std::move(*text);
  return std::string(HLVJSON::truncateUtf8(*text, kLoggedEntryLimit)) + "[...]";
}

}  // namespace

std::shared_ptr<HLVCommandQueue> HLVCommandQueue::initWithViewController(std::weak_ptr<HLVBridgeHost> host,
                                                                         MainDispatcher& mainDispatcher,
                                                                         TaskRunner& backgroundPool,
                                                                         HLVClock clock) {
  return std::shared_ptr<HLVCommandQueue>(
      new HLVCommandQueue(std::move(host), mainDispatcher, backgroundPool, std::move(clock)));
}

HLVCommandQueue::HLVCommandQueue(std::weak_ptr<HLVBridgeHost> host, MainDispatcher& mainDispatcher,
                                 TaskRunner& backgroundPool, HLVClock clock)
    : viewController_(std::move(host)),
      mainDispatcher_(mainDispatcher),
      backgroundPool_(backgroundPool),
      clock_(clock ? std::move(clock) : systemClock()) {}

// Only the link to the host is cut. Batches still queued are worked through, but execute() then
// finds no plugin and returns false.
void HLVCommandQueue::dispose() { viewController_.reset(); }

// Runs on the main thread or on the pool, once for a holder. Text that is no list still marks the
// holder as decoded, with a null batch: otherwise executePending() would wait at it and block
// everything queued behind it.
void HLVCommandQueue::decodeInto(BatchHolder& holder, std::string_view text) {
  std::optional<Json> value = HLVJSON::hlv_JSONObject(text);
  if (value && !value->is_array()) {
    logLine("ERROR: Command batch is not a list of commands; the batch is dropped.");
    value.reset();
  } else if (!value) {
    logLine("ERROR: Command batch could not be decoded; the batch is dropped.");
  }
  std::lock_guard lock(holder.mutex);
  holder.batch = value ? std::move(*value) : Json(nullptr);
  holder.decoded = true;
}

void HLVCommandQueue::enqueueCommandBatch(std::string batchJSON) {
  HLV_ASSERT_MAIN_THREAD();
  if (batchJSON.empty()) return;
  auto holder = std::make_shared<BatchHolder>();
  // The holder is queued before its text is decoded, so a small batch that arrives while a large
  // one is still on the pool stays behind it.
  queue_.push_back(holder);
  if (batchJSON.size() < kBackgroundDecodeThreshold) {
    decodeInto(*holder, batchJSON);
    return;
  }
  // The task owns the holder and the text but holds the queue weakly, so the queue may go away
  // meanwhile. The dispatcher is captured by address and must outlive the task.
  backgroundPool_.post([holder, text = std::move(batchJSON), weakSelf = weak_from_this(),
                        dispatcher = &mainDispatcher_] {
    decodeInto(*holder, text);
    dispatcher->post([weakSelf] {
      if (auto self = weakSelf.lock()) self->executePending();
    });
  });
}

void HLVCommandQueue::scheduleExecutePending() {
  mainDispatcher_.post([weakSelf = weak_from_this()] {
    if (auto self = weakSelf.lock()) self->executePending();
  });
}

void HLVCommandQueue::executePending() {
  HLV_ASSERT_MAIN_THREAD();
  // An action may lead back here, for example by enqueuing more commands. The nested call returns
  // at once, and the outer loop picks up the new batches because it checks the queue again.
  if (executing_) return;  // a run is already in progress further up the stack
  executing_ = true;
  startExecutionTime_ = clock_();
  // Clears the flag on every way out, early returns included; a flag left set would stop all later
  // runs.
  struct ResetOnExit {
    bool& flag;
    ~ResetOnExit() { flag = false; }
  } reset{executing_};

  while (!queue_.empty()) {
    std::shared_ptr<BatchHolder> holder = queue_.front();
    {
      std::lock_guard lock(holder->mutex);
      // Returning here, instead of going on to the next batch, keeps commands in the order the
      // page sent them. Once decoded is set the worker no longer touches the batch, so it is read
      // below without the lock.
      if (!holder->decoded) return;  // still being decoded; its completion runs us again
    }
    if (!holder->batch.is_array() || holder->next >= holder->batch.size()) {
      queue_.pop_front();  // undecodable or empty: nothing to run
      continue;
    }
    while (holder->next < holder->batch.size()) {
      Json entry = std::move(holder->batch[holder->next++]);
      // The position is advanced and a used-up batch removed before the action runs, so the queue
      // is already consistent if the action adds to it. With three entries, next becomes 3 and the
      // batch is popped before the third one runs. The local holder keeps the batch alive for the
      // loop condition.
      if (holder->next >= holder->batch.size()) queue_.pop_front();
      runEntry(std::move(entry));
      // The time is checked after an entry, so each slice makes progress however slow the action
      // was. The rest waits for a later turn of the main loop, which lets other main-thread work
      // in between.
      if (!queue_.empty() && clock_() - startExecutionTime_ > kTimeSlice) {
        scheduleExecutePending();
        return;
      }
    }
  }
}

void HLVCommandQueue::runEntry(Json entry) {
  std::string error;
  std::optional<HLVInvokedUrlCommand> command = HLVInvokedUrlCommand::commandFromJson(std::move(entry), &error);
  if (!command) {
    logf("ERROR: Malformed command dropped ({}): {}", error, entryForLog(entry));
    return;
  }
  if (!execute(*command)) {
    logf("HLVCommandQueue::executePending [Line {}] FAILED pluginJSON = {}", __LINE__,
         entryForLog(command->toWireForm()));
  }
}

// Runs one command at once, without the queue, so it can overtake batches that are still waiting.
bool HLVCommandQueue::executeMessage(Json message) {
  HLV_ASSERT_MAIN_THREAD();
  std::string error;
  std::optional<HLVInvokedUrlCommand> command = HLVInvokedUrlCommand::commandFromJson(std::move(message), &error);
  if (!command) {
    logf("ERROR: Malformed command dropped ({}): {}", error, entryForLog(message));
    return false;
  }
  return execute(*command);
}

void HLVCommandQueue::answerDispatchFailure(const HLVInvokedUrlCommand& command, HLVCommandStatus status,
                                           const std::string& message) {
  auto delegate = commandDelegate_.lock();
  if (!delegate) return;
  // A command without a usable callback id gets no result, but the console message below is still
  // sent, so the failure shows in the page either way.
  if (command.callbackId() && *command.callbackId() != "INVALID") {
    delegate->sendPluginResult(
        HLVPluginResult::resultWithStatusMessageAsString(status, message),
        command.callbackId());
  }
  // The JSON text of the message is a script string literal as it is.
  if (auto literal = HLVJSON::encodeCompact(Json("halvane: " + message))) {
    delegate->evalJs("console.error(" + *literal + ");");
  }
}

// True means that the action was found and returned without throwing; it says nothing about the
// result the action sent to the page. A missing plugin or action is also reported to the page,
// while empty names and exceptions are only logged.
bool HLVCommandQueue::execute(const HLVInvokedUrlCommand& command) {
  HLV_ASSERT_MAIN_THREAD();
  if (command.className().empty() || command.methodName().empty()) {
    logLine("ERROR: Classname and/or methodName not found for command.");
    return false;
  }
  auto host = viewController_.lock();
  std::shared_ptr<HLVPlugin> plugin = host ? host->getCommandInstance(command.className()) : nullptr;
  if (!plugin) {
    logf("ERROR: Plugin '{}' not found, or is not a HLVPlugin. Check your plugin mapping in config.xml.",
         command.className());
    answerDispatchFailure(command, HLVCommandStatus_CLASS_NOT_FOUND_EXCEPTION,
                          fmt::format("No plugin for the service '{}' (action '{}'): check that config.xml has "
                                      "<feature name=\"{}\"> with <param name=\"ios-package\" value=\"...\"> naming "
                                      "a plugin class of this host",
                                      command.className(), command.methodName(), command.className()));
    return false;
  }

  const auto started = clock_();
  bool found = true;
  const HLVPluginClass* pluginClass = plugin->pluginClass();
  const HLVPluginClass::Action* action = pluginClass ? pluginClass->action(command.methodName()) : nullptr;
  if (action) {
    // Exceptions stop here so that one failing action does not end the run and hold up the
    // commands after it.
    try {
      (*action)(*plugin, command);
    } catch (const std::exception& e) {
      logf("ERROR: Action '{}:' of Plugin '{}' threw: {}", command.methodName(), command.className(), e.what());
      found = false;
    } catch (...) {
      logf("ERROR: Action '{}:' of Plugin '{}' threw an unknown exception", command.methodName(),
           command.className());
      found = false;
    }
  } else {
    logf("ERROR: Method '{}:' not defined in Plugin '{}'", command.methodName(), command.className());
    answerDispatchFailure(command, HLVCommandStatus_INVALID_ACTION,
                          fmt::format("The plugin of the service '{}' ({}) has no action '{}': check the action's "
                                      "name and the <feature name=\"{}\"> mapping in config.xml",
                                      command.className(), pluginClass ? pluginClass->name() : "no class",
                                      command.methodName(), command.className()));
    found = false;
  }
  // Only the time the action held the main thread counts; work it passed to the pool is not
  // included.
  const double elapsedMs = std::chrono::duration<double, std::milli>(clock_() - started).count();
  if (elapsedMs > static_cast<double>(kSlowActionThreshold.count())) {
    logf("THREAD WARNING: ['{}'] took '{:f}' ms. Plugin should use a background thread.", command.className(),
         elapsedMs);
  }
  return found;
}

}  // namespace halvane
