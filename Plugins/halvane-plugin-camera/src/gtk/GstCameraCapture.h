#pragma once
// The camera on the desktop: a modal window over the host window with a live
// preview, a shutter, "Retake"/"Use Photo", Cancel and (when editing is
// allowed) a square crop step. Frames come from GStreamer: a capture device
// found by GstDeviceMonitor, or the test source that HALVANE_CAMERA_SOURCE
// selects:
//
//   HALVANE_CAMERA_SOURCE=test           videotestsrc (its default pattern)
//   HALVANE_CAMERA_SOURCE=test:ball      videotestsrc with that pattern (a name it knows)
//   HALVANE_CAMERA_SOURCE=none           no camera at all
//
// The pipeline is built element by element; no outside text ever becomes a
// pipeline description. While the window is open the outside-event verb
// "camera shutter|retake|use|cancel" presses its buttons, and "ui-state"
// reports it under "camera".
//
// Thread rule: main thread, except available() (any thread).
#include "CameraServices.h"
#include "Platform/ServiceRegistry.h"

#include <memory>

namespace halvane::camera {

class CameraWindow;

class GstCameraCapture final : public CameraCapture {
 public:
  explicit GstCameraCapture(ServiceRegistry& services);
  ~GstCameraCapture() override;
  bool available() override;
  void capture(const HLVPickerRequest& request, HLVPickerDone done) override;
  // Whether the chosen source can be opened now (the device is free and
  // the user may read it).
  bool opens();

 private:
  ServiceRegistry& services_;
  std::shared_ptr<CameraWindow> window_;
};

}  // namespace halvane::camera
