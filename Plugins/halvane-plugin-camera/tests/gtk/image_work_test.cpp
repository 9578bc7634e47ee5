// The desktop's image work on real libvips and exiv2: all eight Exif
// orientations turned upright (mirrored ones included) on a small picture
// whose quadrants differ, scaling, the JPEG quality, PNG, and metadata read
// from and written into the encoded bytes.
#include "ExivMetadata.h"
#include "VipsImageWork.h"

#include <gtest/gtest.h>
#include <vips/vips8>

#include <array>
#include <cstdlib>

using namespace halvane;
using halvane::camera::VipsImageWork;
using vips::VImage;

namespace {

// Upright, 40 x 20: red top left, green top right, blue bottom left, white bottom right.
constexpr int kWidth = 40, kHeight = 20;
using Rgb = std::array<int, 3>;
// Takes the row first, unlike pixelAt below, which takes x first. The quadrants meet at row 10 and
// column 20, so (9, 20) is green and (10, 19) is blue.
Rgb uprightAt(int row, int column) {
  const bool top = row < kHeight / 2, left = column < kWidth / 2;
  if (top) return left ? Rgb{255, 0, 0} : Rgb{0, 255, 0};
  return left ? Rgb{0, 0, 255} : Rgb{255, 255, 255};
}

// The pixels as a camera in Exif orientation `o` stores them, straight from
// the tag's definition (which side of the picture the stored row 0 and
// column 0 show), not from any image operation.
std::string storedPixels(int o, int& width, int& height) {
  // In orientations 5 to 8 the stored rows run along the picture's columns, so the 40 x 20 picture
  // is stored as 20 x 40.
  const bool swapped = o >= 5;
  width = swapped ? kHeight : kWidth;
  height = swapped ? kWidth : kHeight;
  // Row 0 shows: top, top, bottom, bottom, left, right, right, left.
  // Column 0 shows: left, right, right, left, top, top, bottom, bottom.
  static const char* rows = "TTBBLRRL";
  static const char* columns = "LRRLTTBB";
  std::string rgb(static_cast<std::size_t>(width) * height * 3, '\0');
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      int row = 0, column = 0;
      // One switch sets the row and the other the column, because wherever one string names top or
      // bottom, the other names left or right. Orientation 6 has R and T: stored pixel (0, 0)
      // gives column 39 and row 0, which is green.
      switch (rows[o - 1]) {
        case 'T': row = r; break;
        case 'B': row = kHeight - 1 - r; break;
        case 'L': column = r; break;
        case 'R': column = kWidth - 1 - r; break;
      }
      switch (columns[o - 1]) {
        case 'L': column = c; break;
        case 'R': column = kWidth - 1 - c; break;
        case 'T': row = c; break;
        case 'B': row = kHeight - 1 - c; break;
      }
      const Rgb pixel = uprightAt(row, column);
      // Pixels are interleaved, three bytes each, row by row. 255 may turn negative in a signed
      // char, but its byte is still 0xFF, which libvips reads as unsigned.
      for (int k = 0; k < 3; ++k) rgb[(static_cast<std::size_t>(r) * width + c) * 3 + k] = static_cast<char>(pixel[k]);
    }
  }
  return rgb;
}

std::string encode(const VImage& image, const char* suffix, int quality = 100) {
  void* buffer = nullptr;
  std::size_t length = 0;
  // Stripping leaves the bytes without metadata, so a test sees only what it writes itself.
  // write_to_buffer deletes the options, so they cannot be used for a second call.
  vips::VOption* options = VImage::option()->set("strip", true);
  if (std::string(suffix) == ".jpg") options->set("Q", quality);
  image.write_to_buffer(suffix, &buffer, &length, options);
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

std::string jpegFromRgb(const std::string& rgb, int width, int height, int quality = 100) {
  // The image only points at rgb, so the encoding has to finish while rgb is alive.
  VImage image = VImage::new_from_memory(const_cast<char*>(rgb.data()), rgb.size(), width, height, 3, VIPS_FORMAT_UCHAR);
  return encode(image, ".jpg", quality);
}

std::string withOrientation(const std::string& jpeg, int orientation) {
  auto tagged = camera::writeExifSections(
      jpeg, Json{{"TIFF", {{"Exif.Image.Orientation", {{"type", "Short"}, {"value", std::to_string(orientation)}}}}}});
  EXPECT_TRUE(tagged.has_value());
  return tagged.value_or(jpeg);
}

VImage decode(const std::string& bytes) {
  // copy_memory decodes at once into memory the image owns. The result therefore outlives bytes,
  // and damaged pixel data fails here instead of at a later pixelAt.
  return VImage::new_from_buffer(bytes.data(), bytes.size(), "").copy_memory();
}

Rgb pixelAt(const VImage& image, int x, int y) {
  std::vector<double> values = image.getpoint(x, y);
  return {static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2])};
}

