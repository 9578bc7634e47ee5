#pragma once
// A temporary app folder (config.xml, Info.plist, www/) and a host view
// controller built on the platform fakes: the default engine makes its web
// view through FakeWebViewFactory, the host shows it in FakeHostWindow.
#include "BridgeTestSupport.h"
#include "HLVURL.h"
#include "HLVViewController.h"
#include "HLVWebViewEngine.h"
#include "Platform/testing/FakeWebView.h"
#include "TempDir.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace halvane::testing {

class TempApp {
 public:
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path www() const { return root() / "www"; }

  // Writes a file below the app folder, creating its folders.
  std::filesystem::path write(const std::string& relative, const std::string& content) {
    return writeFile(root() / relative, content);
  }
  // config.xml with the given elements inside <widget>.
  void writeConfig(const std::string& body) {
    write("config.xml", "<?xml version='1.0' encoding='utf-8'?>\n<widget id=\"org.example.app\">" + body +
                            "</widget>\n");
  }
  // Info.plist with the given key/value elements inside its <dict>.
  void writeInfoPlist(const std::string& dictBody) {
    write("Info.plist",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + dictBody + "</dict></plist>\n");
  }

 private:
  TempDir dir_{"hlv-host"};
};

// The scheme handlers of a configuration other than those the packages'
// services add (none in the core's tests; "hlvfile" where the file package
// is linked).
inline std::vector<std::pair<std::string, std::shared_ptr<URLSchemeHandler>>> appSchemeHandlers(
    const WebViewConfiguration& configuration) {
  std::vector<std::pair<std::string, std::shared_ptr<URLSchemeHandler>>> handlers;
  for (const auto& entry : configuration.schemeHandlers) {
    if (entry.first != "hlvfile") handlers.push_back(entry);
  }
  return handlers;
}

inline std::string preference(const std::string& name, const std::string& value) {
  return "<preference name=\"" + name + "\" value=\"" + value + "\"/>";
}

inline std::string feature(const std::string& name, const std::string& className, bool onload = false) {
  return "<feature name=\"" + name + "\"><param name=\"ios-package\" value=\"" + className + "\"/>" +
         (onload ? "<param name=\"onload\" value=\"true\"/>" : "") + "</feature>";
}

// The script the command delegate sends for a script given to evalJs.
inline std::string evalJsWrapped(const std::string& script) {
  return "try{halvane.require('halvane/exec').nativeEvalAndFetch(function(){" + script +
         "})}catch(e){console.log('exception nativeEvalAndFetch : '+e);};";
}

// Write the app folder through `app`, then call create() (or start(), which
// also runs viewDidLoad). Members are destroyed host first.
struct HostRig {
  HostRig() : factory(journal), window(journal) {
    app.write("www/index.html", "<html><body>start</body></html>");
    services->provideUnowned<WebViewFactory>(factory);
    services->provideUnowned<HostWindow>(window);
    services->provideUnowned<DialogPresenter>(dialogs);
  }
  HostRig(const HostRig&) = delete;
  HostRig& operator=(const HostRig&) = delete;

  HLVHostEnvironment environment() {
    HLVHostEnvironment environment{main, pool, center, bundle, SandboxPaths("org.example.app", app.root() / "data")};
    environment.frameworkWWWFolder = frameworkWWWFolder;
    environment.frameworkPluginsFolder = frameworkPluginsFolder;
    environment.services = services;
    return environment;
  }
  template <typename T = HLVViewController>
  T& create() {
    bundle = std::make_shared<Bundle>(app.root());
    auto made = HLVViewController::create<T>(environment());
    host = made;
    return *made;
  }
  HLVViewController& start() {
    if (!host) create();
    host->viewDidLoad();
    return *host;
  }

  FakeWebView& view() { return *factory.last(); }
  HLVWebViewEngine& engine() { return dynamic_cast<HLVWebViewEngine&>(*host->webViewEngine()); }
  // The file URL of a file below the app folder; a query or fragment after
  // the path is appended as written.
  std::string fileURL(const std::string& relative) {
    const auto cut = relative.find_first_of("?#");
    const std::string rest = cut == std::string::npos ? std::string() : relative.substr(cut);
    return fileURLFromPath(app.root() / relative.substr(0, cut)) + rest;
  }
  void post(const char* notification) { center.post(notification); }
  // The origin the web view reports for the app's own start page.
  std::string appOrigin() {
    const auto& assets = engine().assetsURL();
    return assets ? *assets : fileURL("www/index.html");
  }

  TempApp app;
  Journal journal = std::make_shared<std::vector<std::string>>();
  FakeMainDispatcher main;
  ManualTaskRunner pool;
  NotificationCenter center;
  FakeWebViewFactory factory;
  FakeHostWindow window;
  FakeDialogPresenter dialogs;
  std::filesystem::path frameworkWWWFolder;      // none unless a test sets one
  std::filesystem::path frameworkPluginsFolder;  // likewise
  // The fakes above, and whatever else a test provides.
  std::shared_ptr<ServiceRegistry> services = std::make_shared<ServiceRegistry>();
  std::shared_ptr<Bundle> bundle;
  std::shared_ptr<HLVViewController> host;
};

}  // namespace halvane::testing
