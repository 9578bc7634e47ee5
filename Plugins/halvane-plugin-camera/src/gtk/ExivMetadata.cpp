/*
 * Converts between the Exif tags inside encoded picture bytes and JSON sections, with exiv2 doing
 * the parsing and writing. Reading sorts tags into TIFF, Exif and GPS sections under their full
 * exiv2 keys; writing takes the same shape back, builds a fresh set of tags and returns new
 * picture bytes. A GPS section may instead hold plain location values, which are turned into tags.
 * The calls share no state, and exiv2's exceptions end inside them as an empty object, no result
 * or orientation 1.
 */
#include "ExivMetadata.h"

#include "Platform/Logger.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

// exiv2 0.27 hands out std::auto_ptr (deprecated); its warnings are silenced
// for this file only. Remove once exiv2 0.28 (std::unique_ptr) is the floor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace halvane::camera {

namespace {

// Maps exiv2's group names to the section names: Image to TIFF, Photo to Exif, GPSInfo to GPS.
// Null means the tag is left out, which covers maker notes and other groups such as thumbnails.
const char* sectionOf(const Exiv2::Exifdatum& datum) {
  const std::string group = datum.groupName();
  const std::string tag = datum.tagName();
  if (group == "Image") {
    // Pointers to other directories are not metadata of their own.
    if (tag == "ExifTag" || tag == "GPSTag" || tag == "InteroperabilityTag") return nullptr;
    return "TIFF";
  }
  if (group == "Photo") return tag == "MakerNote" ? nullptr : "Exif";
  if (group == "GPSInfo") return "GPS";
  return nullptr;
}

// Bytes of an unknown format make exiv2 throw, so callers keep this inside their try block.
Exiv2::Image::AutoPtr openBytes(const std::string& encoded) {
  return Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(encoded.data()),
                                   static_cast<long>(encoded.size()));
}

Exiv2::URational rational(double value, std::int32_t denominator) {
  // Rounds to the nearest step of the denominator: 123.4567 with 1000 gives 123457/1000. The
  // numerator is unsigned, so the value must not be negative; a direction belongs in the matching
  // Ref tag.
  return {static_cast<std::uint32_t>(std::llround(value * denominator)), static_cast<std::uint32_t>(denominator)};
}

void addRationals(Exiv2::ExifData& exif, const char* key, std::initializer_list<Exiv2::URational> values) {
  Exiv2::URationalValue value;
  for (const auto& r : values) value.value_.push_back(r);
  exif[key].setValue(&value);
}

// Degrees as degrees, minutes and seconds (seconds to a millionth).
void addDegrees(Exiv2::ExifData& exif, const char* key, double degrees) {
  // For example 48.8584 gives 48 degrees, 51 minutes (from 51.504) and 30.24 seconds, stored as
  // 48/1, 51/1 and 30240000/1000000.
  const double whole = std::floor(degrees);
  const double minutes = (degrees - whole) * 60;
  const double wholeMinutes = std::floor(minutes);
  addRationals(exif, key, {rational(whole, 1), rational(wholeMinutes, 1), rational((minutes - wholeMinutes) * 60, 1000000)});
}

