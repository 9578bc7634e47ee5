#pragma once
#include "HLVViewController.h"

// The application's host: the launch view covers the web view until the
// first page has loaded.
class MainViewController : public halvane::HLVViewController {
 public:
  void viewDidLoad() override;

 protected:
  using HLVViewController::HLVViewController;
  friend class halvane::HLVViewController;
};
