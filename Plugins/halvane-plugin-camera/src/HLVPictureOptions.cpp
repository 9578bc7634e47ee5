/*
 * Turns the page's loosely typed arguments into picture options, computes quality, sizes and GPS
 * values from them, and manages the temporary files. The readers at the top never fail: a bad
 * value becomes a default or a number that matches no known choice, which the caller then refuses.
 * Pictures and videos are both written through publish, which fills a partial file and links it
 * under a free name once it is complete. Deletion relies on the same name prefix, so the partial
 * and the finished files are found alike.
 */
#include "HLVPictureOptions.h"

#include "Platform/Base64.h"
#include "Platform/Logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace halvane {

namespace {

// Numbers as the page sends them; anything else (a string, a list) reads as
// absent. Negative or non-finite values never become a valid choice.
std::optional<double> numberAt(const HLVInvokedUrlCommand& command, std::size_t index) {
  const Json value = command.argumentAtIndex(index, nullptr, HLVArgumentKind::Number);
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

// Tells absent from invalid: an absent argument gives the fallback, while -3 or 1e12 gives
// UINT_MAX, which matches none of the known choices. A fraction is cut, so 1.9 reads as 1.
unsigned unsignedAt(const HLVInvokedUrlCommand& command, std::size_t index, unsigned fallback) {
  const auto value = numberAt(command, index);
  if (!value) return fallback;
  // Written as !(value >= 0) so that NaN is caught too. The range test has to come before the
  // cast, since converting an out-of-range double to unsigned is undefined.
  if (!(*value >= 0) || *value >= static_cast<double>(UINT_MAX)) return UINT_MAX;
  return static_cast<unsigned>(*value);
}

// A flag may come as a boolean or as a number (0 is false).
bool flagAt(const HLVInvokedUrlCommand& command, std::size_t index, bool fallback) {
  // No kind is asked for, because two kinds are accepted; a string or null gives the fallback.
  const Json value = command.argumentAtIndex(index, nullptr);
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  return fallback;
}

int intValue(const Json& dictionary, const char* key, int fallback) {
  if (!dictionary.is_object()) return fallback;
  auto it = dictionary.find(key);
  if (it == dictionary.end() || !it->is_number()) return fallback;
  const double value = it->get<double>();
  if (!std::isfinite(value)) return fallback;
  // Clamped before the cast, which would be undefined out of range: 3e9 becomes 2147483647, and
  // 12.7 is cut to 12.
  return static_cast<int>(std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

}  // namespace

HLVPopoverOptions HLVPopoverOptions::fromJson(const Json& dictionary) {
  HLVPopoverOptions options;
  options.x = intValue(dictionary, "x", options.x);
  options.y = intValue(dictionary, "y", options.y);
  options.width = intValue(dictionary, "width", options.width);
  options.height = intValue(dictionary, "height", options.height);
  options.arrowDir = intValue(dictionary, "arrowDir", options.arrowDir);
  // Sums of single directions other than 15 are not accepted: up and down together, 3, becomes 15.
  static constexpr int kValidArrowDirections[] = {1, 2, 4, 8, 15};
  if (std::find(std::begin(kValidArrowDirections), std::end(kValidArrowDirections), options.arrowDir) ==
      std::end(kValidArrowDirections)) {
    options.arrowDir = 15;
  }
  options.popoverWidth = intValue(dictionary, "popoverWidth", 0);
  options.popoverHeight = intValue(dictionary, "popoverHeight", 0);
  return options;
}

HLVPictureOptions HLVPictureOptions::fromCommand(const HLVInvokedUrlCommand& command) {
  HLVPictureOptions options;
  // Kept as the page sent it, even outside 0 to 100; jpegQuality does the clamping.
  options.quality = numberAt(command, 0).value_or(50);
  options.destinationType = unsignedAt(command, 1, HLVDestinationFileUri);
  const unsigned source = unsignedAt(command, 2, HLVSourceCamera);
  // The field is a signed int, so the UINT_MAX of an invalid number is turned into -1. A number
  // like 7 is kept, and takePicture finds no source for it.
  options.sourceType = source > static_cast<unsigned>(INT_MAX) ? -1 : static_cast<int>(source);
  const auto width = numberAt(command, 3);
  const auto height = numberAt(command, 4);
  // One dimension alone is ignored: the size stays (0, 0) and wantsScaling is false.
  if (width && height) {
    options.targetSize = {static_cast<float>(*width), static_cast<float>(*height)};
  }
  options.encodingType = unsignedAt(command, 5, HLVEncodingJPEG);
  options.mediaType = unsignedAt(command, 6, HLVMediaPicture);
  options.allowsEditing = flagAt(command, 7, false);
  options.correctOrientation = flagAt(command, 8, false);
  options.saveToPhotoAlbum = flagAt(command, 9, false);
  const Json popover = command.argumentAtIndex(10, nullptr, HLVArgumentKind::Object);
  if (popover.is_object()) options.popoverOptions = popover;
  const unsigned direction = unsignedAt(command, 11, 0);
  options.cameraDirection = direction > static_cast<unsigned>(INT_MAX) ? -1 : static_cast<int>(direction);
  return options;
}

// Full quality when nothing was done to the picture and it is not a fresh
// camera picture (a library picture is not re-compressed for nothing), or
// when 100 was asked for; else the quality asked for.
double HLVPictureOptions::jpegQuality() const {
  // With quality 50, an untouched library picture gives 1.0, the same picture scaled gives 0.5,
  // and a fresh camera picture gives 0.5.
  const bool untouched = !allowsEditing && !wantsScaling() && !correctOrientation;
  if (untouched && (quality == 100 || sourceType != HLVSourceCamera)) return 1.0;
  // A quality of 150 gives 1.0 and -20 gives 0.0.
  return std::clamp(quality / 100.0, 0.0, 1.0);
}

HLVSize sizeScaledNotCropping(HLVSize image, HLVSize target) {
  if (image == target) return target;
  // Guards the divisions below against a picture without an area.
  if (image.width <= 0 || image.height <= 0) return {0, 0};
  // The smaller factor makes both sides fit. 4000x3001 into 1000x1000 has factors 0.25 and about
  // 0.333; 0.25 gives 1000x750.25, cut to 1000x750. Small pictures are enlarged: 100x50 into
  // 400x400 gives 400x200.
  const double factor = std::min(target.width / image.width, target.height / image.height);
  // Rounding in the product could land just above the target, so each side is capped to it.
  const double width = std::min(image.width * factor, target.width);
  const double height = std::min(image.height * factor, target.height);
  return {std::trunc(width), std::trunc(height)};
}

HLVCropGeometry geometryScaledAndCropping(HLVSize image, HLVSize target) {
  HLVCropGeometry geometry;
  geometry.scaled = target;
  // In these cases the target itself is the drawn size, at origin (0, 0), and nothing is divided
  // by zero.
  if (image == target || image.width <= 0 || image.height <= 0) return geometry;
  const double widthFactor = target.width / image.width;
  const double heightFactor = target.height / image.height;
  // The larger factor leaves no gap. 4000x2000 into 500x500 has factors 0.125 and 0.25; 0.25 draws
  // 1000x500, and x = (500 - 1000) * 0.5 = -250 hides 250 on either side.
  const double factor = std::max(widthFactor, heightFactor);
  geometry.scaled = {image.width * factor, image.height * factor};
  if (widthFactor > heightFactor) {
    geometry.y = (target.height - geometry.scaled.height) * 0.5;
  } else if (widthFactor < heightFactor) {
    geometry.x = (target.width - geometry.scaled.width) * 0.5;
  }
  return geometry;
}

Json gpsSection(const HLVLocation& location) {
  Json gps = Json::object();
  // The sign goes into the letter and the number is stored absolute: -33.5 becomes "S" and 33.5.
  // Zero counts as "N" and "E".
  gps["LatitudeRef"] = location.latitude < 0 ? "S" : "N";
  gps["Latitude"] = static_cast<double>(static_cast<float>(std::fabs(location.latitude)));
  gps["LongitudeRef"] = location.longitude < 0 ? "W" : "E";
  gps["Longitude"] = static_cast<double>(static_cast<float>(std::fabs(location.longitude)));
  // An unknown or NaN altitude leaves both altitude keys out. -12.5 gives "1" and 12.5.
  if (location.altitude && !std::isnan(*location.altitude)) {
    gps["AltitudeRef"] = *location.altitude < 0 ? "1" : "0";
    gps["Altitude"] = std::fabs(*location.altitude);
  }
  // floor, not truncation, keeps the fraction positive before 1970: -0.25 gives -1 and 0.75, which
  // is 23:59:59.750000 on the last day of 1969.
  const double whole = std::floor(location.timestamp);
  const auto seconds = static_cast<std::time_t>(whole);
  // The upper bound keeps the fraction to six digits, so it can never print as a seventh.
  const auto micros = static_cast<long>(std::clamp((location.timestamp - whole) * 1e6, 0.0, 999999.0));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  gps["TimeStamp"] = fmt::format("{:02}:{:02}:{:02}.{:06}", utc.tm_hour, utc.tm_min, utc.tm_sec, micros);
  gps["DateStamp"] = fmt::format("{:04}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
  return gps;
}

std::string pictureDataURI(const std::string& mimeType, const std::string& bytes) {
  return "data:" + mimeType + ";base64," + base64::encode(std::string_view(bytes));
}

namespace {

// write may take only part of the data, so the loop goes on from where it stopped. An interrupted
// call is repeated; a result of 0 counts as failure, or the loop might never end.
bool writeAll(int fd, const char* data, std::size_t size) {
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// Fills a new hidden file in the folder with `fill`, then links it under the
// first free name; the hidden file is removed in every case.
template <typename Fill>
HLVWrittenPicture publish(const fs::path& folder, const std::string& extension, std::int64_t seconds, Fill fill) {
  // Not checked, because mkstemp fails next if the folder is still missing, and that error is
  // reported.
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  // Named with the prefix too, so that "cleanup" also removes one a crash left.
  std::string partial = (folder / (std::string(kHLVPhotoPrefix) + ".part-XXXXXX")).string();
  // mkstemp replaces the X characters inside the string, so partial holds the real name for the
  // later link and unlink. It creates the file for its owner alone, hence the wider mode set
  // afterwards.
  const int fd = ::mkstemp(partial.data());
  if (fd < 0) return {std::nullopt, std::strerror(errno)};
  ::fchmod(fd, 0644);
  std::string error;
  // The sync comes before the link, so the final name appears only after the contents were
  // flushed. A fill that leaves error empty is described by errno.
  if (!fill(fd, error) || ::fsync(fd) != 0) {
    if (error.empty()) error = std::strerror(errno);
    ::close(fd);
    ::unlink(partial.c_str());
    return {std::nullopt, error};
  }
  ::close(fd);
  const std::string stem = kHLVPhotoPrefix + std::to_string(seconds);
  const std::string dotExtension = extension.empty() ? std::string() : "." + extension;
  // The first try has no suffix: for second 1700 the names are hlv_photo_1700.jpg,
  // hlv_photo_1700_1.jpg, hlv_photo_1700_2.jpg and so on.
  for (int n = 0; n < 100000; ++n) {
    const fs::path target = folder / (stem + (n ? "_" + std::to_string(n) : std::string()) + dotExtension);
    // link fails when the name exists, where a rename would replace the file. Testing and taking
    // the name are thus one step, even with two writers at once.
    if (::link(partial.c_str(), target.c_str()) == 0) {
      ::unlink(partial.c_str());
      return {target, ""};
    }
    // Only a taken name is worth another try; any other error would most likely repeat.
    if (errno != EEXIST) break;
  }
  // Read before unlink, which may change errno.
  error = std::strerror(errno);
  ::unlink(partial.c_str());
  return {std::nullopt, error};
}

}  // namespace

HLVWrittenPicture writeTemporaryPicture(const fs::path& folder, const std::string& bytes, const std::string& extension,
                                        std::int64_t seconds) {
  return publish(folder, extension, seconds, [&](int fd, std::string&) { return writeAll(fd, bytes.data(), bytes.size()); });
}

HLVWrittenPicture copyToTemporaryFile(const fs::path& folder, const fs::path& source, std::int64_t seconds) {
  std::string extension = source.extension().string();
  // extension() includes the dot and publish adds its own, so ".mov" is passed on as "mov".
  if (!extension.empty()) extension.erase(0, 1);
  return publish(folder, extension, seconds, [&](int fd, std::string& error) {
    // Opened inside the fill step, so that when the source cannot be read publish also removes the
    // partial file.
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
      error = std::strerror(errno);
      return false;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
      const ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      // 0 is the end of the file and leaves ok true; a negative count has just set it to false.
      if (n <= 0) break;
      if (!writeAll(fd, buffer.data(), static_cast<std::size_t>(n))) {
        ok = false;
        break;
      }
    }
    // Taken before the source is closed, as close may change errno.
    if (!ok) error = std::strerror(errno);
    ::close(in);
    return ok;
  });
}

bool removeTemporaryPictures(const fs::path& folder) {
  // The matches are gathered first and deleted afterwards, so that the walk never runs over a
  // directory that is changing under it.
  std::vector<fs::path> doomed;
  std::error_code error;
  // Directory links are not followed: only what lies in the folder itself.
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    const fs::path relative = it->path().lexically_relative(folder);
    // The whole relative path is tested, so hlv_photo_5.jpg matches but sub/hlv_photo_5.jpg, which
    // starts with "sub/", stays.
    if (relative.generic_string().rfind(kHLVPhotoPrefix, 0) == 0) {
      doomed.push_back(it->path());
      // A matching directory is removed with all it holds, so there is no need to walk into it.
      it.disable_recursion_pending();
    }
  }
  bool ok = true;
  for (const auto& path : doomed) {
    std::error_code removeError;
    fs::remove_all(path, removeError);  // a link is removed as a link
    if (removeError) {
      logf("Failed to delete: {} (error: {})", path.string(), removeError.message());
      // One failure does not stop the loop; the remaining entries are still deleted.
      ok = false;
    }
  }
  return ok;
}

}  // namespace halvane
