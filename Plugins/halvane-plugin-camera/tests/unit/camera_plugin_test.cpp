// The "Camera" plugin on the bridge, over fake camera, chooser, access,
// location, image work and photo library: every answer, the pending flag,
// metadata by source and destination, refusal, cancel, unavailable sources.
#include "FakeCamera.h"
#include "FakePhotoLibrary.h"
#include "HLVCamera.h"
#include "HLVCommandDelegate.h"
#include "HLVURL.h"
#include "Platform/Logger.h"
#include "Platform/testing/FakeWebView.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace halvane;
using halvane::testing::Answer;

namespace {

// Wires the plugin to fakes, each registered under the interface the plugin asks for. The tests
// keep the same objects, so they can set what a fake answers and read what it was asked. By
// default both the camera and the chooser deliver a picture.
struct CameraRig {
  CameraRig() {
    rig.services->provide<CameraCapture>(camera);
    rig.services->provide<LibraryChooser>(chooser);
    rig.services->provide<CameraAccess>(access);
    rig.services->provide<LocationSource>(location);
    rig.services->provide<ImageWork>(images);
    rig.services->provide<PrivacySettings>(privacy);
    rig.services->provide<HLVPhotoLibrary>(library);
    // The presenter is a plain member, not a shared pointer, so it is registered without passing
    // ownership.
    rig.services->provideUnowned<DialogPresenter>(dialogs);
    camera->next.outcome = HLVPickedMedia::Outcome::Picture;
    camera->next.image.encoded = "camera-frame";
    chooser->next.outcome = HLVPickedMedia::Outcome::Picture;
    chooser->next.image.encoded = "library-jpeg";
  }
  // Runs the default constructor first, then replaces the host's settings with a map holding just
  // the given preferences.
  explicit CameraRig(std::map<std::string, std::string> preferences) : CameraRig() {
    auto settings = std::make_shared<HLVSettings>();
    for (const auto& [key, value] : preferences) settings->setHalvaneSetting(value, key);
    rig.rig.host->settingsMap = settings;
  }

  std::shared_ptr<HLVCamera> plugin() { return rig.plugin<HLVCamera>("Camera"); }
  Answer take(Json arguments) { return rig.call("Camera", "takePicture", std::move(arguments)); }
  // Gives an empty path when the answer is not a file URL, so the checks that follow fail on the
  // path. The message itself must be a string.
  fs::path fileOf(const Answer& answer) {
    auto path = pathFromFileURL(answer.message.get<std::string>());
    return path.value_or(fs::path());
  }

  halvane::testing::PluginRig rig{halvane::testing::PluginRig::PluginsMap{{"Camera", "HLVCamera"}}};
  std::shared_ptr<halvane::testing::FakeCameraCapture> camera = std::make_shared<halvane::testing::FakeCameraCapture>();
  std::shared_ptr<halvane::testing::FakeLibraryChooser> chooser = std::make_shared<halvane::testing::FakeLibraryChooser>();
  std::shared_ptr<halvane::testing::FakeCameraAccess> access = std::make_shared<halvane::testing::FakeCameraAccess>();
  std::shared_ptr<halvane::testing::FakeLocationSource> location = std::make_shared<halvane::testing::FakeLocationSource>();
  std::shared_ptr<halvane::testing::FakeImageWork> images = std::make_shared<halvane::testing::FakeImageWork>();
  std::shared_ptr<halvane::testing::FakePrivacySettings> privacy = std::make_shared<halvane::testing::FakePrivacySettings>();
  std::shared_ptr<halvane::testing::FakePhotoLibrary> library = std::make_shared<halvane::testing::FakePhotoLibrary>();
  halvane::testing::FakeDialogPresenter dialogs;
};

const std::map<std::string, std::string> kWithGeolocation{{"CameraUsesGeolocation", "true"}};

// The IPTC section and the orientation of 6 are there as traps: the first must be dropped on the
// way to the file, the second rewritten once the pixels are turned.
const Json kLibraryMetadata = Json::parse(R"({
  "Exif": {"Exif.Photo.DateTimeOriginal": {"type": "Ascii", "value": "2020:01:02 03:04:05"}},
  "TIFF": {"Exif.Image.Make": {"type": "Ascii", "value": "Acme"},
           "Exif.Image.Orientation": {"type": "Short", "value": "6"}},
  "GPS": {"Exif.GPSInfo.GPSLatitudeRef": {"type": "Ascii", "value": "N"}},
  "IPTC": {"ignored": true}
})");

}  // namespace

