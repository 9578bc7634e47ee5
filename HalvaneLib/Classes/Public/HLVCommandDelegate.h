#pragma once
// What every plugin may call on its host: answers to the page, script
// evaluation, plugin lookup, background work, settings and resource paths.
#include "HLVSettings.h"
#include "Platform/Dispatcher.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace halvane {

class HLVPlugin;
class HLVPluginResult;

class HLVCommandDelegate {
 public:
  // Rewrites a URL text (e.g. file URLs handed to the page).
  using UrlTransformer = std::function<std::string(const std::string& url)>;

  virtual ~HLVCommandDelegate() = default;

  // A file of the web folder inside the bundle ("css/app.css"), or none;
  // a path with a ".." step is refused.
  virtual std::optional<std::filesystem::path> pathForResource(const std::string& resourcepath) const = 0;
  // The host's plugin lookup (main thread only).
  virtual std::shared_ptr<HLVPlugin> getCommandInstance(const std::string& pluginName) = 0;
  // Answers the page. Safe from any thread.
  virtual void sendPluginResult(const HLVPluginResult& result, const std::optional<std::string>& callbackId) = 0;
  // Evaluates a script in the page, scheduled. Safe from any thread.
  virtual void evalJs(const std::string& js) = 0;
  // scheduledOnRunLoop == false evaluates at once; called off the main
  // thread it is carried to the main thread like a scheduled one.
  virtual void evalJs(const std::string& js, bool scheduledOnRunLoop) = 0;
  // Runs the work on the background pool. Safe from any thread.
  virtual void runInBackground(Task block) = 0;
  // Runs the work on a later turn of the main loop. Safe from any thread.
  virtual void runOnMainThread(Task block) = 0;
  // The host's preferences (read-only). Safe from any thread.
  virtual std::shared_ptr<const HLVSettings> settings() const = 0;
  // Safe from any thread.
  virtual UrlTransformer urlTransformer() const = 0;
  virtual void setUrlTransformer(UrlTransformer transformer) = 0;
};

}  // namespace halvane
