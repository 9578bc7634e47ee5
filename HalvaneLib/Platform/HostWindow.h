#pragma once
// The host's window: a root view holding the web view and, above it, the
// launch view that covers the page until it has loaded.
//
// Thread rule: main thread only.
#include "WebView.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace halvane {

// Hears the window's own changes, in the order they happen. Every call on
// the main thread.
class HostWindowObserver {
 public:
  virtual ~HostWindowObserver() = default;
  // The content is about to be laid out: at a new size when `resized` (the
  // first layout after showing is not a resize), in points.
  virtual void windowWillLayout(double width, double height, bool resized) {
    (void)width;
    (void)height;
    (void)resized;
  }
  // The content has been laid out.
  virtual void windowDidLayout() {}
  // The window stops being seen (minimised, hidden or closing), or is seen
  // again; each pair is reported as it happens, never twice in a row.
  virtual void windowWillHide() {}
  virtual void windowDidHide() {}
  virtual void windowWillShow() {}
  virtual void windowDidShow() {}
};

class HostWindow {
 public:
  virtual ~HostWindow() = default;

  virtual Rect bounds() const = 0;
  virtual void setTitle(const std::string& title) = 0;

  // Puts the web view into the root view, behind the launch view. The window
  // does not own the web view; removeWebView() takes it out again.
  virtual void setWebView(WebView* webView) = 0;
  virtual void removeWebView() = 0;

  // Builds the launch view (opacity 0), optionally showing an image centred.
  virtual void createLaunchView(const std::optional<std::filesystem::path>& image) = 0;
  virtual bool hasLaunchView() const = 0;
  // Changes the launch view's opacity over `duration`; `then` runs once the
  // animation has ended (at once for a zero duration).
  virtual void animateLaunchViewAlpha(double alpha, std::chrono::milliseconds duration,
                                      std::function<void()> then) = 0;
  virtual double launchViewAlpha() const = 0;

  virtual void setBackgroundColor(const Color& color) = 0;
  virtual void setLaunchBackgroundColor(const Color& color) = 0;

  // Saves the whole window as it shows now (every child, the launch view and
  // other overlays included) as a PNG at `path`, then calls `done` once, with
  // no error when the file was written. A window without snapshots answers
  // an error.
  virtual void saveSnapshot(const std::filesystem::path& path, SnapshotCompletion done) {
    (void)path;
    done(WebError{"halvane", 0, "snapshots are not supported"});
  }

  virtual void present() = 0;
  virtual void close() = 0;

  // One observer at a time, not owned; null to stop. A window that reports
  // no changes ignores it.
  virtual void setObserver(HostWindowObserver* observer) { (void)observer; }
};

// Creates the platform's web views and windows.
class WebViewFactory {
 public:
  virtual ~WebViewFactory() = default;
  virtual std::unique_ptr<WebView> createWebView(const Rect& frame, const WebViewConfiguration& configuration) = 0;
};

}  // namespace halvane
