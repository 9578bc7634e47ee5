#pragma once
// The host view controller: reads config.xml, owns the command queue, the
// command delegate, the web view engine and the plugin registry, loads the
// start page, shows and hides the launch view, and turns application
// lifecycle changes into document events of the page.
//
// Create it with HLVViewController::create<T>(environment); the one-time
// initialisation runs there. viewDidLoad() then builds everything; it
// throws HLVStartupError when the host cannot run (configuration missing or
// malformed, no usable default engine).
//
// Thread rule: main thread only.
#include "HLVBridgeHost.h"
#include "HLVHostEnvironment.h"
#include "HLVPluginRegistry.h"
#include "HLVSettings.h"
#include "HLVWebViewEngineProtocol.h"
#include "HLVXMLParser.h"
#include "Platform/HostWindow.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvane {

class HLVCommandDelegateImpl;
class HLVCommandQueue;

// A start-up failure that leaves the host unusable.
class HLVStartupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// View notifications posted by the host (names exact).
inline constexpr const char* kHLVViewWillAppearNotification = "HLVViewWillAppearNotification";
inline constexpr const char* kHLVViewDidAppearNotification = "HLVViewDidAppearNotification";
inline constexpr const char* kHLVViewWillDisappearNotification = "HLVViewWillDisappearNotification";
inline constexpr const char* kHLVViewDidDisappearNotification = "HLVViewDidDisappearNotification";
inline constexpr const char* kHLVViewWillLayoutSubviewsNotification = "HLVViewWillLayoutSubviewsNotification";
inline constexpr const char* kHLVViewDidLayoutSubviewsNotification = "HLVViewDidLayoutSubviewsNotification";
inline constexpr const char* kHLVViewWillTransitionToSizeNotification = "HLVViewWillTransitionToSizeNotification";

// Interface orientation numbers.
enum HLVInterfaceOrientation : int {
  HLVInterfaceOrientationPortrait = 1,
  HLVInterfaceOrientationPortraitUpsideDown = 2,
  HLVInterfaceOrientationLandscapeRight = 3,
  HLVInterfaceOrientationLandscapeLeft = 4,
};

class HLVViewController : public HLVBridgeHost, public std::enable_shared_from_this<HLVViewController> {
 public:
  template <typename T = HLVViewController>
  static std::shared_ptr<T> create(const HLVHostEnvironment& environment) {
    std::shared_ptr<T> controller(new T(environment));
    controller->__init();
    return controller;
  }
  ~HLVViewController() override;

  // HLVBridgeHost
  std::shared_ptr<HLVWebViewEngineProtocol> webViewEngine() const override { return webViewEngine_; }
  std::shared_ptr<HLVPlugin> getCommandInstance(const std::string& pluginName) override;
  std::shared_ptr<const HLVSettings> settings() const override { return settings_; }
  std::string wwwFolderName() const override { return wwwFolderName_.value_or("www"); }
  const Bundle* mainBundle() const override { return environment_.bundle.get(); }
  std::shared_ptr<HLVCommandQueue> commandQueue() const override { return commandQueue_; }
  std::vector<std::shared_ptr<HLVPlugin>> pluginObjects() const override { return registry_.pluginsInOrder(); }
  bool allowsIntent(const std::string& url) const override;
  std::optional<std::string> serviceNameForClass(const std::string& className) const override;
  std::optional<std::string> contentScheme() const override { return appScheme; }
  void setContentScheme(std::optional<std::string> scheme) override { appScheme = std::move(scheme); }
  std::string startPagePath() const override { return startPage.value_or("index.html"); }
  std::filesystem::path frameworkWWWFolder() const override { return environment_.frameworkWWWFolder; }
  std::filesystem::path frameworkPluginsFolder() const override { return environment_.frameworkPluginsFolder; }
  std::filesystem::path sandboxHome() const override { return environment_.sandbox.home(); }

  const HLVHostEnvironment& environment() const { return environment_; }
  std::shared_ptr<HLVCommandDelegateImpl> commandDelegate() const { return commandDelegate_; }
  HLVPluginRegistry& registry() { return registry_; }
  bool initialized() const { return initialized_; }
  const std::vector<int>& supportedOrientations() const { return supportedOrientations_; }
  const std::vector<std::string>& startupPluginNames() const { return startupPluginNames_; }
  WebView* webView() const;
  // The window the host shows its views in, or none.
  HostWindow* hostWindow() const { return environment_.service<HostWindow>().get(); }

