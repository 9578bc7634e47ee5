#pragma once
// The platform services the camera plugin works through. The GTK part
// provides them (src/gtk/), tests provide fakes (src/testing/).
//
//   CameraCapture    the camera window: preview, shutter, retake/use, crop
//   LibraryChooser   picking a picture or video from the photo library
//   CameraAccess     whether the app may use the camera
//   LocationSource   (Platform/LocationSource.h) a fix for a picture's GPS data
//   ImageWork        decoding, orientation, scaling, encoding, metadata
//   PrivacySettings  the desktop's privacy settings, for a refused permission
#include "HLVPictureOptions.h"
#include "Platform/LocationSource.h"
#include "Platform/Json.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace halvane {

// A picture as its source hands it over: the encoded bytes of a picked file,
// or the raw pixels of a camera frame (8-bit RGB, rows packed).
struct HLVSourceImage {
  std::string encoded;
  int width = 0;
  int height = 0;
  std::string rgb;
  bool empty() const { return encoded.empty() && rgb.empty(); }
};

// The square the crop step kept, in the picture's upright pixels.
struct HLVSquareCrop {
  int x = 0, y = 0, size = 0;
};

struct HLVPickerRequest {
  int sourceType = HLVSourceCamera;
  unsigned mediaType = HLVMediaPicture;
  bool allowsEditing = false;
  int cameraDirection = 0;
  std::optional<std::filesystem::path> startFolder;  // the library's folder
};

struct HLVPickedMedia {
  enum class Outcome { Cancelled, Picture, Video };
  Outcome outcome = Outcome::Cancelled;
  HLVSourceImage image;               // Picture
  std::optional<HLVSquareCrop> crop;  // Picture with the crop step done
  std::filesystem::path file;         // the picked file (library picture, video)
  // Camera pictures: the capture's own metadata ({"Exif": {...}}), none when
  // the source gives none.
  std::optional<Json> mediaMetadata;
};

using HLVPickerDone = std::function<void(HLVPickedMedia)>;

// Thread rule: available() any thread; capture() main thread, `done` runs
// once on the main thread after the window has gone.
class CameraCapture {
 public:
  virtual ~CameraCapture() = default;
  virtual bool available() = 0;
  virtual void capture(const HLVPickerRequest& request, HLVPickerDone done) = 0;
};

// Thread rule as CameraCapture.
class LibraryChooser {
 public:
  virtual ~LibraryChooser() = default;
  virtual bool available() = 0;
  virtual void choose(const HLVPickerRequest& request, HLVPickerDone done) = 0;
};

// Thread rule: main thread; `done` once, on the main thread (may be later:
// the desktop may ask the user).
class CameraAccess {
 public:
  virtual ~CameraAccess() = default;
  virtual void request(std::function<void(bool granted)> done) = 0;
  // What the last answer was (false before any).
  virtual bool granted() const = 0;
};

// Metadata sections of a picture, by name: "Exif", "TIFF", "GPS". Each maps a
// tag to {"type": <Exif type name>, "value": <text>} as read from a file; the
// GPS section of a location (gpsSection) has its own plain keys.
struct HLVImageJob {
  HLVSourceImage source;
  std::optional<HLVSquareCrop> crop;
  bool correctOrientation = false;
  HLVSize target;  // (0, 0): keep the size
  bool cropToSize = false;
  unsigned encodingType = HLVEncodingJPEG;
  double quality = 1.0;  // JPEG, 0...1
};
struct HLVImageResult {
  std::string encoded;  // empty on failure
  std::string error;
  int width = 0, height = 0;
  int orientation = 1;  // the orientation the pixels still need (1: upright)
};

// Thread rule: any thread; calls block (run them off the main thread).
class ImageWork {
 public:
  virtual ~ImageWork() = default;
  virtual HLVImageResult render(const HLVImageJob& job) = 0;
  // The Exif, TIFF and GPS sections of an encoded picture; an empty object
  // when it has none or cannot be read.
  virtual Json readMetadata(const std::string& encoded) = 0;
  // The picture with these sections as its metadata (nothing else of the
  // picture changes); none when the bytes cannot take them.
  virtual std::optional<std::string> writeMetadata(const std::string& encoded, const Json& sections) = 0;
};

// Thread rule: main thread.
class PrivacySettings {
 public:
  enum class Topic { Camera, Photos };
  virtual ~PrivacySettings() = default;
  // Opens the desktop's settings page for the topic; false when it has none.
  virtual bool open(Topic topic) = 0;
};

}  // namespace halvane
