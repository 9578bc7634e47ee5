#pragma once
// Optional plugin hooks. A plugin takes part in navigation decisions or in
// serving the app scheme by also deriving from one of these interfaces; a
// plugin that derives from neither is never asked (HLVPlugin::navigationHook()
// and schemeTaskHook() answer none for it).
#include "HLVWebViewEngineProtocol.h"

namespace halvane {

using HLVSchemeTask = URLSchemeTask;  // one request of the app scheme

class HLVNavigationHook {
 public:
  virtual ~HLVNavigationHook() = default;
  // "shouldOverrideLoadWithRequest:navigationType:" — false refuses the navigation.
  virtual bool shouldOverrideLoadWithRequest(const URLRequest& request, NavigationType navigationType) = 0;
};

class HLVSchemeTaskHook {
 public:
  virtual ~HLVSchemeTaskHook() = default;
  // "overrideSchemeTask:" — true when the plugin serves the request itself.
  virtual bool overrideSchemeTask(HLVSchemeTask& task) = 0;
  // "stopSchemeTask:" — the web view cancelled a request the plugin serves.
  virtual void stopSchemeTask(HLVSchemeTask& task) = 0;
};

}  // namespace halvane