// The array reads quality 50, destination 1 for a file, source 1 for the camera. Later tests use
// the same positions, with null where a target dimension is skipped.
TEST(Camera, CameraPictureIsWrittenAsAHlvPhotoFileAndClearsThePendingFlag) {
  CameraRig c;
  const Answer answer = c.take(Json::parse("[50, 1, 1]"));
  ASSERT_EQ(answer.status, HLVCommandStatus_OK) << answer.message;
  const fs::path file = c.fileOf(answer);
  EXPECT_EQ(file.parent_path(), c.rig.environment.sandbox.tmp());
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // name begins with the prefix.
  EXPECT_EQ(file.filename().string().rfind("hlv_photo_", 0), 0u);
  EXPECT_EQ(file.extension(), ".jpg");
  // The fake image work wraps its input as PIXELS(...), and +META follows when metadata was
  // merged. The file's content therefore shows which steps the picture went through.
  EXPECT_EQ(halvane::testing::readFile(file), "PIXELS(camera-frame)");  // no metadata merged for the camera
  ASSERT_EQ(c.images->jobs.size(), 1u);
  EXPECT_DOUBLE_EQ(c.images->jobs[0].quality, 0.5);
  EXPECT_EQ(c.camera->requests.at(0).mediaType, 0u);
  EXPECT_FALSE(c.plugin()->hasPendingOperation());
  EXPECT_FALSE(c.plugin()->pictureInProgress());

  // Destination 2 is destination 1; PNG gets its extension; a data URI the bytes.
  EXPECT_EQ(c.fileOf(c.take(Json::parse("[50, 2, 1, null, null, 1]"))).extension(), ".png");
  // Destination 0 returns the picture inside the answer, and the encoding option decides the MIME
  // type.
  EXPECT_EQ(c.take(Json::parse("[50, 0, 1, null, null, 1]")).message, "data:image/png;base64,UElYRUxTKGNhbWVyYS1mcmFtZSk=");
}

TEST(Camera, FileAnswersGoThroughTheUrlTransformerButVideosDoNot) {
  CameraRig c;
  c.rig.rig.delegate->setUrlTransformer([](const std::string& url) { return "transformed:" + url; });
  EXPECT_EQ(c.take(Json::parse("[50, 1, 1]")).message.get<std::string>().rfind("transformed:file://", 0), 0u);

  halvane::testing::writeFile(c.rig.dir.path() / "picked.mp4", "movie");
  // Resets the whole result first; otherwise the picture set up by the rig would still sit beside
  // the video.
  c.chooser->next = {};
  c.chooser->next.outcome = HLVPickedMedia::Outcome::Video;
  c.chooser->next.file = c.rig.dir.path() / "picked.mp4";
  const Answer video = c.take(Json::parse("[50, 1, 0, null, null, 0, 1]"));
  ASSERT_EQ(video.status, HLVCommandStatus_OK);
  // The transformer is still installed here. An answer carrying its prefix would not start as a
  // file URL, so finding the copy shows that the video bypassed it.
  const fs::path copy = c.fileOf(video);
  EXPECT_EQ(copy.extension(), ".mp4");
  EXPECT_EQ(copy.filename().string().rfind("hlv_photo_", 0), 0u);
  EXPECT_EQ(halvane::testing::readFile(copy), "movie");
  EXPECT_EQ(c.chooser->requests.back().mediaType, 1u);
}

