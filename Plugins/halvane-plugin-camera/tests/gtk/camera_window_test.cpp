// The camera window on GStreamer's test source: frames reach the preview,
// the outside-event verbs press its buttons, the shutter keeps a full-size
// frame, the crop step keeps the middle square, Cancel cancels; and the
// source choices "none" and an unknown pattern.
#include "GstCameraCapture.h"
#include "GtkTestSupport.h"
#include "Platform/EventVerbs.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>

using namespace halvane;
using halvane::camera::GstCameraCapture;
using halvane::gtk::testing::spinUntil;

namespace {

class CameraWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gtk_init(); }
  void SetUp() override {
    services.provide<EventVerbs>(verbs);
    g_setenv("HALVANE_CAMERA_SOURCE", "test:ball", TRUE);
  }
  void TearDown() override { g_unsetenv("HALVANE_CAMERA_SOURCE"); }

  // Runs a verb line; answers its reply.
  std::pair<bool, std::string> press(const std::string& line) {
    std::optional<std::pair<bool, std::string>> reply;
    verbs->run(line, [&](bool ok, const std::string& text) { reply = {ok, text}; });
    EXPECT_TRUE(spinUntil([&] { return reply.has_value(); }));
    return reply.value_or(std::make_pair(false, std::string("no reply")));
  }
  // Presses the shutter once a frame has come.
  void shootWhenReady() {
    ASSERT_TRUE(spinUntil([&] { return press("camera shutter").first; }, 15000));
  }

  ServiceRegistry services;
  std::shared_ptr<EventVerbs> verbs = std::make_shared<EventVerbs>();
};

}  // namespace

TEST_F(CameraWindowTest, ShutterThenUseHandsOverTheFullFrame) {
  GstCameraCapture capture(services);
  ASSERT_TRUE(capture.available());
  EXPECT_TRUE(capture.opens());
  std::optional<HLVPickedMedia> picked;
  capture.capture(HLVPickerRequest{}, [&](HLVPickedMedia media) { picked = std::move(media); });
  EXPECT_EQ(press("camera use").first, false);  // nothing taken yet
  shootWhenReady();
  EXPECT_EQ(verbs->state()["camera"]["step"], "review");
  EXPECT_EQ(press("camera retake").second, "camera: preview");
  shootWhenReady();
  EXPECT_EQ(press("camera use").second, "camera: used");
  ASSERT_TRUE(spinUntil([&] { return picked.has_value(); }));
  EXPECT_EQ(picked->outcome, HLVPickedMedia::Outcome::Picture);
  EXPECT_EQ(picked->image.width, 640);
  EXPECT_EQ(picked->image.height, 480);
  EXPECT_EQ(picked->image.rgb.size(), 640u * 480u * 3u);
  EXPECT_FALSE(picked->crop.has_value());
  ASSERT_TRUE(picked->mediaMetadata.has_value());
  EXPECT_TRUE((*picked->mediaMetadata)["Exif"].contains("Exif.Photo.DateTimeOriginal"));
  // The window is gone, and its verb with it.
  EXPECT_FALSE(press("camera shutter").first);
  EXPECT_FALSE(verbs->state().contains("camera"));
}

TEST_F(CameraWindowTest, CropStepKeepsTheMiddleSquareAndCancelCancels) {
  GstCameraCapture capture(services);
  std::optional<HLVPickedMedia> picked;
  HLVPickerRequest request;
  request.allowsEditing = true;
  capture.capture(request, [&](HLVPickedMedia media) { picked = std::move(media); });
  shootWhenReady();
  EXPECT_EQ(press("camera use").second, "camera: crop");
  EXPECT_EQ(press("camera use").second, "camera: used");
  ASSERT_TRUE(spinUntil([&] { return picked.has_value(); }));
  ASSERT_TRUE(picked->crop.has_value());
  EXPECT_EQ(picked->crop->x, 80);
  EXPECT_EQ(picked->crop->y, 0);
  EXPECT_EQ(picked->crop->size, 480);

  picked.reset();
  capture.capture(HLVPickerRequest{}, [&](HLVPickedMedia media) { picked = std::move(media); });
  EXPECT_EQ(press("camera cancel").second, "camera: cancelled");
  ASSERT_TRUE(spinUntil([&] { return picked.has_value(); }));
  EXPECT_EQ(picked->outcome, HLVPickedMedia::Outcome::Cancelled);
}

TEST_F(CameraWindowTest, NoneMeansNoCameraAndAnUnknownPatternIsNotUsed) {
  g_setenv("HALVANE_CAMERA_SOURCE", "none", TRUE);
  GstCameraCapture capture(services);
  EXPECT_FALSE(capture.available());
  EXPECT_FALSE(capture.opens());
  std::optional<HLVPickedMedia> picked;
  capture.capture(HLVPickerRequest{}, [&](HLVPickedMedia media) { picked = std::move(media); });
  ASSERT_TRUE(picked.has_value());
  EXPECT_EQ(picked->outcome, HLVPickedMedia::Outcome::Cancelled);

  // Not a pattern name: the test source keeps its default, and still runs.
  g_setenv("HALVANE_CAMERA_SOURCE", "test:smpte ! filesink location=/tmp/x", TRUE);
  picked.reset();
  capture.capture(HLVPickerRequest{}, [&](HLVPickedMedia media) { picked = std::move(media); });
  shootWhenReady();
  press("camera use");
  ASSERT_TRUE(spinUntil([&] { return picked.has_value(); }));
  EXPECT_EQ(picked->outcome, HLVPickedMedia::Outcome::Picture);
}
