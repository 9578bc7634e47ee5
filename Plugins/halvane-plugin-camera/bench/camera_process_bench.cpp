// BENCH camera.process_ratio: a 6000x4000 library JPEG stored in orientation
// 6, turned upright, scaled into 1600x1600, encoded at quality 80 with its
// metadata kept and written to a file — through the Camera plugin (bridge,
// background work, temporary file) against the same libvips/exiv2 calls in
// plain code, in the same run. Each timed run is a child process, so its
// peak RSS growth is its own; the medians of several runs are compared.
#include "ExivMetadata.h"
#include "FakeCamera.h"
#include "HLVCamera.h"
#include "PluginTestSupport.h"
#include "VipsImageWork.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vips/vips8>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

using namespace halvane;
using vips::VImage;

namespace {

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string makeFixture() {
  // A gradient with some grain: compresses like a photograph, not like a flat colour.
  VImage gradient = VImage::xyz(6000, 4000).extract_band(0) / 24;
  VImage grain = VImage::gaussnoise(6000, 4000, VImage::option()->set("sigma", 10.0)->set("mean", 0.0));
  VImage image = (gradient + grain).cast(VIPS_FORMAT_UCHAR);
  image = VImage::bandjoin({image, image.invert(), (image / 2).cast(VIPS_FORMAT_UCHAR)});
  void* buffer = nullptr;
  std::size_t length = 0;
  image.write_to_buffer(".jpg", &buffer, &length, VImage::option()->set("Q", 90));
  std::string jpeg(static_cast<const char*>(buffer), length);
  g_free(buffer);
  const Json sections = Json::parse(R"({
    "TIFF": {"Exif.Image.Make": {"type": "Ascii", "value": "Acme"}, "Exif.Image.Orientation": {"type": "Short", "value": "6"}},
    "Exif": {"Exif.Photo.DateTimeOriginal": {"type": "Ascii", "value": "2020:01:02 03:04:05"}},
    "GPS": {"Exif.GPSInfo.GPSLatitudeRef": {"type": "Ascii", "value": "N"},
            "Exif.GPSInfo.GPSLatitude": {"type": "Rational", "value": "48/1 7/1 30/1"}}})");
  return camera::writeExifSections(jpeg, sections).value();
}

// The same work written directly against libvips and exiv2.
void raw(const std::filesystem::path& source, const std::filesystem::path& target) {
  const std::string bytes = readAll(source);
  VImage image = VImage::new_from_buffer(bytes.data(), bytes.size(), "", VImage::option()->set("access", VIPS_ACCESS_RANDOM));
  image = image.rot90();  // orientation 6
  const double factor = std::min(1600.0 / image.width(), 1600.0 / image.height());
  image = image.resize(factor, VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
  void* buffer = nullptr;
  std::size_t length = 0;
  image.write_to_buffer(".jpg", &buffer, &length, VImage::option()->set("Q", 80)->set("strip", true));
  std::string out(static_cast<const char*>(buffer), length);
  g_free(buffer);
  Json metadata = camera::readExifSections(bytes);
  metadata["TIFF"]["Exif.Image.Orientation"] = Json{{"type", "Short"}, {"value", "1"}};
  out = camera::writeExifSections(out, metadata).value();
  std::ofstream(target, std::ios::binary) << out;
}

void throughPlugin(const std::filesystem::path& source) {
  halvane::testing::PluginRig rig(halvane::testing::PluginRig::PluginsMap{{"Camera", "HLVCamera"}});
  auto chooser = std::make_shared<halvane::testing::FakeLibraryChooser>();
  chooser->next.outcome = HLVPickedMedia::Outcome::Picture;
  chooser->next.file = source;
  rig.services->provide<LibraryChooser>(chooser);
  rig.services->provide<ImageWork>(std::make_shared<camera::VipsImageWork>());
  const auto answer = rig.call("Camera", "takePicture", Json::parse("[80, 1, 0, 1600, 1600, 0, 0, false, true]"));
  if (answer.status != HLVCommandStatus_OK) {
    std::fprintf(stderr, "camera bench: %s\n", answer.message.dump().c_str());
    std::exit(1);
  }
}

struct Run {
  double ms = 0;
  long rssGrowthKb = 0;
};

// Runs this program again in `mode` (a fresh process: no libvips threads
// or caches carried over); answers its time and peak RSS growth.
Run inChild(const char* self, const char* mode, const std::filesystem::path& folder) {
  int fds[2];
  if (::pipe(fds) != 0) std::exit(1);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execl(self, self, mode, folder.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  char text[128] = {};
  const ssize_t got = ::read(fds[0], text, sizeof text - 1);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  Run run;
  if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(text, "%lf %ld", &run.ms, &run.rssGrowthKb) != 2) {
    std::fprintf(stderr, "camera bench: the %s run failed\n", mode);
    std::exit(1);
  }
  return run;
}

// One timed run of `work` in this process: prints "<ms> <peak RSS growth kB>".
template <typename Work>
int timed(Work work) {
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  work();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  std::printf("%.3f %ld\n", ms, after.ru_maxrss - before.ru_maxrss);
  return 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) {
    if (VIPS_INIT(argv[0]) != 0) return 1;
    const std::filesystem::path folder = argv[2];
    const std::string mode = argv[1];
    if (mode == "fixture") {
      std::ofstream(folder / "big.jpg", std::ios::binary) << makeFixture();
      return 0;
    }
    // Both read the picture once before timing, so the disk cache is warm for both.
    const std::string warm = readAll(folder / "big.jpg");
    if (warm.empty()) return 1;
    if (mode == "raw") return timed([&] { raw(folder / "big.jpg", folder / "raw.jpg"); });
    if (mode == "plugin") return timed([&] { throughPlugin(folder / "big.jpg"); });
    return 1;
  }
  halvane::testing::TempDir dir("camera-bench");
  const pid_t maker = ::fork();
  if (maker == 0) {
    ::execl("/proc/self/exe", argv[0], "fixture", dir.path().c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(maker, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  std::vector<double> plugin, baseline;
  long pluginRss = 0, baselineRss = 0;
  for (int i = 0; i < 5; ++i) {
    const Run b = inChild("/proc/self/exe", "raw", dir.path());
    const Run p = inChild("/proc/self/exe", "plugin", dir.path());
    baseline.push_back(b.ms);
    plugin.push_back(p.ms);
    baselineRss = std::max(baselineRss, b.rssGrowthKb);
    pluginRss = std::max(pluginRss, p.rssGrowthKb);
  }
  std::printf("BENCH camera.process_ratio %.3f x\n", median(plugin) / median(baseline));
  std::printf("BENCH camera.process_plugin_ms %.1f ms\n", median(plugin));
  std::printf("BENCH camera.process_raw_ms %.1f ms\n", median(baseline));
  std::printf("BENCH camera.process_plugin_peak_rss_growth %.1f MB\n", pluginRss / 1024.0);
  std::printf("BENCH camera.process_raw_peak_rss_growth %.1f MB\n", baselineRss / 1024.0);
  return 0;
}