TEST(Camera, MetadataFollowsSourceAndDestination) {
  CameraRig c;
  c.images->metadataOfOriginal = kLibraryMetadata;
  c.images->orientation = 6;  // pixels left as stored still need turning

  // Library into a file: Exif, TIFF and GPS are kept, the rest is not.
  const Answer file = c.take(Json::parse("[50, 1, 0]"));
  // The picture comes from the library unscaled, unedited and not turned, which is the case that
  // keeps its original orientation and gets full quality despite the 50 asked for.
  ASSERT_EQ(file.status, HLVCommandStatus_OK) << file.message;
  EXPECT_EQ(halvane::testing::readFile(c.fileOf(file)), "PIXELS(library-jpeg)+META");
  ASSERT_EQ(c.images->written.size(), 1u);
  // A copy, since later pictures add to the list of written metadata.
  Json kept = c.images->written[0];
  EXPECT_EQ(kept["Exif"], kLibraryMetadata["Exif"]);
  EXPECT_EQ(kept["GPS"], kLibraryMetadata["GPS"]);
  EXPECT_EQ(kept["TIFF"]["Exif.Image.Make"]["value"], "Acme");
  EXPECT_EQ(kept["TIFF"]["Exif.Image.Orientation"]["value"], "6");
  EXPECT_FALSE(kept.contains("IPTC"));
  EXPECT_DOUBLE_EQ(c.images->jobs.back().quality, 1.0);

  // Turned upright: the written orientation is upright, never the original 6.
  ASSERT_EQ(c.take(Json::parse("[50, 1, 0, null, null, 0, 0, false, true]")).status, HLVCommandStatus_OK);
  // Once the pixels are upright, keeping the value 6 would make viewers turn the picture a second
  // time.
  EXPECT_EQ(c.images->written.back()["TIFF"]["Exif.Image.Orientation"]["value"], "1");
  EXPECT_TRUE(c.images->jobs.back().correctOrientation);

  // A data URI carries no metadata; neither does a PNG; the album reads none.
  const std::size_t writes = c.images->written.size();
  EXPECT_EQ(c.take(Json::parse("[50, 0, 0]")).message, "data:image/jpeg;base64,UElYRUxTKGxpYnJhcnktanBlZyk=");
  EXPECT_EQ(halvane::testing::readFile(c.fileOf(c.take(Json::parse("[50, 1, 0, null, null, 1]")))),
            "PIXELS(library-jpeg)");
  EXPECT_EQ(halvane::testing::readFile(c.fileOf(c.take(Json::parse("[50, 1, 2]")))), "PIXELS(library-jpeg)");
  EXPECT_EQ(c.images->written.size(), writes);

  // Unreadable metadata is logged and the picture answered as it is.
  auto sink = std::make_shared<CaptureLogSink>();
  ScopedLogSink scoped(sink);
  // An empty object stands for metadata that can't be read. The failure costs only the metadata:
  // the answer still carries the picture.
  c.images->metadataOfOriginal = Json::object();
  EXPECT_EQ(halvane::testing::readFile(c.fileOf(c.take(Json::parse("[50, 1, 0]")))), "PIXELS(library-jpeg)");
  EXPECT_TRUE(sink->contains("Can't read image metadata"));
}

