#pragma once
// The browser window's widgets on the platform: the surface that holds the
// web view (a layer over the host window, or a sheet window), the toolbar,
// the location bar and the spinner. The window controller decides every
// frame and text (HLVInAppBrowserLayout.h); the chrome only places and shows
// them, and reports what the user does.
//
// Thread rule: main thread only; events are reported on the main thread,
// possibly from inside a call (the controller releases nothing inside one).
#include "HLVInAppBrowserLayout.h"
#include "Platform/Json.h"
#include "Platform/WebView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvane {

enum class IABPresentation { FullScreen, PageSheet, FormSheet };
enum class IABTransition { CoverVertical, FlipHorizontal, CrossDissolve };

struct IABChromeStyle {
  IABPresentation presentation = IABPresentation::FullScreen;
  IABTransition transition = IABTransition::CoverVertical;
  std::optional<Color> toolbarTint;
  bool toolbarTranslucent = true;
  std::string statusBarStyle;  // "lightcontent", "darkcontent", or "" (the strip as it is)
  std::string title;           // the sheet window's title
};

class InAppBrowserChrome {
 public:
  class Events {
   public:
    virtual ~Events() = default;
    virtual void chromeButtonPressed(IABToolbarItem item) = 0;
    // The window manager closed a sheet window: the user dismissed it.
    virtual void chromeDismissedByUser() = 0;
    // A dismissal has ended; the surface is no longer shown.
    virtual void chromeDidDisappear() = 0;
    // The surface changed size (the host window was resized).
    virtual void chromeDidResize() = 0;
  };

  virtual ~InAppBrowserChrome() = default;

  // The window's view in its own coordinates, and the status strip over its top edge.
  virtual Rect bounds() const = 0;
  virtual double statusStripHeight() const = 0;

  virtual void applyLayout(const IABLayout& layout) = 0;
  virtual void setToolbarButtons(const std::vector<IABToolbarButton>& buttons) = 0;
  virtual void setLocationText(const std::string& text) = 0;
  virtual void setSpinning(bool spinning) = 0;

  // Shows the surface; `willAppear` runs just before it becomes visible
  // (the controller lays out there).
  virtual void present(bool animated, std::function<void()> willAppear) = 0;
  // Hides it; Events::chromeDidDisappear follows once it is gone.
  virtual void dismiss(bool animated) = 0;
  virtual bool isPresented() const = 0;

  // What the platform shows, for the "ui-state" record (widget sizes and
  // the buttons' places on screen).
  virtual Json describe() const { return Json::object(); }
};

// Makes the chrome around a web view the controller created. Provided by
// the platform part of the package.
class InAppBrowserChromeFactory {
 public:
  virtual ~InAppBrowserChromeFactory() = default;
  virtual std::unique_ptr<InAppBrowserChrome> createChrome(WebView& webView, const IABChromeStyle& style,
                                                           InAppBrowserChrome::Events& events) = 0;
};

}  // namespace halvane