// JPEG and scaling shift colours a little, hence the tolerance of 40. Two different quadrant
// colours differ by 255 in at least one channel, so a swapped quadrant still fails.
void expectNear(Rgb got, Rgb want, const std::string& where) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 40) << where << " channel " << k;
}

}  // namespace

// Stores the same picture in each of the eight ways and expects the same upright result, so a
// wrong turn or mirror shows up as a wrong corner colour. Each stored form is also rendered
// uncorrected, to see that pixels and tag stay as they were.
TEST(ImageWork, EveryOrientationComesOutUprightWithAnUprightTag) {
  VipsImageWork work;
  for (int o = 1; o <= 8; ++o) {
    int width = 0, height = 0;
    const std::string pixels = storedPixels(o, width, height);
    const std::string stored = withOrientation(jpegFromRgb(pixels, width, height), o);
    // Without the tag in place, render would have nothing to correct and the checks below would
    // say little.
    ASSERT_EQ(camera::exifOrientation(stored), o);

    HLVImageJob job;
    job.source.encoded = stored;
    job.correctOrientation = true;
    const HLVImageResult result = work.render(job);
    ASSERT_FALSE(result.encoded.empty()) << result.error;
    EXPECT_EQ(result.orientation, 1);
    // render writes no tag for orientation 1, so this also relies on exifOrientation answering 1
    // for a JPEG without one.
    EXPECT_EQ(camera::exifOrientation(result.encoded), 1) << "orientation " << o;
    const VImage out = decode(result.encoded);
    // Checked before any pixel is read, since a picture left at 20 x 40 has no column 35 to
    // sample.
    ASSERT_EQ(out.width(), kWidth) << "orientation " << o;
    ASSERT_EQ(out.height(), kHeight) << "orientation " << o;
    const std::string at = "orientation " + std::to_string(o);
    // Five pixels in from each corner keeps clear of the borders at row 10 and column 20, where
    // JPEG bleeds colours into each other.
    expectNear(pixelAt(out, 5, 5), {255, 0, 0}, at + " top left");
    expectNear(pixelAt(out, kWidth - 5, 5), {0, 255, 0}, at + " top right");
    expectNear(pixelAt(out, 5, kHeight - 5), {0, 0, 255}, at + " bottom left");
    expectNear(pixelAt(out, kWidth - 5, kHeight - 5), {255, 255, 255}, at + " bottom right");

    // Not corrected: the pixels stay as stored and the tag still says how to show them.
    HLVImageJob kept;
    kept.source.encoded = stored;
    const HLVImageResult asStored = work.render(kept);
    EXPECT_EQ(asStored.orientation, o);
    EXPECT_EQ(camera::exifOrientation(asStored.encoded), o);
    EXPECT_EQ(decode(asStored.encoded).width(), width);
  }
}

TEST(ImageWork, ScalesFitsOrFillsAndEncodesByTheJob) {
  VipsImageWork work;
  int width = 0, height = 0;
  const std::string rgb = storedPixels(1, width, height);
  HLVImageJob job;
  job.source.encoded = jpegFromRgb(rgb, width, height);
  job.target = {10, 10};
  // Width is the tighter side: 10 / 40 = 0.25, and 20 * 0.25 = 5, so the fitted picture is 10 x 5
  // and not padded to the target.
  HLVImageResult fitted = work.render(job);
  EXPECT_EQ(std::make_pair(fitted.width, fitted.height), std::make_pair(10, 5));
  EXPECT_EQ(decode(fitted.encoded).height(), 5);

  job.cropToSize = true;
  // Filling takes the larger factor, 10 / 20 = 0.5, which gives 20 x 10. The middle ten columns
  // are kept, so red and green now meet at column 5 of the result.
  HLVImageResult filled = work.render(job);
  ASSERT_EQ(std::make_pair(filled.width, filled.height), std::make_pair(10, 10));
  // The middle is kept: the left half red over blue, the right half green over white.
  const VImage middle = decode(filled.encoded);
  expectNear(pixelAt(middle, 2, 2), {255, 0, 0}, "filled top left");
  expectNear(pixelAt(middle, 7, 7), {255, 255, 255}, "filled bottom right");

  // Raw camera frames, the crop step's square, PNG.
  HLVImageJob raw;
  raw.source.rgb = rgb;
  raw.source.width = width;
  raw.source.height = height;
  // Columns 20 to 39 are the right half of the picture, green over white, so the top left of the
  // crop is green.
  raw.crop = HLVSquareCrop{20, 0, 20};
  raw.encodingType = HLVEncodingPNG;
  HLVImageResult square = work.render(raw);
  ASSERT_FALSE(square.encoded.empty()) << square.error;
  EXPECT_EQ(square.encoded.substr(1, 3), "PNG");
  const VImage right = decode(square.encoded);
  EXPECT_EQ(std::make_pair(right.width(), right.height()), std::make_pair(20, 20));
  expectNear(pixelAt(right, 2, 2), {0, 255, 0}, "crop top left");

  // Lower quality, fewer bytes.
  HLVImageJob noisy;
  // Noise compresses badly, which makes the byte count depend clearly on the quality. The source
  // is encoded as PNG so that no earlier JPEG loss takes part.
  VImage gaussian = VImage::gaussnoise(200, 200).cast(VIPS_FORMAT_UCHAR);
  noisy.source.encoded = encode(VImage::bandjoin({gaussian, gaussian, gaussian}), ".png");
  noisy.quality = 1.0;
  const std::size_t best = work.render(noisy).encoded.size();
  noisy.quality = 0.3;
  EXPECT_LT(work.render(noisy).encoded.size(), best);

  HLVImageJob broken;
  // No libvips loader recognises these bytes. The exception is caught inside render and comes back
  // as an error text.
  broken.source.encoded = "not a picture";
  const HLVImageResult failed = work.render(broken);
  EXPECT_TRUE(failed.encoded.empty());
  EXPECT_FALSE(failed.error.empty());
}

