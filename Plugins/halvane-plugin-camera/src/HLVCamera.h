#pragma once
// "Camera": a picture or video from the camera or the photo library, answered
// as a data URI or as the URL of a temporary "hlv_photo_" file.
//
// "takePicture" checks the source and the permission, shows the camera
// window or the library chooser, and turns the picked picture into its
// answer (orientation, scaling, encoding, metadata, GPS, album copy) off the
// main thread. One picture at a time: a second "takePicture" while one is on
// its way answers ERROR and leaves the first alone. "cleanup" deletes the
// temporary pictures, "repositionPopover" only records the placement: a
// desktop has no tablet popover (popoverSupported is always false).
//
// Services: CameraCapture, LibraryChooser, CameraAccess, LocationSource,
// ImageWork, PrivacySettings (CameraServices.h), the file package's
// HLVPhotoLibrary, DialogPresenter. Thread rule: actions and flow steps on
// the main thread; image work and file writing on the background pool.
#include "CameraServices.h"
#include "HLVHostEnvironment.h"
#include "HLVCall.h"
#include "HLVPhotoLibrary.h"
#include "HLVPictureOptions.h"
#include "HLVPlugin.h"
#include "Platform/Dialogs.h"
#include "Platform/Dispatcher.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace halvane {

class HLVCamera : public HLVPlugin, public HLVHostEnvironmentUser {
 public:
  // How long a camera picture waits for its location before it is answered
  // without GPS.
  static constexpr std::chrono::milliseconds kLocationTimeLimit{10000};

  void setHostEnvironment(const HLVHostEnvironment& environment) override;

  void takePicture(HLVCall call);
  void cleanup(HLVCall call);
  void repositionPopover(HLVCall call);

  // True from "takePicture" until its answer has been sent.
  bool pictureInProgress() const { return flow_ != nullptr; }
  const HLVPopoverOptions& popoverOptions() const { return popoverOptions_; }

 private:
  struct Flow;
  void checkPermission(std::shared_ptr<Flow> flow, bool libraryGranted);
  void showAccessAlert(std::shared_ptr<Flow> flow);
  void showPicker(std::shared_ptr<Flow> flow);
  void picked(std::shared_ptr<Flow> flow, HLVPickedMedia media);
  void buildPicture(std::shared_ptr<Flow> flow, HLVPickedMedia media);
  void startLocation(std::shared_ptr<Flow> flow);
  void finishWithLocation(std::shared_ptr<Flow> flow, std::optional<HLVLocation> location);
  // Writes or encodes the bytes as the destination asks and answers.
  void answerPicture(const std::shared_ptr<Flow>& flow, const std::string& bytes);
  // Sends the flow's one answer and ends the flow (any thread).
  void finish(const std::shared_ptr<Flow>& flow, int status, const std::string& message);
  std::string transformedURL(const std::string& url) const;
  std::int64_t nowSeconds() const;

  MainDispatcher* main_ = nullptr;
  std::shared_ptr<const Bundle> bundle_;
  std::filesystem::path temporaryFolder_;
  std::string displayName_;
  std::shared_ptr<CameraCapture> capture_;
  std::shared_ptr<LibraryChooser> chooser_;
  std::shared_ptr<CameraAccess> access_;
  std::shared_ptr<LocationSource> location_;
  std::shared_ptr<ImageWork> imageWork_;
  std::shared_ptr<PrivacySettings> privacy_;
  std::shared_ptr<HLVPhotoLibrary> library_;
  std::shared_ptr<DialogPresenter> dialogs_;

  std::shared_ptr<Flow> flow_;
  HLVPopoverOptions popoverOptions_;
};

}  // namespace halvane
