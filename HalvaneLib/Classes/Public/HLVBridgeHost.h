#pragma once
// What the command queue and the command delegate need of their host (the
// host view controller). The host owns the queue, the delegate, the engine
// and the plugin registry; the bridge objects keep only weak references to
// it, so after the host is gone their calls go nowhere.
//
// The engines, the scheme handlers and the built-in plugins reach the host
// only through this interface (never by down-casting to the view
// controller), so a test host or another host class serves them as well.
//
// Thread rule: main thread only, except settings() which is read-only.
#include "HLVSettings.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvane {

class Bundle;
class HLVCommandQueue;
class HLVPlugin;
class HLVWebViewEngineProtocol;
class HLVXMLParserDelegate;

class HLVBridgeHost {
 public:
  virtual ~HLVBridgeHost() = default;

  virtual std::shared_ptr<HLVWebViewEngineProtocol> webViewEngine() const = 0;
  // Case-insensitive service lookup; creates the plugin on first use.
  virtual std::shared_ptr<HLVPlugin> getCommandInstance(const std::string& pluginName) = 0;
  virtual std::shared_ptr<const HLVSettings> settings() const = 0;
  // Folder of the web app inside the bundle ("www").
  virtual std::string wwwFolderName() const = 0;
  // The application bundle, or none.
  virtual const Bundle* mainBundle() const = 0;

  // The queue the page's commands go to, or none.
  virtual std::shared_ptr<HLVCommandQueue> commandQueue() const { return nullptr; }
  // The live plugins in the order they were created (a copy: a hook may
  // create more plugins while the list is walked).
  virtual std::vector<std::shared_ptr<HLVPlugin>> pluginObjects() const { return {}; }
  // The service (feature) name config.xml maps to a plugin class, or none.
  virtual std::optional<std::string> serviceNameForClass(const std::string& className) const {
    (void)className;
    return std::nullopt;
  }
  // Whether config.xml's allow-intent list lets the URL be handed to the
  // system (the navigation filter of the host decides); false without one.
  virtual bool allowsIntent(const std::string& url) const {
    (void)url;
    return false;
  }
  // The custom scheme the web content is served over (the engine sets it in
  // scheme mode), or none in file mode.
  virtual std::optional<std::string> contentScheme() const { return std::nullopt; }
  virtual void setContentScheme(std::optional<std::string> scheme) { (void)scheme; }
  // The start page as configured, relative to the web folder, with its
  // query and fragment ("index.html?x=1#top").
  virtual std::string startPagePath() const { return "index.html"; }
  // The error page ("ErrorUrl") as a URL, or none.
  virtual std::optional<std::string> errorURL() { return std::nullopt; }
  // The framework's own page files (halvane.js ...), or an empty path.
  virtual std::filesystem::path frameworkWWWFolder() const { return {}; }
  // The plugin packages' folder (page modules in <package>/www/), or an empty path.
  virtual std::filesystem::path frameworkPluginsFolder() const { return {}; }
  // The app's own sandbox folder (Documents, Library, tmp below it), or an
  // empty path. With the bundle it is all a page may reach by file path.
  virtual std::filesystem::path sandboxHome() const { return {}; }
  // Runs the parser delegate over config.xml (plugins that read elements of
  // their own); does nothing without a configuration file.
  virtual void parseSettingsWithParser(HLVXMLParserDelegate& delegate) { (void)delegate; }
  // Fades the launch view in or out.
  virtual void showLaunchScreen(bool visible) { (void)visible; }
};

}  // namespace halvane
