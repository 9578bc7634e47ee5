/*
 * Turns one picture job into encoded JPEG or PNG bytes with libvips, and passes metadata reads and
 * writes on to the Exif functions. render loads the source, then crops, turns, scales, converts
 * and encodes it. Each step measures in the pixels the one before left, so the crop square is in
 * stored coordinates, while the target size applies after any turn. libvips is mostly lazy: much
 * of the pixel work runs only during encoding, and the job's source bytes have to stay alive until
 * then. A libvips error becomes a result with an error text and no bytes.
 */
#include "VipsImageWork.h"

#include "ExivMetadata.h"
#include "Platform/Logger.h"
#include "Platform/ServiceRegistry.h"

#include <vips/vips8>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace halvane::camera {

namespace {

using vips::VImage;

// Turns pixels stored in Exif orientation `orientation` upright. The eight
// orientations are the four turns, each with or without a mirror:
//   2 mirrored left-right      3 turned half round     4 mirrored top-bottom
//   5 mirrored along the main diagonal (transposed)    6 needs a quarter turn clockwise
//   7 mirrored along the other diagonal                8 needs a quarter turn anticlockwise
VImage upright(VImage image, int orientation) {
  switch (orientation) {
    case 2: return image.fliphor();
    case 3: return image.rot180();
    case 4: return image.flipver();
    // In a stored 20 x 40 picture the quarter turn takes row 0, column 3 to row 3, column 39; the
    // mirror then moves it to column 0, which completes the transpose.
    case 5: return image.rot90().fliphor();
    case 6: return image.rot90();
    case 7: return image.rot90().flipver();
    case 8: return image.rot270();
    default: return image;
  }
}

// Exactly width x height: a resize may be one pixel off after rounding.
VImage exactSize(VImage image, int width, int height) {
  if (image.width() == width && image.height() == height) return image;
  // Surplus pixels are cut at the right and bottom, and absent ones repeat the edge: 4 rows where
  // 5 are wanted repeats the last row instead of adding a black line.
  return image.embed(0, 0, width, height, VImage::option()->set("extend", VIPS_EXTEND_COPY));
}

VImage resized(VImage image, double widthScale, double heightScale) {
  return image.resize(widthScale, VImage::option()->set("vscale", heightScale)->set("kernel", VIPS_KERNEL_LANCZOS3));
}

// 8-bit sRGB with three bands (JPEG) or as it is with alpha (PNG).
VImage forEncoding(VImage image, bool keepAlpha) {
  // This has to come before the cast below: for 16-bit colour, colourspace scales values down to 8
  // bits, while cast would clip those over 255. 8-bit grey pictures stay single-band.
  if (image.interpretation() != VIPS_INTERPRETATION_sRGB && image.interpretation() != VIPS_INTERPRETATION_B_W) {
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  }
  if (image.has_alpha() && !keepAlpha) {
    // JPEG has no alpha, so transparent parts are blended onto white; libvips' default background
    // is black.
    image = image.flatten(VImage::option()->set("background", std::vector<double>{255, 255, 255}));
  }
  if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
  return image;
}

}  // namespace

VipsImageWork::VipsImageWork() {
  static std::once_flag started;
  // Runs once per process, however many instances are made. A failed start is only logged, and
  // construction goes on.
  std::call_once(started, [] {
    if (VIPS_INIT("halvane") != 0) logf("Camera: libvips did not start: {}", vips_error_buffer());
    // Pictures are made once each; libvips' operation cache would only hold
    // on to their memory.
    vips_cache_set_max(0);
  });
}

