#pragma once
// Image work on libvips (pixels) and exiv2 (metadata): the ImageWork service
// of the desktop, also used by the benchmark.
#include "CameraServices.h"

namespace halvane::camera {

class VipsImageWork final : public ImageWork {
 public:
  VipsImageWork();
  HLVImageResult render(const HLVImageJob& job) override;
  Json readMetadata(const std::string& encoded) override;
  std::optional<std::string> writeMetadata(const std::string& encoded, const Json& sections) override;
};

}  // namespace halvane::camera
