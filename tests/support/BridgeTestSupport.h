#pragma once
// Test doubles for the bridge: a fake web view engine that records the
// scripts it evaluates and can answer them, a host, a hand-driven clock, and
// a fixture wiring queue, delegate and registry the way the host does.
#include "HLVBridgeHost.h"
#include "HLVClock.h"
#include "HLVCommandDelegateImpl.h"
#include "HLVCommandQueue.h"
#include "HLVPlugin.h"
#include "HLVPluginRegistry.h"
#include "HLVWebViewEngineProtocol.h"
#include "Platform/Bundle.h"
#include "Platform/Logger.h"
#include "Platform/NotificationCenter.h"
#include "Platform/testing/FakeDispatcher.h"

#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <thread>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvane::testing {

// Time that moves only when told to.
class StepClock {
 public:
  HLVClock clock() {
    return [this] { return now_; };
  }
  void advance(std::chrono::microseconds by) { now_ += by; }

 private:
  std::chrono::steady_clock::time_point now_{std::chrono::seconds(1000)};
};

class FakeWebViewEngine final : public HLVWebViewEngineProtocol {
 public:
  // Answers a script with a value (e.g. a batch text), or nothing.
  using Answer = std::function<std::optional<Json>(const std::string& script)>;

  // With a dispatcher, completions are posted to it (like a real engine);
  // without one they run at once.
  explicit FakeWebViewEngine(MainDispatcher* dispatcher = nullptr) : dispatcher_(dispatcher) {}

  bool initWithFrame(const HLVRect&) override { return true; }
  bool initWithFrame(const HLVRect&, std::shared_ptr<WebViewConfiguration>) override { return true; }
  WebView* engineWebView() const override { return view_; }
  std::shared_ptr<HLVNavigation> loadRequest(const HLVURLRequest& request) override {
    url_ = request.url;
    return nullptr;
  }
  std::shared_ptr<HLVNavigation> loadHTMLString(const std::string&, const std::optional<std::string>&) override {
    return nullptr;
  }
  void evaluateJavaScript(const std::string& script, EvaluationCompletion completion) override {
    ++evaluationCount;
    if (keepScripts) {
      scripts.push_back(script);
      evaluatedOnMainThread.push_back(dispatcher_ == nullptr || dispatcher_->isMainThread());
    }
    std::optional<Json> value = answer ? answer(script) : std::nullopt;
    if (!completion) return;
    if (dispatcher_) {
      dispatcher_->post([completion, value] { completion(value, std::nullopt); });
    } else {
      completion(value, std::nullopt);
    }
  }
  std::optional<std::string> URL() const override { return url_; }
  std::optional<std::string> appPageOrigin() const override { return pageOrigin; }
  bool mainDocumentIsBridgeOrigin() const override { return showsBridgeOrigin; }
  bool isBridgeDocument(const std::string& url) const override { return bridgeDocument ? bridgeDocument(url) : true; }
  bool canLoadRequest(const HLVURLRequest&) override { return true; }
  void updateWithInfo(const HLVWebViewEngineUpdateInfo&) override {}

  // Makes the engine report another web view (identity only).
  void setView(WebView* view) { view_ = view; }
  static WebView* fakeView(int& token) { return reinterpret_cast<WebView*>(&token); }

  std::vector<std::string> scripts;
  std::vector<bool> evaluatedOnMainThread;
  std::size_t evaluationCount = 0;
  bool keepScripts = true;  // false: count only (benchmarks)
  Answer answer;
  std::optional<std::string> pageOrigin;  // what appPageOrigin answers
  bool showsBridgeOrigin = true;          // what mainDocumentIsBridgeOrigin answers
  std::function<bool(const std::string&)> bridgeDocument;  // isBridgeDocument; none: every document

 private:
  MainDispatcher* dispatcher_;
  int viewToken_ = 0;
  WebView* view_ = fakeView(viewToken_);
  std::optional<std::string> url_;
};

class FakeBridgeHost final : public HLVBridgeHost {
 public:
  explicit FakeBridgeHost(NotificationCenter& center) : registry(center) {}