// The GPS section of a location (plain keys) as Exif GPS tags.
void addLocation(Exiv2::ExifData& exif, const Json& gps) {
  exif["Exif.GPSInfo.GPSVersionID"] = std::string("2 2 0 0");
  if (gps.contains("Latitude")) {
    exif["Exif.GPSInfo.GPSLatitudeRef"] = gps.value("LatitudeRef", "N");
    addDegrees(exif, "Exif.GPSInfo.GPSLatitude", gps["Latitude"].get<double>());
  }
  if (gps.contains("Longitude")) {
    exif["Exif.GPSInfo.GPSLongitudeRef"] = gps.value("LongitudeRef", "E");
    addDegrees(exif, "Exif.GPSInfo.GPSLongitude", gps["Longitude"].get<double>());
  }
  if (gps.contains("Altitude")) {
    Exiv2::DataValue reference(Exiv2::unsignedByte);
    reference.read(gps.value("AltitudeRef", "0"));
    exif["Exif.GPSInfo.GPSAltitudeRef"].setValue(&reference);
    addRationals(exif, "Exif.GPSInfo.GPSAltitude", {rational(gps["Altitude"].get<double>(), 1000)});
  }
  if (gps.contains("TimeStamp")) {
    unsigned hours = 0, minutes = 0;
    double seconds = 0;
    // All three parts must parse or the tag is left out: "12:34:56.5" gives 12/1, 34/1 and
    // 56500000/1000000, while "12:34" gives nothing.
    if (std::sscanf(gps["TimeStamp"].get<std::string>().c_str(), "%u:%u:%lf", &hours, &minutes, &seconds) == 3) {
      addRationals(exif, "Exif.GPSInfo.GPSTimeStamp", {rational(hours, 1), rational(minutes, 1), rational(seconds, 1000000)});
    }
  }
  if (gps.contains("DateStamp")) exif["Exif.GPSInfo.GPSDateStamp"] = gps["DateStamp"].get<std::string>();
}

}  // namespace

Json readExifSections(const std::string& encoded) {
  Json sections = Json::object();
  try {
    auto image = openBytes(encoded);
    if (!image.get()) return sections;
    image->readMetadata();
    for (const auto& datum : image->exifData()) {
      const char* section = sectionOf(datum);
      if (!section) continue;
      sections[section][datum.key()] = Json{{"type", datum.typeName() ? datum.typeName() : "Undefined"},
                                            {"value", datum.value().toString()}};
    }
  } catch (const std::exception& error) {
    logf("Camera: the picture's metadata cannot be read: {}", error.what());
    // Sections gathered before the failure are dropped too, so a caller does not get half of the
    // metadata.
    return Json::object();
  }
  return sections;
}

std::optional<std::string> writeExifSections(const std::string& encoded, const Json& sections) {
  try {
    auto image = openBytes(encoded);
    if (!image.get()) return std::nullopt;
    // Writing replaces every kind of metadata with what the image object holds, so XMP and IPTC
    // data must be loaded first to survive.
    image->readMetadata();
    Exiv2::ExifData exif;
    for (const auto& [name, section] : sections.items()) {
      if (!section.is_object()) continue;
      // A plain "Latitude" key marks a location. A GPS section that came from readExifSections has
      // full "Exif.GPSInfo." keys instead and takes the general path below.
      if (name == "GPS" && section.contains("Latitude")) {
        addLocation(exif, section);
        continue;
      }
      for (const auto& [key, entry] : section.items()) {
        if (key.rfind("Exif.", 0) != 0 || !entry.is_object()) continue;
        const Exiv2::TypeId type = Exiv2::TypeInfo::typeId(entry.value("type", "Undefined"));
        // An unknown type name falls back to undefined, and a value that does not parse as its
        // type skips only that tag. A key that exiv2 rejects throws and ends the whole write.
        auto value = Exiv2::Value::create(type == Exiv2::invalidTypeId ? Exiv2::undefined : type);
        if (value->read(entry.value("value", "")) != 0) continue;
        exif.add(Exiv2::ExifKey(key), value.get());
      }
    }
    image->clearExifData();
    image->setExifData(exif);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    io.open();
    io.seek(0, Exiv2::BasicIo::beg);
    const long size = io.size();
    Exiv2::DataBuf buffer = io.read(size);
    return std::string(reinterpret_cast<const char*>(buffer.pData_), static_cast<std::size_t>(buffer.size_));
  } catch (const std::exception& error) {
    logf("Camera: the picture's metadata cannot be written: {}", error.what());
    return std::nullopt;
  }
}

int exifOrientation(const std::string& encoded) {
  try {
    auto image = openBytes(encoded);
    if (!image.get()) return 1;
    image->readMetadata();
    auto it = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    // An empty value has no first number to read, and Exif defines only orientations 1 to 8, so a
    // stored 0 or 9 also gives 1.
    if (it == image->exifData().end() || it->count() == 0) return 1;
    const long orientation = it->toLong();
    return orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 1;
  } catch (const std::exception&) {
    return 1;
  }
}

}  // namespace halvane::camera

#pragma GCC diagnostic pop
