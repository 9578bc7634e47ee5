#pragma once
// Exif metadata of encoded pictures through exiv2: the Exif, TIFF and GPS
// sections read as {"type", "value"} entries per tag, and written into the
// bytes of a picture (the GPS section of a location converted to its tags).
//
// Thread rule: any thread; each call works on its own copy of the bytes.
#include "Platform/Json.h"

#include <optional>
#include <string>

namespace halvane::camera {

Json readExifSections(const std::string& encoded);
// The picture with exactly these sections as its Exif metadata; none when
// exiv2 cannot write into these bytes.
std::optional<std::string> writeExifSections(const std::string& encoded, const Json& sections);
// The picture's orientation tag (1 when it has none).
int exifOrientation(const std::string& encoded);

}  // namespace halvane::camera
