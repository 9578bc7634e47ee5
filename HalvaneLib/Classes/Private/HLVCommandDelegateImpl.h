#pragma once
// The host's command delegate: turns plugin results into callback scripts
// and evaluates scripts in the page on the main thread.
//
// Scheduled evaluation happens on a later turn of the main loop when the
// caller is not on the main thread, while the command queue is executing, or
// while responses are delayed (flushCommandQueueWithDelayedJs); deferred
// scripts run in the order they were deferred. A string answered by an
// evaluated script is a batch of further commands for the queue.
//
// Ownership: the host owns the delegate (create it with make_shared through
// initWithViewController); the delegate keeps the host and the queue weakly.
#include "HLVBridgeHost.h"
#include "HLVCommandDelegate.h"
#include "HLVPluginResult.h"
#include "Platform/Dispatcher.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace halvane {

class HLVCommandQueue;

class HLVCommandDelegateImpl final : public HLVCommandDelegate,
                                     public std::enable_shared_from_this<HLVCommandDelegateImpl> {
 public:
  static constexpr std::size_t kMaxCallbackIdLength = 100;

  // The services must outlive the delegate.
  static std::shared_ptr<HLVCommandDelegateImpl> initWithViewController(std::weak_ptr<HLVBridgeHost> host,
                                                                        std::weak_ptr<HLVCommandQueue> commandQueue,
                                                                        MainDispatcher& mainDispatcher,
                                                                        TaskRunner& backgroundPool);

  std::optional<std::filesystem::path> pathForResource(const std::string& resourcepath) const override;
  std::shared_ptr<HLVPlugin> getCommandInstance(const std::string& pluginName) override;
  void sendPluginResult(const HLVPluginResult& result, const std::optional<std::string>& callbackId) override;
  void evalJs(const std::string& js) override;
  void evalJs(const std::string& js, bool scheduledOnRunLoop) override;
  void runInBackground(Task block) override;
  void runOnMainThread(Task block) override;
  std::shared_ptr<const HLVSettings> settings() const override;
  UrlTransformer urlTransformer() const override;
  void setUrlTransformer(UrlTransformer transformer) override;

  // Present, at most 100 characters, only letters, digits, ".", "_" and "-"
  // (an empty id passes).
  static bool isValidCallbackId(const std::optional<std::string>& callbackId);

  // The delivery script of a result, or none when its message cannot be
  // encoded (logged). The callback id must be valid.
  static std::optional<std::string> callbackScript(const HLVPluginResult& result, std::string_view callbackId);
  // The wrapper that runs a host script in the page; the page posts the
  // commands the script issued on its channel when it is done.
  static std::string evalAndFetchScript(std::string_view js);

  // Evaluates now, or defers to the main loop (see above). A window other
  // than 0 is a pop-up's (HLVWebViewEngineProtocol).
  void evalJsHelper(std::string js, uint64_t window = 0);
  // Evaluates now; main thread only.
  void evalJsHelper2(const std::string& js, uint64_t window = 0);

  // Runs the queue with every evaluation deferred until the run is over.
  void flushCommandQueueWithDelayedJs();

 private:
  HLVCommandDelegateImpl(std::weak_ptr<HLVBridgeHost> host, std::weak_ptr<HLVCommandQueue> commandQueue,
                         MainDispatcher& mainDispatcher, TaskRunner& backgroundPool);

  std::weak_ptr<HLVBridgeHost> viewController_;
  std::weak_ptr<HLVCommandQueue> commandQueue_;
  bool delayResponses_ = false;  // main thread only
  bool droppedForDocument_ = false;  // main thread only: logged once per run of drops
  mutable std::mutex urlTransformerMutex_;
  UrlTransformer urlTransformer_;
  MainDispatcher& mainDispatcher_;
  TaskRunner& backgroundPool_;
};

}  // namespace halvane