TEST(ImageWork, MetadataIsReadByItsSectionsAndWrittenBackWithALocation) {
  VipsImageWork work;
  int width = 0, height = 0;
  const std::string pixels = storedPixels(1, width, height);
  const std::string plain = jpegFromRgb(pixels, width, height);
  EXPECT_TRUE(work.readMetadata(plain).empty());
  EXPECT_TRUE(work.readMetadata("not a picture").empty());

  const Json sections = Json::parse(R"({
    "TIFF": {"Exif.Image.Make": {"type": "Ascii", "value": "Acme"},
             "Exif.Image.Orientation": {"type": "Short", "value": "6"}},
    "Exif": {"Exif.Photo.DateTimeOriginal": {"type": "Ascii", "value": "2020:01:02 03:04:05"},
             "Exif.Photo.ExposureTime": {"type": "Rational", "value": "1/50"}},
    "GPS": {"Exif.GPSInfo.GPSLatitudeRef": {"type": "Ascii", "value": "N"},
            "Exif.GPSInfo.GPSLatitude": {"type": "Rational", "value": "48/1 7/1 30/1"}}
  })");
  const auto written = work.writeMetadata(plain, sections);
  ASSERT_TRUE(written.has_value());
  const Json read = work.readMetadata(*written);
  EXPECT_EQ(read["TIFF"]["Exif.Image.Make"]["value"], "Acme");
  EXPECT_EQ(read["TIFF"]["Exif.Image.Orientation"]["value"], "6");
  EXPECT_EQ(read["Exif"]["Exif.Photo.DateTimeOriginal"]["value"], "2020:01:02 03:04:05");
  EXPECT_EQ(read["Exif"]["Exif.Photo.ExposureTime"]["value"], "1/50");
  EXPECT_EQ(read["GPS"]["Exif.GPSInfo.GPSLatitude"]["value"], "48/1 7/1 30/1");
  EXPECT_FALSE(read["TIFF"].contains("Exif.Image.ExifTag"));  // pointers are not metadata
  // Written metadata leaves the pixels alone.
  EXPECT_EQ(decode(*written).width(), width);

  // A location: south and below sea level.
  Json withLocation = Json::object();
  // 1614834367.25 is 2021-03-04 05:06:07.25 UTC. The signs move into the reference tags and the
  // values are written without them: -33.5 becomes S with 33 degrees 30 minutes, and -12.5 becomes
  // altitude reference 1 with 12500/1000. The quarter second survives as 7250000/1000000.
  withLocation["GPS"] = gpsSection({-33.5, 151.25, -12.5, 1614834367.25});
  const Json located = work.readMetadata(work.writeMetadata(plain, withLocation).value());
  EXPECT_EQ(located["GPS"]["Exif.GPSInfo.GPSLatitudeRef"]["value"], "S");
  EXPECT_EQ(located["GPS"]["Exif.GPSInfo.GPSLatitude"]["value"], "33/1 30/1 0/1000000");
  EXPECT_EQ(located["GPS"]["Exif.GPSInfo.GPSLongitudeRef"]["value"], "E");
  EXPECT_EQ(located["GPS"]["Exif.GPSInfo.GPSLongitude"]["value"], "151/1 15/1 0/1000000");
  EXPECT_EQ(located["GPS"]["Exif.GPSInfo.GPSAltitudeRef"]["value"], "1");
  EXPECT_EQ(located["GPS"]["Exif.GPSInfo.GPSAltitude"]["value"], "12500/1000");
  EXPECT_EQ(located["GPS"]["Exif.GPSInfo.GPSTimeStamp"]["value"], "5/1 6/1 7250000/1000000");
  EXPECT_EQ(located["GPS"]["Exif.GPSInfo.GPSDateStamp"]["value"], "2021:03:04");
}