// Three things are needed before a location is sought: the preference, metadata from the capture
// and a JPEG. The picture then waits for a fix, for the time limit, or for neither when no
// location source exists.
TEST(Camera, CameraPictureWithGeolocationGetsGpsOrIsAnsweredAfterTheTimeLimit) {
  CameraRig c(kWithGeolocation);
  c.camera->next.mediaMetadata = Json::parse(R"({"Exif": {"Exif.Photo.ExposureTime": {"type": "Rational", "value": "1/50"}}})");
  c.location->fix = HLVLocation{-33.5, 151.25, -4.0, 1614834367.0};
  const Answer located = c.take(Json::parse("[50, 1, 1]"));
  ASSERT_EQ(located.status, HLVCommandStatus_OK) << located.message;
  EXPECT_EQ(halvane::testing::readFile(c.fileOf(located)), "PIXELS(camera-frame)+META");
  // This refers into the recorded list, so it is used only before the next picture adds to it.
  const Json& written = c.images->written.at(0);
  EXPECT_EQ(written["Exif"], (*c.camera->next.mediaMetadata)["Exif"]);
  EXPECT_EQ(written["GPS"]["LatitudeRef"], "S");
  EXPECT_EQ(written["GPS"]["AltitudeRef"], "1");
  // The altitude of -4 is split like the coordinates: reference "1" for below zero, and the value
  // 4.
  EXPECT_EQ(written["GPS"]["Altitude"], 4.0);
  EXPECT_EQ(c.location->starts, 1);

  // No location ever comes: answered without GPS once the limit has passed.
  c.location->answers = false;
  // Sent without waiting for an answer, because none can come until the test moves the clock.
  const std::string id = c.rig.send("Camera", "takePicture", Json::parse("[50, 0, 1]"));
  c.rig.settle();
  // All queued work has run and the picture is still held back, which shows that it waits for the
  // location and not for a slow step.
  EXPECT_TRUE(c.rig.answers(id).empty());
  EXPECT_TRUE(c.plugin()->pictureInProgress());
  // Moves the rig's main loop forward by the limit, so the timeout fires without real waiting.
  c.rig.rig.main.advance(HLVCamera::kLocationTimeLimit);
  c.rig.settle();
  // Exactly one answer: the timeout must not add a second one to a callback that was already
  // served.
  ASSERT_EQ(c.rig.answers(id).size(), 1u);
  EXPECT_EQ(c.rig.answers(id)[0].message, "data:image/jpeg;base64,UElYRUxTKGNhbWVyYS1mcmFtZSkrTUVUQQ==");
  EXPECT_FALSE(c.images->written.back().contains("GPS"));
  // The located picture and the timed-out one each have to stop the location source. Stopping more
  // often is allowed, hence at least 2.
  EXPECT_GE(c.location->stops, 2);
  EXPECT_FALSE(c.plugin()->pictureInProgress());

  // No capture metadata, or PNG: no location flow, and still an answer.
  c.camera->next.mediaMetadata.reset();
  EXPECT_EQ(c.take(Json::parse("[50, 1, 1]")).status, HLVCommandStatus_OK);
  c.camera->next.mediaMetadata = Json::object();
  EXPECT_EQ(c.take(Json::parse("[50, 1, 1, null, null, 1]")).status, HLVCommandStatus_OK);
  // Still the two starts from the runs above, so neither the picture without metadata nor the PNG
  // asked for a location.
  EXPECT_EQ(c.location->starts, 2);

  // Without any location source the picture is answered at once, without GPS.
  CameraRig bare(kWithGeolocation);
  bare.rig.services->withdraw<LocationSource>();
  bare.camera->next.mediaMetadata = Json::object();
  EXPECT_EQ(bare.take(Json::parse("[50, 1, 1]")).status, HLVCommandStatus_OK);
  // Reading entry 0 also proves that metadata was written: an empty capture object still goes
  // through the merge, while an absent one skips the location flow.
  EXPECT_FALSE(bare.images->written.at(0).contains("GPS"));
}