HLVImageResult VipsImageWork::render(const HLVImageJob& job) {
  HLVImageResult result;
  try {
    VImage image;
    int orientation = 1;
    if (!job.source.encoded.empty()) {
      image = VImage::new_from_buffer(job.source.encoded.data(), job.source.encoded.size(), "",
                                      VImage::option()->set("access", VIPS_ACCESS_RANDOM));
      orientation = exifOrientation(job.source.encoded);
    } else if (!job.source.rgb.empty() && job.source.width > 0 && job.source.height > 0 &&
               job.source.rgb.size() >= static_cast<std::size_t>(job.source.width) * job.source.height * 3) {
      // The image refers to the job's pixels without copying them. The check above multiplies in
      // size_t, so a large width * height * 3 does not overflow int.
      image = VImage::new_from_memory(const_cast<char*>(job.source.rgb.data()), job.source.rgb.size(),
                                      job.source.width, job.source.height, 3, VIPS_FORMAT_UCHAR);
    } else {
      result.error = "The picture is empty";
      return result;
    }
    if (job.crop && job.crop->size > 0) {
      const int x = std::clamp(job.crop->x, 0, std::max(0, image.width() - 1));
      const int y = std::clamp(job.crop->y, 0, std::max(0, image.height() - 1));
      // The smallest of the three keeps the area square and inside the picture: x 30, y 0, size 20
      // on 40 x 20 gives min(20, 10, 20) = 10.
      const int size = std::min({job.crop->size, image.width() - x, image.height() - y});
      image = image.crop(x, y, size, size);
    }
    if (job.correctOrientation) {
      image = upright(image, orientation);
      orientation = 1;
    }
    if (job.target.width > 0 && job.target.height > 0) {
      const HLVSize size{static_cast<double>(image.width()), static_cast<double>(image.height())};
      if (!job.cropToSize) {
        const HLVSize fitted = sizeScaledNotCropping(size, job.target);
        const int width = static_cast<int>(fitted.width), height = static_cast<int>(fitted.height);
        if (width > 0 && height > 0 && (width != image.width() || height != image.height())) {
          image = exactSize(resized(image, fitted.width / size.width, fitted.height / size.height), width, height);
        } else if (width <= 0 || height <= 0) {
          // An empty fitted size is not an error here: the picture goes on to be encoded unscaled.
          logLine("could not scale image");
        }
      } else {
        const HLVCropGeometry geometry = geometryScaledAndCropping(size, job.target);
        const int width = static_cast<int>(job.target.width), height = static_cast<int>(job.target.height);
        VImage scaled = resized(image, geometry.scaled.width / size.width, geometry.scaled.height / size.height);
        // The geometry places the scaled picture relative to the target, so the crop starts at the
        // negated offset: x = -5 with a 20 x 10 scaled picture and a 10 x 10 target keeps columns
        // 5 to 14.
        const int left = std::clamp(static_cast<int>(std::lround(-geometry.x)), 0, std::max(0, scaled.width() - 1));
        const int top = std::clamp(static_cast<int>(std::lround(-geometry.y)), 0, std::max(0, scaled.height() - 1));
        image = exactSize(scaled.crop(left, top, std::min(width, scaled.width() - left),
                                      std::min(height, scaled.height() - top)),
                          width, height);
      }
    }
    const bool png = job.encodingType == HLVEncodingPNG;
    image = forEncoding(image, png);
    void* buffer = nullptr;
    std::size_t length = 0;
    if (png) {
      image.write_to_buffer(".png", &buffer, &length, VImage::option()->set("strip", true));
    } else {
      const int quality = std::clamp(static_cast<int>(std::lround(job.quality * 100)), 1, 100);
      image.write_to_buffer(".jpg", &buffer, &length, VImage::option()->set("Q", quality)->set("strip", true));
    }
    result.encoded.assign(static_cast<const char*>(buffer), length);
    g_free(buffer);
    result.width = image.width();
    result.height = image.height();
    result.orientation = orientation;
    // Pixels not turned upright keep saying how to show them.
    if (!png && orientation != 1) {
      // strip dropped the source's own tag, so it is written again. If no tagged bytes come back,
      // the untagged JPEG stays and result.orientation still reports the turn.
      if (auto tagged = writeExifSections(
              result.encoded,
              Json{{"TIFF", {{"Exif.Image.Orientation", {{"type", "Short"}, {"value", std::to_string(orientation)}}}}}})) {
        result.encoded = std::move(*tagged);
      }
    }
  } catch (const vips::VError& error) {
    result = {};
    result.error = std::string("The picture could not be processed: ") + error.what();
  }
  return result;
}

Json VipsImageWork::readMetadata(const std::string& encoded) { return readExifSections(encoded); }

std::optional<std::string> VipsImageWork::writeMetadata(const std::string& encoded, const Json& sections) {
  return writeExifSections(encoded, sections);
}

HLV_PROVIDE_BACKEND_SERVICES(VipsImageWork, [](ServiceRegistry& services) {
  services.provideFactory<ImageWork>([](ServiceRegistry&) { return std::make_shared<VipsImageWork>(); });
});

}  // namespace halvane::camera
