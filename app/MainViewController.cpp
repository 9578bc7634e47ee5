/*
 * Shows the launch view fully opaque at once, without a fade, after the base class's own setup.
 */
#include "MainViewController.h"

void MainViewController::viewDidLoad() {
  HLVViewController::viewDidLoad();
  if (auto* window = hostWindow()) window->animateLaunchViewAlpha(1.0, std::chrono::milliseconds(0), nullptr);
}
