#pragma once
// What a "takePicture" call asks for, read from its argument list, and the
// arithmetic every picture goes through whatever the image library: the
// encoding quality, the scaled sizes, the GPS section of a location and the
// names of the temporary pictures.
//
// Thread rule: plain values and pure functions, any thread.
#include "HLVInvokedUrlCommand.h"
#include "Platform/LocationSource.h"
#include "Platform/Json.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace halvane {

enum HLVDestinationType : unsigned { HLVDestinationDataUrl = 0, HLVDestinationFileUri = 1, HLVDestinationNativeUri = 2 };
enum HLVSourceType : int { HLVSourcePhotoLibrary = 0, HLVSourceCamera = 1, HLVSourceSavedPhotosAlbum = 2 };
enum HLVEncodingType : unsigned { HLVEncodingJPEG = 0, HLVEncodingPNG = 1 };
enum HLVMediaType : unsigned { HLVMediaPicture = 0, HLVMediaVideo = 1, HLVMediaAll = 2 };

inline constexpr const char* MIME_JPEG = "image/jpeg";
inline constexpr const char* MIME_PNG = "image/png";
inline constexpr const char* kHLVPhotoPrefix = "hlv_photo_";

struct HLVSize {
  double width = 0;
  double height = 0;
  bool operator==(const HLVSize&) const = default;
};

// Where a tablet would place its popover. A desktop shows none; the values
// are kept so that "repositionPopover" and the page agree on them.
struct HLVPopoverOptions {
  int x = 0, y = 32, width = 320, height = 480;
  int arrowDir = 15;  // up 1, down 2, left 4, right 8, any 15
  int popoverWidth = 0, popoverHeight = 0;

  // From the page's dictionary; absent keys and a non-object give defaults,
  // an arrow direction outside {1, 2, 4, 8, 15} becomes 15.
  static HLVPopoverOptions fromJson(const Json& dictionary);
};

struct HLVPictureOptions {
  double quality = 50;
  unsigned destinationType = HLVDestinationFileUri;
  int sourceType = HLVSourceCamera;
  HLVSize targetSize;  // (0, 0): no scaling
  unsigned encodingType = HLVEncodingJPEG;
  unsigned mediaType = HLVMediaPicture;
  bool allowsEditing = false;
  bool correctOrientation = false;
  bool saveToPhotoAlbum = false;
  std::optional<Json> popoverOptions;
  int cameraDirection = 0;  // 0 back, 1 front
  bool popoverSupported = false;
  bool usesGeolocation = false;
  bool cropToSize = false;

  // From the arguments by position; a missing, null or wrong-kind argument
  // gives the default, so no page value can make this fail.
  static HLVPictureOptions fromCommand(const HLVInvokedUrlCommand& command);

  bool wantsScaling() const { return targetSize.width > 0 && targetSize.height > 0; }
  // The JPEG quality in 0...1 (see the rule in the .cpp).
  double jpegQuality() const;
  bool isSupportedEncoding() const { return encodingType == HLVEncodingJPEG || encodingType == HLVEncodingPNG; }
  const char* mimeType() const { return encodingType == HLVEncodingPNG ? MIME_PNG : MIME_JPEG; }
  const char* fileExtension() const { return encodingType == HLVEncodingPNG ? "png" : "jpg"; }
};

// Aspect fit: the whole picture inside the target, whole pixels.
HLVSize sizeScaledNotCropping(HLVSize image, HLVSize target);

// Aspect fill: the picture scaled to cover the target and moved so that the
// target shows its middle; `scaled` is the drawn size, (x, y) its origin in
// the target (zero or negative).
struct HLVCropGeometry {
  HLVSize scaled;
  double x = 0, y = 0;
};
HLVCropGeometry geometryScaledAndCropping(HLVSize image, HLVSize target);

// The GPS metadata section of a location: LatitudeRef "N"/"S", Latitude
// (absolute, single precision), LongitudeRef "E"/"W", Longitude,
// AltitudeRef "0"/"1" and Altitude when known, TimeStamp "HH:mm:ss.SSSSSS"
// and DateStamp "yyyy:MM:dd", both in UTC.
Json gpsSection(const HLVLocation& location);

// The data URI of encoded picture bytes.
std::string pictureDataURI(const std::string& mimeType, const std::string& bytes);

// Writes the bytes to a new file "hlv_photo_<seconds>.<extension>" in the
// folder ("hlv_photo_<seconds>_<n>.<extension>" when that name is taken):
// never over an existing file, and the file appears only complete. Answers
// its path, or the error's description.
struct HLVWrittenPicture {
  std::optional<std::filesystem::path> path;
  std::string error;
};
HLVWrittenPicture writeTemporaryPicture(const std::filesystem::path& folder, const std::string& bytes,
                                        const std::string& extension, std::int64_t seconds);
// Copies a file the same way (a video keeps its own extension).
HLVWrittenPicture copyToTemporaryFile(const std::filesystem::path& folder, const std::filesystem::path& source,
                                      std::int64_t seconds);

// Deletes every entry below the folder whose path inside it starts with
// "hlv_photo_": links themselves, never what they point to. Logs each
// failure; false when any deletion failed.
bool removeTemporaryPictures(const std::filesystem::path& folder);

}  // namespace halvane