TEST(Camera, UnavailableSourcesRefusalsAndCancelsAnswerTheirExactTexts) {
  {
    CameraRig c;
    auto sink = std::make_shared<CaptureLogSink>();
    ScopedLogSink scoped(sink);
    // An absent camera and the unknown source type 7 share one answer; only the log line tells
    // them apart, by naming the type.
    c.camera->present = false;
    EXPECT_EQ(c.take(Json::parse("[50, 1, 1]")).message, "No camera available");
    EXPECT_TRUE(sink->contains("Camera.getPicture: source type 1 not available."));
    EXPECT_EQ(c.take(Json::parse("[50, 1, 7]")).message, "No camera available");
    EXPECT_TRUE(sink->contains("Camera.getPicture: source type 7 not available."));
    // The flag is also cleared on the early exits. If it stayed set, the plugin would look busy
    // although no window was ever shown.
    EXPECT_FALSE(c.plugin()->hasPendingOperation());
    EXPECT_TRUE(c.camera->requests.empty());
  }
  {
    // This rig registers no services at all, so the plugin has to cope with a missing chooser, not
    // just with one that reports itself unavailable.
    halvane::testing::PluginRig bare(halvane::testing::PluginRig::PluginsMap{{"Camera", "HLVCamera"}});
    EXPECT_EQ(bare.call("Camera", "takePicture", Json::parse("[50, 1, 0]")).message, "No camera available");
  }
  {
    // Camera refused: the alert, then "Settings" opens the privacy settings.
    CameraRig c;
    // The alert takes its title from the bundle's display name, so the test needs a bundle with a
    // property list of its own.
    halvane::testing::writeFile(c.rig.dir.path() / "app" / "Info.plist",
                                R"(<?xml version="1.0"?><plist version="1.0"><dict><key>CFBundleDisplayName</key><string>Snapper</string></dict></plist>)");
    c.rig.environment.bundle = std::make_shared<Bundle>(c.rig.dir.path() / "app");
    c.access->answer = false;
    // The number is the index of the pressed button: 1 is "Settings" and 0, used further down, is
    // "OK".
    c.dialogs.answers.push_back({1, ""});
    const Answer refused = c.take(Json::parse("[50, 1, 1]"));
    EXPECT_EQ(refused.status, HLVCommandStatus_ERROR);
    EXPECT_EQ(refused.message, "has no access to camera");
    ASSERT_EQ(c.dialogs.presented.size(), 1u);
    EXPECT_EQ(c.dialogs.presented[0].title, "Snapper");
    EXPECT_EQ(c.dialogs.presented[0].message,
              "Access to the camera has been prohibited; please enable it in the Settings app to continue.");
    EXPECT_EQ(c.dialogs.presented[0].buttons, (std::vector<std::string>{"OK", "Settings"}));
    EXPECT_EQ(c.privacy->opened, std::vector<PrivacySettings::Topic>{PrivacySettings::Topic::Camera});
    // Access is settled before the window opens, so a refusal never reaches the camera.
    EXPECT_TRUE(c.camera->requests.empty());

    // Library refused: its own message; "OK" opens nothing.
    c.library->refused = true;
    c.dialogs.answers.push_back({0, ""});
    EXPECT_EQ(c.take(Json::parse("[50, 1, 0]")).message, "has no access to camera");
    EXPECT_EQ(c.dialogs.presented.back().message,
              "Access to the camera roll has been prohibited; please enable it in the Settings to continue.");
    // Still the one opening from the camera refusal above; the library refusal added none.
    EXPECT_EQ(c.privacy->opened.size(), 1u);
    EXPECT_TRUE(c.chooser->requests.empty());
    EXPECT_FALSE(c.plugin()->hasPendingOperation());
  }
  {
    CameraRig c;
    // An empty result means that the user closed the window without choosing.
    c.chooser->next = {};
    EXPECT_EQ(c.take(Json::parse("[50, 1, 0]")).message, "No Image Selected");
    c.camera->next = {};
    EXPECT_EQ(c.take(Json::parse("[50, 1, 1]")).message, "No Image Selected");
    // The camera's permission withdrawn while its window was open.
    c.camera->answerAtOnce = false;
    const std::string id = c.rig.send("Camera", "takePicture", Json::parse("[50, 1, 1]"));
    c.rig.settle();
    // Access is withdrawn after the window opened. The camera then finishes with the same empty
    // result as a cancel, so the plugin must look at the access state again to give the right
    // text.
    c.access->last = false;
    c.camera->finish({});
    c.rig.settle();
    EXPECT_EQ(c.rig.answers(id).at(0).message, "has no access to camera");
  }
  {
    CameraRig c;
    const Answer encoding = c.take(Json::parse("[50, 1, 1, null, null, 2]"));
    EXPECT_EQ(encoding.status, HLVCommandStatus_ERROR);
    EXPECT_EQ(encoding.message, "Encoding type 2 is not supported: use 0 (JPEG) or 1 (PNG)");
    // The encoding is checked before anything is shown, so the user isn't asked for a picture that
    // could not be delivered.
    EXPECT_TRUE(c.camera->requests.empty());
    c.images->fails = true;
    EXPECT_EQ(c.take(Json::parse("[50, 1, 1]")).message, "The picture could not be decoded");
  }
}

TEST(Camera, OnePictureAtATimeAndThePendingFlagUntilThePickerIsShown) {
  CameraRig c;
  c.camera->answerAtOnce = false;
  const std::string first = c.rig.send("Camera", "takePicture", Json::parse("[50, 1, 1]"));
  // Checked before settle on purpose: the flag must be up as soon as the command has been handed
  // over, before any queued work runs.
  EXPECT_TRUE(c.plugin()->hasPendingOperation());  // set on the calling thread
  c.rig.settle();
  EXPECT_FALSE(c.plugin()->hasPendingOperation());  // the window is on screen
  // Two separate states: the pending flag ends when the window appears, while the picture counts
  // as in progress until its answer is sent. The second state is what refuses the next call.
  EXPECT_TRUE(c.plugin()->pictureInProgress());
  EXPECT_EQ(c.take(Json::parse("[50, 1, 1]")).message, "Another picture is being taken");
  EXPECT_EQ(c.camera->requests.size(), 1u);

  // Delivers the picture prepared by the rig, now that the refused call has come and gone, so the
  // first call still gets its own answer.
  c.camera->finish(c.camera->next);
  c.rig.settle();
  ASSERT_EQ(c.rig.answers(first).size(), 1u);
  EXPECT_EQ(c.rig.answers(first)[0].status, HLVCommandStatus_OK);
  EXPECT_FALSE(c.rig.answers(first)[0].keepCallback);
  EXPECT_FALSE(c.plugin()->pictureInProgress());
}

