#pragma once
// Decides which URLs the main web view may load ("allow-navigation" in
// config.xml) and which it hands to the system instead ("allow-intent").
//
// The lists are read by a second pass over config.xml when the plugin is
// initialised, and never change afterwards. The navigation list always
// starts with "file://" (every file URL) and, when the engine serves the web
// content over an app scheme, "<scheme>://" (every URL of that scheme).
//
// For each navigation of the main web view:
//   allowed navigation        -> the web view navigates (a URL allowed by
//                                both lists is a navigation);
//   allowed intent            -> the web view stays; a tapped link, or a
//                                top-level navigation of another kind (type
//                                Other), is opened in the system;
//   neither                   -> refused and logged.
// See docs/navigation.md.
//
// Thread rule: main thread only.
#include "HLVAllowList.h"
#include "HLVHostEnvironment.h"
#include "HLVPlugin.h"
#include "HLVPluginHooks.h"
#include "HLVXMLParser.h"
#include "Platform/SystemURLOpener.h"
#include "Platform/WebView.h"

#include <string>
#include <vector>

namespace halvane {

// The classification of a URL (numbers fixed).
enum class HLVIntentAndNavigationFilterValue : int {
  IntentAllowed = 0,
  NavigationAllowed = 1,
  NoneAllowed = 2,
};

class HLVIntentAndNavigationFilter final : public HLVPlugin,
                                           public HLVNavigationHook,
                                           public HLVXMLParserDelegate,
                                           public HLVHostEnvironmentUser {
 public:
  HLVIntentAndNavigationFilter() = default;

  // HLVHostEnvironmentUser: keeps the system URL opener (none: intents are
  // never opened).
  void setHostEnvironment(const HLVHostEnvironment& environment) override;

  // Reads both lists from config.xml through the host. A host that is not an
  // HLVViewController gives no file: only the built-in entries are used.
  // A malformed file throws HLVConfigParseError
  // ("config.xml parse error line %ld col %ld").
  void pluginInitialize() override;

  // The second pass, one document.
  void parserDidStartDocument();
  void didStartElement(const std::string& elementName, const HLVXMLAttributes& attributes) override;
  void didEndElement(const std::string&) override {}
  void parserDidEndDocument();
  void parseErrorOccurred(const HLVXMLParseErrorInfo& error) override;

  // Classification with this plugin's lists.
  HLVIntentAndNavigationFilterValue filterUrl(const std::string& url) const;
  // Navigation allowed -> NavigationAllowed; else intent allowed ->
  // IntentAllowed; else NoneAllowed. Neither list logs.
  static HLVIntentAndNavigationFilterValue filterUrl(const std::string& url, const HLVAllowList& allowIntentsList,
                                                     const HLVAllowList& navigationsAllowList);

  // HLVNavigationHook: classifies request.url and decides (below).
  bool shouldOverrideLoadWithRequest(const URLRequest& request, NavigationType navigationType) override;

  // Whether an allowed intent is opened in the system: a tapped link always;
  // a navigation of type Other only when it is top-level (its main document
  // URL is its own URL); any other type never.
  static bool shouldOpenURLRequest(const URLRequest& request, NavigationType navigationType);

  // The answer for a classified request (false refuses the navigation).
  // Opens allowed intents through `opener` (may be none) when
  // shouldOpenURLRequest holds; logs refusals.
  static bool shouldOverrideLoadWithRequest(const URLRequest& request, NavigationType navigationType,
                                            HLVIntentAndNavigationFilterValue filterValue, SystemURLOpener* opener);

  // The entries read, and the lists built from them.
  const std::vector<std::string>& allowIntents() const { return allowIntents_; }
  const std::vector<std::string>& allowNavigations() const { return allowNavigations_; }
  const HLVAllowList& allowIntentsList() const { return allowIntentsList_; }
  const HLVAllowList& allowNavigationsList() const { return allowNavigationsList_; }

 private:
  std::vector<std::string> allowIntents_;
  std::vector<std::string> allowNavigations_;
  HLVAllowList allowIntentsList_{std::vector<std::string>{}};
  HLVAllowList allowNavigationsList_{std::vector<std::string>{}};
  std::shared_ptr<SystemURLOpener> urlOpener_;
};

}  // namespace halvane