  std::shared_ptr<HLVWebViewEngineProtocol> webViewEngine() const override { return engine; }
  std::shared_ptr<HLVPlugin> getCommandInstance(const std::string& pluginName) override {
    return registry.getCommandInstance(pluginName);
  }
  std::shared_ptr<const HLVSettings> settings() const override { return settingsMap; }
  std::string wwwFolderName() const override { return "www"; }
  const Bundle* mainBundle() const override { return bundle.get(); }
  std::optional<std::string> contentScheme() const override { return scheme; }
  bool allowsIntent(const std::string& url) const override { return intentAllowed && intentAllowed(url); }
  void setContentScheme(std::optional<std::string> value) override { scheme = std::move(value); }

  HLVPluginRegistry registry;
  std::optional<std::string> scheme;
  std::function<bool(const std::string& url)> intentAllowed;  // config.xml's allow-intent list
  std::shared_ptr<FakeWebViewEngine> engine;
  std::shared_ptr<const HLVSettings> settingsMap = std::make_shared<HLVSettings>();
  std::unique_ptr<Bundle> bundle;
};

// The host's wiring: queue, then delegate, then the registry bound to both.
struct BridgeRig {
  using PluginsMap = std::map<std::string, std::string>;
  // BridgeRig rig({{"Service", "ClassName"}}) works as well as a map.
  BridgeRig(std::initializer_list<PluginsMap::value_type> pluginsMap, bool asyncEngine = true)
      : BridgeRig(PluginsMap(pluginsMap), asyncEngine) {}
  explicit BridgeRig(PluginsMap pluginsMap = {}, bool asyncEngine = true)
      : host(std::make_shared<FakeBridgeHost>(center)) {
    host->engine = std::make_shared<FakeWebViewEngine>(asyncEngine ? &main : nullptr);
    queue = HLVCommandQueue::initWithViewController(host, main, pool, clock.clock());
    delegate = HLVCommandDelegateImpl::initWithViewController(host, queue, main, pool);
    host->registry.setPluginsMap(pluginsMap);
    host->registry.setWebViewEngine(host->engine);
    host->registry.setViewController(host);
    host->registry.setCommandDelegate(delegate);
  }
  ~BridgeRig() {
    if (host) host->registry.disposeAll();
  }
  BridgeRig(const BridgeRig&) = delete;
  BridgeRig& operator=(const BridgeRig&) = delete;

  FakeWebViewEngine& engine() { return *host->engine; }

  FakeMainDispatcher main;
  ManualTaskRunner pool;
  NotificationCenter center;
  StepClock clock;
  std::shared_ptr<FakeBridgeHost> host;
  std::shared_ptr<HLVCommandQueue> queue;
  std::shared_ptr<HLVCommandDelegateImpl> delegate;
};

// A main loop run one task at a time by the test.
class StepDispatcher final : public MainDispatcher {
 public:
  void post(Task task) override { tasks_.push_back(std::move(task)); }
  void postDelayed(std::chrono::milliseconds, Task task) override { tasks_.push_back(std::move(task)); }
  bool isMainThread() const override { return std::this_thread::get_id() == thread_; }
  bool runOne() {
    if (tasks_.empty()) return false;
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    task();
    return true;
  }
  std::size_t pending() const { return tasks_.size(); }

 private:
  std::deque<Task> tasks_;
  std::thread::id thread_ = std::this_thread::get_id();
};

// Captures the log for the lifetime of the object.
struct LogCapture {
  LogCapture() : sink(std::make_shared<CaptureLogSink>()), scope(sink) {}
  std::vector<std::string> lines() const { return sink->lines(); }
  bool contains(std::string_view fragment) const { return sink->contains(fragment); }
  std::size_t count(std::string_view fragment) const {
    std::size_t n = 0;
    for (const auto& line : sink->lines()) n += line.find(fragment) != std::string::npos;
    return n;
  }
  std::shared_ptr<CaptureLogSink> sink;
  ScopedLogSink scope;
};

// The script the command delegate evaluates to deliver one result:
// __halvaneCallback([id, status, message, keep]).
inline std::string delivery(const std::string& id, const std::string& json, int status = 1, int keep = 0) {
  return "__halvaneCallback([\"" + id + "\"," + std::to_string(status) + "," + json + "," + std::to_string(keep) +
         "])";
}

}  // namespace halvane::testing