  // Set before viewDidLoad to override the file's values.
  std::optional<std::string> startPage;
  std::optional<std::string> configFile;
  void setWwwFolderName(std::string folder) { wwwFolderName_ = std::move(folder); }
  // A URL slot for subclasses; the host never reads it.
  std::optional<std::string> openURL;
  // The custom scheme of the web content, set by the engine.
  std::optional<std::string> appScheme;

  // The view lifecycle, driven by the application delegate.
  virtual void viewDidLoad();
  virtual void viewWillAppear();
  virtual void viewDidAppear();
  virtual void viewWillDisappear();
  virtual void viewDidDisappear();
  virtual void viewWillLayoutSubviews();
  virtual void viewDidLayoutSubviews();
  virtual void viewWillTransitionToSize(double width, double height);
  virtual void didReceiveMemoryWarning();
  // Whether didReceiveMemoryWarning passed the warning on (for tests).
  int forwardedMemoryWarnings() const { return forwardedMemoryWarnings_; }

  // Configuration.
  std::optional<std::filesystem::path> configFilePath();
  void parseSettingsWithParser(HLVXMLParserDelegate& delegate) override;
  void loadSettings();
  std::optional<std::string> appUrl();
  std::optional<std::string> errorURL() override;
  // The start request's time-out in seconds: the "StartPageTimeout"
  // preference, 20 when absent or not positive.
  double startPageTimeout() const;
  // Why the start page could not be loaded (it is not in the web folder),
  // or none; the error page is shown instead.
  const std::optional<std::string>& startPageFailure() const { return startPageFailure_; }

  // Engine and views.
  WebView* newHalvaneViewWithFrame(const Rect& bounds);
  std::shared_ptr<HLVWebViewEngineProtocol> initWebViewEngine(const std::string& className, const Rect& bounds);
  // A subclass may hand the engine a ready configuration.
  virtual std::shared_ptr<WebViewConfiguration> configuration() { return nullptr; }
  void createLaunchView();
  void createGapView();

  // Registry.
  void registerPlugin(const std::shared_ptr<HLVPlugin>& plugin, const std::string& className);
  void registerPluginWithName(const std::shared_ptr<HLVPlugin>& plugin, const std::string& pluginName);

  std::optional<std::string> appURLScheme() const;
  static bool isUrlEmpty(const std::optional<std::string>& url);
  bool checkAndReinitViewUrl();
  void showLaunchScreen(bool visible) override;

  static std::vector<int> parseInterfaceOrientations(const Json& orientations);
  bool supportsOrientation(int orientation) const;
  unsigned supportedInterfaceOrientations() const;
  bool shouldAutorotate() const { return true; }

  // Lifecycle handlers.
  void onAppWillTerminate();
  void onAppWillResignActive();
  void onAppWillEnterForeground();
  void onAppDidBecomeActive();
  void onAppDidEnterBackground();
  void onWebViewPageDidLoad();

 protected:
  explicit HLVViewController(const HLVHostEnvironment& environment);

 private:
  void __init();
  void createStartupPlugins();
  void loadStartPage();
  void applyBackgroundColors();
  void sendLifecycleScript(const char* script, bool scheduled);
  void prepare(const std::shared_ptr<HLVPlugin>& plugin);

  HLVHostEnvironment environment_;
  // Turns the window's changes into the view lifecycle calls (layout, size
  // transition, disappear and appear).
  std::unique_ptr<HostWindowObserver> windowObserver_;
  std::shared_ptr<HLVWebViewEngineProtocol> webViewEngine_;
  std::shared_ptr<HLVCommandDelegateImpl> commandDelegate_;
  std::shared_ptr<HLVCommandQueue> commandQueue_;
  bool initialized_ = false;
  // Set by the first finished page load: lifecycle events before it would
  // reach a page that has not defined halvane yet, so they are not sent.
  bool pageLoadedOnce_ = false;
  std::optional<std::string> startPageFailure_;
  std::vector<int> supportedOrientations_;
  HLVPluginRegistry registry_;
  std::vector<std::string> startupPluginNames_;
  std::shared_ptr<HLVSettings> settings_ = std::make_shared<HLVSettings>();
  std::optional<std::string> wwwFolderName_;
  std::vector<NotificationCenter::Observation> observations_;
  int forwardedMemoryWarnings_ = 0;
};

}  // namespace halvane