TEST(Camera, SavingToThePhotoAlbumAddsTheMadePicture) {
  CameraRig c;
  ASSERT_EQ(c.take(Json::parse("[50, 1, 1, null, null, 0, 0, false, false, true]")).status, HLVCommandStatus_OK);
  ASSERT_EQ(c.library->assets.size(), 1u);
  EXPECT_EQ(c.library->assets.begin()->second.bytes, "PIXELS(camera-frame)");
  // Compares the last four characters. A name shorter than that makes substr throw instead of
  // passing by accident.
  EXPECT_EQ(c.library->assets.begin()->second.fileName.substr(c.library->assets.begin()->second.fileName.size() - 4), ".jpg");
}

TEST(Camera, EditingCropAndTargetSizeReachTheImageWork) {
  CameraRig c;
  c.camera->next.crop = HLVSquareCrop{10, 20, 300};
  ASSERT_EQ(c.take(Json::parse("[50, 1, 1, 100, 200, 0, 0, true]")).status, HLVCommandStatus_OK);
  // Refers to the latest job, so it is read before the next picture adds another.
  const HLVImageJob& edited = c.images->jobs.back();
  ASSERT_TRUE(edited.crop.has_value());
  EXPECT_EQ(edited.crop->size, 300);
  EXPECT_EQ(edited.target, (HLVSize{100, 200}));
  EXPECT_FALSE(edited.cropToSize);
  // Without editing the crop is not used; one dimension means no scaling.
  ASSERT_EQ(c.take(Json::parse("[50, 1, 1, 100]")).status, HLVCommandStatus_OK);
  // The camera still offers the crop here, so its absence shows that the editing option decides
  // and not the presence of a crop.
  EXPECT_FALSE(c.images->jobs.back().crop.has_value());
  EXPECT_EQ(c.images->jobs.back().target, (HLVSize{0, 0}));
}

TEST(Camera, CleanupAnswersOkOrTheFailureAndRepositionPopoverOnlyRecords) {
  CameraRig c;
  const fs::path tmp = c.rig.environment.sandbox.tmp();
  halvane::testing::writeFile(tmp / "hlv_photo_1.jpg", "x");
  const Answer cleaned = c.rig.call("Camera", "cleanup", Json::array());
  EXPECT_EQ(cleaned.status, HLVCommandStatus_OK);
  EXPECT_TRUE(cleaned.message.is_null());
  EXPECT_FALSE(fs::exists(tmp / "hlv_photo_1.jpg"));
  // A second cleanup finds no pictures and still counts as a success.
  EXPECT_EQ(c.rig.call("Camera", "cleanup", Json::array()).status, HLVCommandStatus_OK);

  const std::string id = c.rig.send("Camera", "repositionPopover", Json::parse(R"([{"x": 3, "arrowDir": 3}])"));
  c.rig.settle();
  // The command sends no answer, so its effect can be seen only in the stored options. Those pass
  // through the usual rules, which turn the direction 3 into 15.
  EXPECT_TRUE(c.rig.answers(id).empty());
  EXPECT_EQ(c.plugin()->popoverOptions().x, 3);
  EXPECT_EQ(c.plugin()->popoverOptions().arrowDir, 15);
}

TEST(Camera, ATemporaryFileThatCannotBeWrittenAnswersIoException) {
  CameraRig c;
  const fs::path tmp = c.rig.environment.sandbox.tmp();
  fs::remove_all(tmp);
  // A plain file takes the folder's name, so the folder can't be created and the write has to
  // fail. The answer is then the system's own error text.
  halvane::testing::writeFile(tmp, "a file where the folder should be");
  const Answer answer = c.take(Json::parse("[50, 1, 1]"));
  EXPECT_EQ(answer.status, HLVCommandStatus_IO_EXCEPTION);
  ASSERT_TRUE(answer.message.is_string());
  EXPECT_EQ(answer.message.get<std::string>(), "Not a directory");
  // The failure has to end the picture as well, or the next call would be refused as a second one.
  EXPECT_FALSE(c.plugin()->pictureInProgress());
  // A data URI needs no file.
  EXPECT_EQ(c.take(Json::parse("[50, 0, 1]")).status, HLVCommandStatus_OK);
}
