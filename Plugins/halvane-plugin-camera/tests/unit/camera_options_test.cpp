// The camera's arithmetic and file rules: options from arguments, the JPEG
// quality decision, both scalings, the GPS section, temporary pictures.
#include "HLVPictureOptions.h"
#include "PluginTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace halvane;

namespace {

// Builds a real command and parses it through fromCommand, so the tests depend on argument
// positions just as a call from the web side does. Only the arguments vary; the callback id and
// the names are fixed fillers.
HLVPictureOptions optionsFrom(Json arguments) {
  return HLVPictureOptions::fromCommand(HLVInvokedUrlCommand(std::move(arguments), "cb", "Camera", "takePicture"));
}

// Reads bytes unchanged. A file that can't be opened yields an empty string, so a match with
// non-empty text also proves that the file exists.
std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Options are positional: quality, destination, source, target width, target height, encoding,
// media type, editing, orientation, album, popover, camera direction. Adding or moving one shifts
// the later ones, and every array literal in these tests with them.
TEST(CameraOptions, ArgumentsOfAnyKindGiveOptionsWithoutFailing) {
  const HLVPictureOptions defaults = optionsFrom(Json::array());
  EXPECT_EQ(defaults.quality, 50);
  EXPECT_EQ(defaults.destinationType, 1u);
  EXPECT_EQ(defaults.sourceType, 1);
  EXPECT_EQ(defaults.targetSize, (HLVSize{0, 0}));
  EXPECT_EQ(defaults.encodingType, 0u);
  EXPECT_EQ(defaults.mediaType, 0u);
  EXPECT_FALSE(defaults.allowsEditing || defaults.correctOrientation || defaults.saveToPhotoAlbum);
  EXPECT_FALSE(defaults.popoverOptions.has_value());
  EXPECT_EQ(defaults.cameraDirection, 0);

  // Nearly every value here differs from its default, so an option read from the wrong position
  // shows up. The album flag is the exception: false is also what an absent value gives.
  const HLVPictureOptions full =
      optionsFrom(Json::parse(R"([80, 0, 0, 640, 480.5, 1, 2, true, 1, false, {"x": 5}, 1])"));
  EXPECT_EQ(full.quality, 80);
  EXPECT_EQ(full.destinationType, 0u);
  EXPECT_EQ(full.sourceType, 0);
  EXPECT_EQ(full.targetSize, (HLVSize{640, 480.5}));
  EXPECT_EQ(full.encodingType, 1u);
  EXPECT_EQ(full.mediaType, 2u);
  EXPECT_TRUE(full.allowsEditing);
  EXPECT_TRUE(full.correctOrientation);  // a number counts as a flag
  EXPECT_FALSE(full.saveToPhotoAlbum);
  EXPECT_EQ(full.popoverOptions, Json::parse(R"({"x": 5})"));
  EXPECT_EQ(full.cameraDirection, 1);

  // Only one target dimension: no scaling.
  EXPECT_EQ(optionsFrom(Json::parse("[50, 1, 1, 640]")).targetSize, (HLVSize{0, 0}));
  // The null keeps the width's place, so 480 is read as the height. A height without a width
  // counts as no target, the same as a width without a height.
  EXPECT_EQ(optionsFrom(Json::parse("[50, 1, 1, null, 480]")).targetSize, (HLVSize{0, 0}));

  // Wrong kinds read as absent: the defaults.
  const HLVPictureOptions wrong =
      optionsFrom(Json::parse(R"(["90", "0", [1], {"w": 1}, 480, "png", null, "yes", {}, [], "popover", "front"])"));
  // The string "90" is not converted to a number. Likewise the height of 480 is a proper number,
  // but its width is an object, so the pair still falls back to 0 by 0.
  EXPECT_EQ(wrong.quality, 50);
  EXPECT_EQ(wrong.destinationType, 1u);
  EXPECT_EQ(wrong.sourceType, 1);
  EXPECT_EQ(wrong.targetSize, (HLVSize{0, 0}));
  EXPECT_EQ(wrong.encodingType, 0u);
  EXPECT_FALSE(wrong.allowsEditing || wrong.correctOrientation || wrong.saveToPhotoAlbum);
  EXPECT_FALSE(wrong.popoverOptions.has_value());
  EXPECT_EQ(wrong.cameraDirection, 0);

  // Negative or huge numbers never become a valid source or encoding.
  const HLVPictureOptions negative = optionsFrom(Json::parse("[50, 1, -1, 0, 0, -1]"));
  // The test leaves open which value -1 turns into; it must just not land on 0, 1 or 2, which the
  // other tests use as library, camera and album.
  EXPECT_NE(negative.sourceType, 0);
  EXPECT_NE(negative.sourceType, 1);
  EXPECT_NE(negative.sourceType, 2);
  EXPECT_FALSE(negative.isSupportedEncoding());
  // 1e300 fits no integer type, and converting such a double directly is undefined in C++, so the
  // range has to be settled before the conversion.
  EXPECT_FALSE(optionsFrom(Json::parse("[50, 1, 1, 0, 0, 1e300]")).isSupportedEncoding());
}

// Arrow directions are kept for 1, 2, 4, 8 and 15 alone. A combination such as 3, which is 1 and 2
// together, is not kept as a partial set but becomes 15, as do 0 and -1.
TEST(CameraOptions, PopoverPlacementDefaultsAndArrowDirections) {
  const HLVPopoverOptions none = HLVPopoverOptions::fromJson(nullptr);
  EXPECT_EQ(std::tie(none.x, none.y, none.width, none.height, none.arrowDir), std::make_tuple(0, 32, 320, 480, 15));
  struct Case {
    int given;
    int kept;
  };
  for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{4, 4}, Case{8, 8}, Case{15, 15}, Case{3, 15}, Case{0, 15}, Case{-1, 15}}) {
    EXPECT_EQ(HLVPopoverOptions::fromJson({{"arrowDir", c.given}}).arrowDir, c.kept) << c.given;
  }
  const HLVPopoverOptions given = HLVPopoverOptions::fromJson(
      Json::parse(R"({"x": 10.7, "y": "20", "popoverWidth": 300, "popoverHeight": 200})"));
  // Fractions are cut off, not rounded: 10.7 gives 10 where rounding would give 11.
  EXPECT_EQ(given.x, 10);
  EXPECT_EQ(given.y, 32);  // not a number: the default
  EXPECT_EQ(std::tie(given.popoverWidth, given.popoverHeight), std::make_tuple(300, 200));
}

