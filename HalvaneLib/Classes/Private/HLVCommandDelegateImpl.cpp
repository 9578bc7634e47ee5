#include "HLVCommandDelegateImpl.h"

#include "HLVCommandQueue.h"
#include "HLVWebViewEngineProtocol.h"
#include "Platform/Bundle.h"
#include "Platform/Logger.h"

#include <fmt/format.h>

namespace halvane {

std::shared_ptr<HLVCommandDelegateImpl> HLVCommandDelegateImpl::initWithViewController(
    std::weak_ptr<HLVBridgeHost> host, std::weak_ptr<HLVCommandQueue> commandQueue, MainDispatcher& mainDispatcher,
    TaskRunner& backgroundPool) {
  auto delegate = std::shared_ptr<HLVCommandDelegateImpl>(
      new HLVCommandDelegateImpl(std::move(host), commandQueue, mainDispatcher, backgroundPool));
  // The queue answers commands it cannot dispatch through this delegate.
  if (auto queue = commandQueue.lock()) queue->setCommandDelegate(delegate);
  return delegate;
}

HLVCommandDelegateImpl::HLVCommandDelegateImpl(std::weak_ptr<HLVBridgeHost> host,
                                               std::weak_ptr<HLVCommandQueue> commandQueue,
                                               MainDispatcher& mainDispatcher, TaskRunner& backgroundPool)
    : viewController_(std::move(host)),
      commandQueue_(std::move(commandQueue)),
      mainDispatcher_(mainDispatcher),
      backgroundPool_(backgroundPool) {}

std::optional<std::filesystem::path> HLVCommandDelegateImpl::pathForResource(const std::string& resourcepath) const {
  auto host = viewController_.lock();
  const Bundle* bundle = host ? host->mainBundle() : nullptr;
  if (!bundle) return std::nullopt;
  const auto slash = resourcepath.rfind('/');
  const std::string fileName = slash == std::string::npos ? resourcepath : resourcepath.substr(slash + 1);
  const std::string directoryPart = slash == std::string::npos ? std::string() : resourcepath.substr(0, slash);
  std::string directory = host->wwwFolderName();
  if (!directoryPart.empty()) directory = fmt::format("{}/{}", directory, directoryPart);
  if (fileName.empty()) return std::nullopt;
  // Only files of the web folder: no ".." step may lead out of it.
  for (const auto& part : std::filesystem::path(resourcepath)) {
    if (part == "..") return std::nullopt;
  }
  return bundle->pathForResource(fileName, "", directory);
}

std::shared_ptr<HLVPlugin> HLVCommandDelegateImpl::getCommandInstance(const std::string& pluginName) {
  auto host = viewController_.lock();
  return host ? host->getCommandInstance(pluginName) : nullptr;
}

bool HLVCommandDelegateImpl::isValidCallbackId(const std::optional<std::string>& callbackId) {
  if (!callbackId || callbackId->size() > kMaxCallbackIdLength) return false;
  for (char c : *callbackId) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

std::optional<std::string> HLVCommandDelegateImpl::callbackScript(const HLVPluginResult& result,
                                                                  std::string_view callbackId) {
  std::optional<std::string> arguments = result.argumentsAsJSON();
  if (!arguments) return std::nullopt;
  // One call with one JSON argument: JavaScriptCore runs a script of this
  // shape without parsing and compiling it as a program, and the page's
  // __halvaneCallback hands it to exec.nativeCallback. The callback id is
  // checked to hold no quote or backslash before it gets here.
  std::string script;
  script.reserve(40 + callbackId.size() + arguments->size());
  script += "__halvaneCallback([\"";
  script += callbackId;
  script += "\",";
  script += std::to_string(static_cast<unsigned>(result.status()));
  script += ',';
  script += *arguments;
  script += result.keepCallback() ? ",1])" : ",0])";
  return script;
}

std::string HLVCommandDelegateImpl::evalAndFetchScript(std::string_view js) {
  return fmt::format(
      "try{{halvane.require('halvane/exec').nativeEvalAndFetch(function(){{{}}})}}catch(e){{console.log('exception "
      "nativeEvalAndFetch : '+e);}};",
      js);
}

void HLVCommandDelegateImpl::sendPluginResult(const HLVPluginResult& result,
                                              const std::optional<std::string>& callbackId) {
  if (callbackId && *callbackId == "INVALID") return;
  // A pop-up page's command: its own id, answered in its window.
  const auto [pageId, window] = callbackId ? hlvSplitCallbackId(*callbackId) : std::pair<std::string_view, uint64_t>{};
  if (!isValidCallbackId(callbackId ? std::optional<std::string>(pageId) : std::nullopt)) {
    logLine("Invalid callback id received by sendPluginResult");
    return;
  }
  std::optional<std::string> script = callbackScript(result, pageId);
  if (!script) {
    logf("ERROR: The result for callback id '{}' cannot be encoded as JSON and is not delivered.", *callbackId);
    return;
  }
  evalJsHelper(std::move(*script), window);
}

void HLVCommandDelegateImpl::evalJs(const std::string& js) { evalJs(js, true); }

void HLVCommandDelegateImpl::evalJs(const std::string& js, bool scheduledOnRunLoop) {
  std::string wrapped = evalAndFetchScript(js);
  if (scheduledOnRunLoop || !mainDispatcher_.isMainThread()) {
    // Off the main thread an immediate evaluation would touch the web view
    // from the wrong thread: it is carried to the main thread instead.
    evalJsHelper(std::move(wrapped));
  } else {
    evalJsHelper2(wrapped);
  }
}

void HLVCommandDelegateImpl::evalJsHelper(std::string js, uint64_t window) {
  // Main-thread state is read only once we know we are on the main thread.
  bool defer = !mainDispatcher_.isMainThread() || delayResponses_;
  if (!defer) {
    auto queue = commandQueue_.lock();
    defer = queue && queue->currentlyExecuting();
  }
  if (!defer) {
    evalJsHelper2(js, window);
    return;
  }
  mainDispatcher_.post([weakSelf = weak_from_this(), js = std::move(js), window] {
    if (auto self = weakSelf.lock()) self->evalJsHelper2(js, window);
  });
}

void HLVCommandDelegateImpl::evalJsHelper2(const std::string& js, uint64_t window) {
  auto host = viewController_.lock();
  auto engine = host ? host->webViewEngine() : nullptr;
  if (!engine) return;
  if (window != 0) return engine->evaluateJavaScriptInWindow(window, js);
  // Answers, events and host scripts are for the app's own pages: after the
  // app navigated to a remote page they are dropped, not handed to it.
  if (!engine->mainDocumentIsBridgeOrigin()) {
    if (!droppedForDocument_) logLine("Dropped answers for the page shown: it is not one of the app's own pages");
    droppedForDocument_ = true;
    return;
  }
  droppedForDocument_ = false;
  // No completion: the value is not handed over, so nothing a page answers
  // (a remote page may have replaced the page module) can become a command.
  engine->evaluateJavaScript(js, nullptr);
}

void HLVCommandDelegateImpl::flushCommandQueueWithDelayedJs() {
  auto queue = commandQueue_.lock();
  if (!queue) return;
  delayResponses_ = true;
  struct Restore {
    bool& flag;
    ~Restore() { flag = false; }
  } restore{delayResponses_};
  queue->executePending();
}

void HLVCommandDelegateImpl::runInBackground(Task block) {
  if (block) backgroundPool_.post(std::move(block));
}

void HLVCommandDelegateImpl::runOnMainThread(Task block) {
  if (block) mainDispatcher_.post(std::move(block));
}

std::shared_ptr<const HLVSettings> HLVCommandDelegateImpl::settings() const {
  if (auto host = viewController_.lock()) {
    if (auto settings = host->settings()) return settings;
  }
  static const auto kEmpty = std::make_shared<const HLVSettings>();
  return kEmpty;
}

HLVCommandDelegate::UrlTransformer HLVCommandDelegateImpl::urlTransformer() const {
  std::lock_guard lock(urlTransformerMutex_);
  return urlTransformer_;
}

void HLVCommandDelegateImpl::setUrlTransformer(UrlTransformer transformer) {
  std::lock_guard lock(urlTransformerMutex_);
  urlTransformer_ = std::move(transformer);
}

}  // namespace halvane
