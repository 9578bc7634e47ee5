#pragma once
// The host view controller's answers about the status bar (the `StatusBar`
// extension of the view controller): whether it prefers the bar hidden and
// which style it prefers, from values the status-bar plugin sets. One per
// host, kept in the host's service registry. Refreshing the appearance
// applies the answers to the device chrome's strip.
#include "Platform/DeviceChrome.h"

#include <memory>
#include <optional>

namespace halvane {

class StatusBarAppearance {
 public:
  explicit StatusBarAppearance(std::shared_ptr<DeviceChrome> chrome) : chrome_(std::move(chrome)) {}

  // sb_hideStatusBar and sb_statusBarStyle; unset until the plugin sets them.
  std::optional<bool> hideStatusBar;
  std::optional<int> statusBarStyle;

  bool prefersStatusBarHidden() const { return hideStatusBar.value_or(false); }
  int preferredStatusBarStyle() const { return statusBarStyle.value_or(0); }

  // The system asking the view controller again.
  void setNeedsStatusBarAppearanceUpdate() {
    if (!chrome_) return;
    chrome_->setStatusBarHidden(prefersStatusBarHidden());
    chrome_->setStatusBarStyle(preferredStatusBarStyle());
  }

 private:
  std::shared_ptr<DeviceChrome> chrome_;
};

}  // namespace halvane