// Full quality needs a source of 0 or 2 with no target size, no editing and no orientation change.
// Otherwise the quality is divided by 100, so 30 gives 0.3, and a request of 250 ends at 1.0.
TEST(CameraOptions, JpegQualityIsFullOnlyForUntouchedLibraryPicturesOrWhenAskedFor) {
  struct Case {
    const char* name;
    Json arguments;
    double quality;
  };
  const Case cases[] = {
      {"library at 50, unedited", Json::parse("[50, 1, 0]"), 1.0},
      {"album at 50, unedited", Json::parse("[50, 1, 2]"), 1.0},
      {"camera at 50", Json::parse("[50, 1, 1]"), 0.5},
      {"camera at 100", Json::parse("[100, 1, 1]"), 1.0},
      {"library, scaled", Json::parse("[50, 1, 0, 100, 100]"), 0.5},
      {"library, edited", Json::parse("[50, 1, 0, null, null, 0, 0, true]"), 0.5},
      {"library, turned upright", Json::parse("[30, 1, 0, null, null, 0, 0, false, true]"), 0.3},
      {"camera at 100, scaled", Json::parse("[100, 1, 1, 10, 10]"), 1.0},
      {"out of range", Json::parse("[250, 1, 1]"), 1.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(optionsFrom(c.arguments).jpegQuality(), c.quality) << c.name;
}

// Fit multiplies both sides by the smaller of the two ratios, fill by the larger. For 4000x3000
// into 1000x1000 the ratios are 0.25 and 0.333: fit gives 1000x750, fill gives 1333.3x1000.
TEST(CameraScaling, AspectFitAndAspectFillFollowTheirArithmetic) {
  struct Fit {
    HLVSize image, target, expected;
  };
  for (const Fit& c : {Fit{{4000, 3000}, {1000, 1000}, {1000, 750}},
                       Fit{{3000, 4000}, {1000, 1000}, {750, 1000}},
                       Fit{{640, 480}, {640, 480}, {640, 480}},
                       Fit{{100, 50}, {400, 400}, {400, 200}},  // scaled up as well
                       Fit{{333, 1000}, {100, 100}, {33, 100}}}) {  // whole pixels, truncated
    EXPECT_EQ(sizeScaledNotCropping(c.image, c.target), c.expected) << c.image.width << "x" << c.image.height;
  }
  struct Fill {
    HLVSize image, target, scaled;
    double x, y;
  };
  // Fill keeps fractions, unlike fit, so the expected sizes are written as expressions. The offset
  // is half the overhang, negated: (1333.3 - 1000) / 2 gives x = -166.7, which centres the picture
  // over the target. The side that fits exactly gets 0.
  for (const Fill& c : {Fill{{4000, 3000}, {1000, 1000}, {4000.0 / 3, 1000}, -(4000.0 / 3 - 1000) / 2, 0},
                        Fill{{3000, 4000}, {1000, 1000}, {1000, 4000.0 / 3}, 0, -(4000.0 / 3 - 1000) / 2},
                        Fill{{200, 100}, {100, 50}, {100, 50}, 0, 0}}) {
    const HLVCropGeometry g = geometryScaledAndCropping(c.image, c.target);
    EXPECT_DOUBLE_EQ(g.scaled.width, c.scaled.width);
    EXPECT_DOUBLE_EQ(g.scaled.height, c.scaled.height);
    EXPECT_DOUBLE_EQ(g.x, c.x);
    EXPECT_DOUBLE_EQ(g.y, c.y);
  }
}

// The sign of a coordinate moves into its reference letter, so -33.8688 becomes "S" with 33.8688.
// Writing the sign in both places would contradict the reference.
TEST(CameraGps, SectionCarriesReferencesAbsoluteValuesAndUtcStamps) {
  // 2021-03-04 05:06:07.25 UTC
  const HLVLocation south{-33.8688, -151.2093, -12.5, 1614834367.25};
  const Json gps = gpsSection(south);
  EXPECT_EQ(gps["LatitudeRef"], "S");
  // The nearest float to 33.8688 is not the nearest double, so the expected value takes the same
  // trip through float. Comparing with the plain double literal would fail.
  EXPECT_EQ(gps["Latitude"].get<double>(), static_cast<double>(33.8688f));  // single precision
  EXPECT_EQ(gps["LongitudeRef"], "W");
  EXPECT_EQ(gps["Longitude"].get<double>(), static_cast<double>(151.2093f));
  EXPECT_EQ(gps["AltitudeRef"], "1");
  EXPECT_DOUBLE_EQ(gps["Altitude"].get<double>(), 12.5);
  // A quarter of a second is exact in binary, so the six decimals can be compared as text without
  // rounding noise.
  EXPECT_EQ(gps["TimeStamp"], "05:06:07.250000");
  EXPECT_EQ(gps["DateStamp"], "2021:03:04");

  const Json north = gpsSection({48.125, 11.5, std::nullopt, 0});
  EXPECT_EQ(north["LatitudeRef"], "N");
  EXPECT_EQ(north["LongitudeRef"], "E");
  EXPECT_FALSE(north.contains("Altitude"));
  EXPECT_FALSE(north.contains("AltitudeRef"));
  // An altitude that is not a number is treated like a missing one. Zero, checked next, is a real
  // altitude and takes the reference "0", which here marks values that are not negative.
  EXPECT_FALSE(gpsSection({1, 1, std::nan(""), 0}).contains("Altitude"));
  EXPECT_EQ(gpsSection({1, 1, 0.0, 0})["AltitudeRef"], "0");
}

TEST(CameraTemporaryFiles, PicturesOfOneSecondGetDistinctNamesAndNothingIsOverwritten) {
  halvane::testing::TempDir dir("camera-tmp");
  const fs::path folder = dir.path() / "tmp";
  // The test does not create the folder, so the writer has to. The fixed time makes the first two
  // names collide.
  auto first = writeTemporaryPicture(folder, "first", "jpg", 1700000000);
  auto second = writeTemporaryPicture(folder, "second", "jpg", 1700000000);
  auto png = writeTemporaryPicture(folder, "third", "png", 1700000000);
  // The paths are dereferenced below, so the test must stop here if one of them is empty.
  ASSERT_TRUE(first.path && second.path && png.path) << first.error << second.error;
  EXPECT_EQ(first.path->filename(), "hlv_photo_1700000000.jpg");
  EXPECT_EQ(second.path->filename(), "hlv_photo_1700000000_1.jpg");
  // The number is added only when the full name is taken. The extension is part of that name, so
  // the PNG needs no suffix although it shares the second.
  EXPECT_EQ(png.path->filename(), "hlv_photo_1700000000.png");
  EXPECT_EQ(contentsOf(*first.path), "first");
  EXPECT_EQ(contentsOf(*second.path), "second");
  // Only the pictures are left: no partial files.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);

  // A video keeps its own extension.
  halvane::testing::writeFile(dir.path() / "clip.webm", "video");
  auto video = copyToTemporaryFile(folder, dir.path() / "clip.webm", 1700000001);
  ASSERT_TRUE(video.path) << video.error;
  EXPECT_EQ(video.path->filename(), "hlv_photo_1700000001.webm");
  EXPECT_EQ(contentsOf(*video.path), "video");
  // A source that doesn't exist yields an empty path instead of an exception.
  EXPECT_FALSE(copyToTemporaryFile(folder, dir.path() / "missing.webm", 1).path);
}

TEST(CameraTemporaryFiles, CleanupRemovesPicturesAndLinksButNeverWhatLinksPointTo) {
  halvane::testing::TempDir dir("camera-cleanup");
  const fs::path folder = dir.path() / "tmp";
  // A folder whose name carries the picture prefix goes too, with everything in it, so the removal
  // has to be recursive.
  fs::create_directories(folder / "hlv_photo_dir" / "inner");
  fs::create_directories(folder / "keep");
  halvane::testing::writeFile(folder / "hlv_photo_1.jpg", "x");
  halvane::testing::writeFile(folder / "hlv_photo_dir" / "inner" / "a", "x");
  halvane::testing::writeFile(folder / "keep" / "hlv_photo_2.jpg", "nested: not at the top");
  halvane::testing::writeFile(folder / "other.jpg", "x");
  halvane::testing::writeFile(dir.path() / "outside.txt", "precious");
  fs::create_directories(dir.path() / "outside-dir");
  halvane::testing::writeFile(dir.path() / "outside-dir" / "file", "precious");
  fs::create_symlink(dir.path() / "outside.txt", folder / "hlv_photo_link.jpg");
  fs::create_directory_symlink(dir.path() / "outside-dir", folder / "hlv_photo_dirlink");

  EXPECT_TRUE(removeTemporaryPictures(folder));
  // symlink_status looks at the entry itself. Plain exists follows links, and would report a
  // leftover link as gone if its target had been deleted.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "hlv_photo_1.jpg")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "hlv_photo_dir")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "hlv_photo_link.jpg")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "hlv_photo_dirlink")));
  EXPECT_TRUE(fs::exists(folder / "keep" / "hlv_photo_2.jpg"));
  EXPECT_TRUE(fs::exists(folder / "other.jpg"));
  EXPECT_EQ(contentsOf(dir.path() / "outside.txt"), "precious");
  // This fails if the recursive removal walks through the directory link instead of deleting just
  // the link.
  EXPECT_EQ(contentsOf(dir.path() / "outside-dir" / "file"), "precious");

  EXPECT_TRUE(removeTemporaryPictures(folder));            // nothing left to delete
  EXPECT_TRUE(removeTemporaryPictures(dir.path() / "no"));  // no folder at all
}
