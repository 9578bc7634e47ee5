/*
 * Runs one picture request as a chain of steps that hop between the main thread and the background
 * pool. The arguments and the source are checked on the pool, the permission and the picker follow
 * on the main thread, and the picked file or image goes back to the pool to be rendered and
 * written. A camera picture that wants GPS data takes one more trip through the main thread to
 * wait for its location. The steps share a Flow object, and flow_ names the current one, which is
 * how a second request is refused and a stale callback recognised. Every path that answers a
 * request that was let in does so through finish.
 */
#include "HLVCamera.h"

#include "HLVCommandDelegate.h"
#include "HLVLocalization.h"
#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"
#include "HLVURL.h"
#include "Platform/Logger.h"

#include <ctime>
#include <fstream>
#include <iterator>

namespace halvane {

HLV_REGISTER_PLUGIN(HLVCamera, {{"takePicture", &HLVCamera::takePicture},
                                {"cleanup", &HLVCamera::cleanup},
                                {"repositionPopover", &HLVCamera::repositionPopover}});

namespace {

// Sent to the page for a refused library as well as for a refused camera.
constexpr const char* kNoAccess = "has no access to camera";
// Serves both as the lookup key for the translation and as the text shown when there is none, so
// rewording it here also changes the key.
constexpr const char* kCameraProhibited =
    "Access to the camera has been prohibited; please enable it in the Settings app to continue.";
constexpr const char* kLibraryProhibited =
    "Access to the camera roll has been prohibited; please enable it in the Settings to continue.";

// The callbacks hold this instead of a raw pointer, so one that fires after the plugin is gone
// finds nothing to lock and returns. shared_from_this needs the plugin to be owned by a shared_ptr
// already.
std::weak_ptr<HLVCamera> weakSelf(HLVCamera* self) {
  return std::static_pointer_cast<HLVCamera>(self->shared_from_this());
}

// The sections a picked picture passes on to its copy.
Json keptSections(const Json& metadata) {
  // For example {"Exif": {...}, "GPS": {}, "Other": {...}} gives only "Exif": an empty section is
  // skipped and an unlisted one dropped. An empty result tells buildPicture that there is nothing
  // to merge.
  Json kept = Json::object();
  for (const char* section : {"Exif", "TIFF", "GPS"}) {
    auto it = metadata.find(section);
    if (it != metadata.end() && it->is_object() && !it->empty()) kept[section] = *it;
  }
  return kept;
}

// The written orientation always describes the written pixels: a tag kept
// from the original over pixels already turned upright would make viewers
// turn them a second time.
Json withOrientation(Json metadata, int orientation) {
  // Indexing creates "TIFF" when it is absent and otherwise replaces just this one tag.
  // keptSections lets only objects through, so "TIFF" can be indexed by name here.
  metadata["TIFF"]["Exif.Image.Orientation"] = Json{{"type", "Short"}, {"value", std::to_string(orientation)}};
  return metadata;
}

}  // namespace

// The state of one request, kept alive by the callbacks that capture it. Fields without a thread
// note are handed from step to step: each is written before the post that starts the step reading
// it, which is why they need no lock.
struct HLVCamera::Flow {
  // Optional so that finish can drop the call once it has been answered.
  std::optional<HLVCall> call;  // main thread
  HLVPictureOptions options;
  bool answered = false;  // main thread
  // A camera picture waiting for its location: its bytes and metadata.
  std::string data;
  Json metadata;
  int orientation = 1;
  // Set by whichever comes first, the location or the time limit; the later one then does nothing.
  bool locationDone = false;  // main thread
};

void HLVCamera::setHostEnvironment(const HLVHostEnvironment& environment) {
  main_ = &environment.mainDispatcher;
  temporaryFolder_ = environment.sandbox.tmp();
  // The title of the access alert: the bundle's display name if it is a string, else its
  // identifier, else "This app".
  displayName_ = environment.bundle ? environment.bundle->bundleIdentifier() : "This app";
  if (environment.bundle) {
    const Json name = environment.bundle->objectForInfoDictionaryKey("CFBundleDisplayName");
    if (name.is_string()) displayName_ = name.get<std::string>();
  }
  bundle_ = environment.bundle;
  // The flow steps test these for null. Some have a way round: without an access service the
  // permission question is skipped, and without a location service the picture is answered with no
  // GPS section.
  capture_ = environment.service<CameraCapture>();
  chooser_ = environment.service<LibraryChooser>();
  access_ = environment.service<CameraAccess>();
  location_ = environment.service<LocationSource>();
  imageWork_ = environment.service<ImageWork>();
  privacy_ = environment.service<PrivacySettings>();
  library_ = environment.service<HLVPhotoLibrary>();
  dialogs_ = environment.service<DialogPresenter>();
}

// The number becomes part of the file name. Two pictures made within one second get the same
// number and are told apart by the suffix that publish adds.
std::int64_t HLVCamera::nowSeconds() const { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string HLVCamera::transformedURL(const std::string& url) const {
  auto delegate = commandDelegate();
  auto transformer = delegate ? delegate->urlTransformer() : nullptr;
  return transformer ? transformer(url) : url;
}

void HLVCamera::takePicture(HLVCall call) {
  auto delegate = commandDelegate();
  if (!delegate) return;
  // Refused through the new call itself, so the running flow and its pending mark stay as they
  // are.
  if (flow_) return call.error("Another picture is being taken");
  setHasPendingOperation(true);
  auto flow = std::make_shared<Flow>();
  // Taken before the call is moved into the flow; the background step reads its arguments from
  // this copy.
  HLVInvokedUrlCommand command = call.command();
  flow->call = std::move(call);
  // Set before the background work is queued, so a second request is refused from this moment on.
  flow_ = flow;
  delegate->runInBackground([weak = weakSelf(this), flow, command, delegate] {
    auto self = weak.lock();
    if (!self) return;
    HLVPictureOptions options = HLVPictureOptions::fromCommand(command);
    options.popoverSupported = false;  // a desktop shows no tablet popover
    auto settings = delegate->settings();
    options.usesGeolocation = settings && settings->halvaneBoolSettingForKey("CameraUsesGeolocation", false);
    options.cropToSize = false;
    // Stored before the first post or finish. The later steps on either thread only read the
    // options.
    flow->options = options;

    // Stays false for a source type that is none of the three, such as the -1 that fromCommand
    // gives for an out-of-range number, so such a request ends in the error below.
    bool available = false;
    if (options.sourceType == HLVSourceCamera) {
      available = self->capture_ && self->capture_->available();
    } else if (options.sourceType == HLVSourcePhotoLibrary || options.sourceType == HLVSourceSavedPhotosAlbum) {
      available = self->chooser_ && self->chooser_->available();
    }
    if (!available) {
      // The cast goes through unsigned first so that -1 is logged as 4294967295 and not widened to
      // a 64-bit value.
      logf("Camera.getPicture: source type {} not available.",
           static_cast<unsigned long>(static_cast<unsigned>(options.sourceType)));
      return self->finish(flow, HLVCommandStatus_ERROR, "No camera available");
    }
    // fromCommand passes unknown encodings on as they are, so this test is what stops a 2 before a
    // picker is shown.
    if (!options.isSupportedEncoding()) {
      return self->finish(flow, HLVCommandStatus_ERROR,
                          fmt::format("Encoding type {} is not supported: use 0 (JPEG) or 1 (PNG)",
                                      options.encodingType));
    }
    // The camera's permission is asked on the main thread; the library's
    // answer may block on the disk, so it is read here.
    bool libraryGranted = true;
    // A refusal does not end the flow here: it travels on as libraryGranted = false, because the
    // alert that explains it belongs on the main thread.
    if (options.sourceType != HLVSourceCamera && self->library_) {
      if (auto refused = self->library_->accessError()) {
        logf("Camera: the photo library cannot be used: {}", *refused);
        libraryGranted = false;
      }
    }
    self->main_->post([weak, flow, libraryGranted] {
      if (auto self = weak.lock()) self->checkPermission(flow, libraryGranted);
    });
  });
}

void HLVCamera::checkPermission(std::shared_ptr<Flow> flow, bool libraryGranted) {
  // The steps that run on the main thread start with this test, so a callback belonging to a
  // request that has ended cannot act on a newer one.
  if (flow_ != flow) return;
  if (flow->options.sourceType != HLVSourceCamera) {
    return libraryGranted ? showPicker(flow) : showAccessAlert(flow);
  }
  // With no service to ask, the camera is taken as allowed and the capture itself shows whether it
  // works.
  if (!access_) return showPicker(flow);
  access_->request([weak = weakSelf(this), flow](bool granted) {
    auto self = weak.lock();
    if (!self) return;
    granted ? self->showPicker(flow) : self->showAccessAlert(flow);
  });
}

void HLVCamera::showAccessAlert(std::shared_ptr<Flow> flow) {
  if (flow_ != flow) return;
  const bool camera = flow->options.sourceType == HLVSourceCamera;
  // With nobody to show the alert, the page still gets the answer it would get after the alert was
  // closed.
  if (!dialogs_) return finish(flow, HLVCommandStatus_ERROR, kNoAccess);
  auto texts = bundle_ ? HLVLocalization::forBundle(*bundle_) : nullptr;
  auto text = [&](const char* key) { return texts ? texts->localizedString(key) : std::string(key); };
  // The order of the two buttons matters: the callback receives the index, 0 for "OK" and 1 for
  // "Settings".
  AlertRequest alert{displayName_, text(camera ? kCameraProhibited : kLibraryProhibited),
                     {text("OK"), text("Settings")}, std::nullopt};
  dialogs_->presentAlert(alert, [weak = weakSelf(this), flow, camera](int button, const std::string&) {
    auto self = weak.lock();
    if (!self) return;
    if (button == 1) {
      const bool opened = self->privacy_ && self->privacy_->open(camera ? PrivacySettings::Topic::Camera
                                                                        : PrivacySettings::Topic::Photos);
      if (!opened) logLine("Camera: this desktop has no privacy settings to open");
    }
    // Answered whichever button was pressed. Opening the settings does not resume the request, so
    // the page has to ask again.
    self->finish(flow, HLVCommandStatus_ERROR, kNoAccess);
  });
}

void HLVCamera::showPicker(std::shared_ptr<Flow> flow) {
  if (flow_ != flow) return;
  const HLVPictureOptions& options = flow->options;
  HLVPickerRequest request;
  request.sourceType = options.sourceType;
  // The camera is always asked for a picture; the page's media type counts only for the library.
  request.mediaType = options.sourceType == HLVSourceCamera ? HLVMediaPicture : options.mediaType;
  request.allowsEditing = options.allowsEditing;
  request.cameraDirection = options.cameraDirection;
  if (library_) request.startFolder = library_->browseFolder();
  auto done = [weak = weakSelf(this), flow](HLVPickedMedia media) {
    if (auto self = weak.lock()) self->picked(flow, std::move(media));
  };
  if (options.sourceType == HLVSourceCamera) {
    capture_->capture(request, std::move(done));
  } else {
    chooser_->choose(request, std::move(done));
  }
  // The picker is on screen.
  if (flow_ == flow) setHasPendingOperation(false);
}

void HLVCamera::picked(std::shared_ptr<Flow> flow, HLVPickedMedia media) {
  if (flow_ != flow) return;
  auto delegate = commandDelegate();
  if (!delegate) return;
  switch (media.outcome) {
    case HLVPickedMedia::Outcome::Cancelled: {
      // A refused camera can also come back as a cancelled capture, so the access is asked again
      // here to give the page the right reason.
      const bool cameraRefused =
          flow->options.sourceType == HLVSourceCamera && access_ && !access_->granted();
      return finish(flow, HLVCommandStatus_ERROR, cameraRefused ? kNoAccess : "No Image Selected");
    }
    case HLVPickedMedia::Outcome::Video:
      // Copied so that the app owns it; the URL is not transformed.
      return delegate->runInBackground([weak = weakSelf(this), flow, file = media.file] {
        auto self = weak.lock();
        if (!self) return;
        auto copy = copyToTemporaryFile(self->temporaryFolder_, file, self->nowSeconds());
        if (!copy.path) logf("Camera: the video could not be copied: {}", copy.error);
        // When the copy failed, the URL of the original file is answered instead, still with
        // status OK.
        self->finish(flow, HLVCommandStatus_OK, fileURLFromPath(copy.path.value_or(file)));
      });
    case HLVPickedMedia::Outcome::Picture:
      // The lambda is mutable so that the media can be moved on to buildPicture; otherwise the
      // captured value would be const and get copied.
      return delegate->runInBackground([weak = weakSelf(this), flow, media = std::move(media)]() mutable {
        if (auto self = weak.lock()) self->buildPicture(flow, std::move(media));
      });
  }
}

// Background pool.
void HLVCamera::buildPicture(std::shared_ptr<Flow> flow, HLVPickedMedia media) {
  const HLVPictureOptions& options = flow->options;
  if (!imageWork_) return finish(flow, HLVCommandStatus_ERROR, "Pictures cannot be processed on this system");
  if (media.image.empty() && !media.file.empty()) {
    // A picked file is read here, off the main thread.
    std::ifstream in(media.file, std::ios::binary);
    media.image.encoded.assign(std::istreambuf_iterator<char>(in), {});
    // A file that could not be opened leaves the stream failed without reaching its end. The bytes
    // are cleared, and the next test reports an unreadable and an empty file alike.
    if (!in.good() && !in.eof()) media.image.encoded.clear();
    if (media.image.encoded.empty()) {
      return finish(flow, HLVCommandStatus_ERROR, "The picture " + media.file.string() + " could not be read");
    }
  }
  HLVImageJob job;
  // Assigned without a move, because the original encoded bytes are read again below for their
  // metadata.
  job.source = media.image;
  if (options.allowsEditing) job.crop = media.crop;
  job.correctOrientation = options.correctOrientation;
  // The target stays unset unless width and height are both above zero, so 800 by 0 means no
  // scaling.
  if (options.wantsScaling()) job.target = options.targetSize;
  job.cropToSize = options.cropToSize;
  job.encodingType = options.encodingType;
  job.quality = options.jpegQuality();
  HLVImageResult result = imageWork_->render(job);
  // Empty output is the sign of failure; the error text may be empty too, hence the general
  // sentence below.
  if (result.encoded.empty()) {
    logf("Camera: the picture could not be made: {}", result.error);
    return finish(flow, HLVCommandStatus_ERROR,
                  result.error.empty() ? std::string("The picture could not be read") : result.error);
  }
  // The album gets the rendered bytes before any metadata is merged, so its copy lacks the
  // sections added further down. A failure here is only logged and the page still gets its
  // picture.
  if (options.saveToPhotoAlbum) {
    if (!library_) {
      logLine("Camera: there is no photo album to save the picture to");
    } else {
      auto added = library_->addPicture(result.encoded, options.fileExtension());
      if (added.error) logf("Camera: the picture could not be saved to the photo album: {}", *added.error);
    }
  }

  Json metadata = Json::object();
  if (options.encodingType == HLVEncodingJPEG) {
    // This branch hands the flow over to startLocation and returns, since the wait must not hold a
    // pool thread. Only "Exif" is taken along; "GPS" is added when a location arrives.
    if (options.sourceType == HLVSourceCamera && options.usesGeolocation && media.mediaMetadata) {
      flow->data = std::move(result.encoded);
      flow->metadata = Json::object();
      auto exif = media.mediaMetadata->find("Exif");
      if (exif != media.mediaMetadata->end() && exif->is_object()) flow->metadata["Exif"] = *exif;
      flow->orientation = result.orientation;
      main_->post([weak = weakSelf(this), flow] {
        if (auto self = weak.lock()) self->startLocation(flow);
      });
      return;
    }
    // Only the photo library, source 0, carries its metadata over; a picture from the saved photos
    // album, source 2, goes out without it.
    if (options.sourceType == HLVSourcePhotoLibrary) {
      const std::string& original = media.image.encoded;
      const Json read = original.empty() ? Json::object() : imageWork_->readMetadata(original);
      if (read.empty()) {
        logLine("Can't read image metadata");
      } else {
        logf("Metadata of selected image{}", read.dump());
        metadata = keptSections(read);
      }
    }
  }
  // Comes before the merge, so a library picture asked for as a data URI does not contain the kept
  // sections.
  if (options.destinationType == HLVDestinationDataUrl) {
    return finish(flow, HLVCommandStatus_OK, pictureDataURI(options.mimeType(), result.encoded));
  }
  if (!metadata.empty()) {
    // A failed merge leaves result.encoded as it was, and the picture is answered without the
    // extra metadata.
    auto merged = imageWork_->writeMetadata(result.encoded, withOrientation(std::move(metadata), result.orientation));
    if (merged) result.encoded = std::move(*merged);
  }
  answerPicture(flow, result.encoded);
}

void HLVCamera::startLocation(std::shared_ptr<Flow> flow) {
  if (flow_ != flow) return;
  if (!location_) return finishWithLocation(flow, std::nullopt);
  location_->start([weak = weakSelf(this), flow](std::optional<HLVLocation> location) {
    if (auto self = weak.lock()) self->finishWithLocation(flow, location);
  });
  // The timer is not cancelled when a location arrives. With a location after 3 seconds, it still
  // fires at 10 seconds, finds locationDone set and leaves.
  main_->postDelayed(kLocationTimeLimit, [weak = weakSelf(this), flow] {
    auto self = weak.lock();
    if (!self || flow->locationDone) return;
    logf("Camera: no location within {} ms, the picture is answered without one", kLocationTimeLimit.count());
    self->finishWithLocation(flow, std::nullopt);
  });
}

void HLVCamera::finishWithLocation(std::shared_ptr<Flow> flow, std::optional<HLVLocation> location) {
  if (flow->locationDone) return;
  flow->locationDone = true;
  if (location_) location_->stop();
  // Must happen before the job below is queued, because the job reads the metadata on another
  // thread.
  if (location) flow->metadata["GPS"] = gpsSection(*location);
  auto delegate = commandDelegate();
  if (!delegate) return;
  delegate->runInBackground([weak = weakSelf(this), flow] {
    auto self = weak.lock();
    if (!self) return;
    std::string bytes = flow->data;
    // imageWork_ is not tested again: a flow gets here only by way of buildPicture, which ends the
    // flow without it.
    if (auto merged = self->imageWork_->writeMetadata(bytes, withOrientation(flow->metadata, flow->orientation))) {
      bytes = std::move(*merged);
    }
    self->answerPicture(flow, bytes);
  });
}

// Background pool.
void HLVCamera::answerPicture(const std::shared_ptr<Flow>& flow, const std::string& bytes) {
  const HLVPictureOptions& options = flow->options;
  // Only destination 0 gives a data URI; every other number, known or not, gives a file URL.
  if (options.destinationType == HLVDestinationDataUrl) {
    return finish(flow, HLVCommandStatus_OK, pictureDataURI(options.mimeType(), bytes));
  }
  auto written = writeTemporaryPicture(temporaryFolder_, bytes, options.fileExtension(), nowSeconds());
  if (!written.path) return finish(flow, HLVCommandStatus_IO_EXCEPTION, written.error);
  finish(flow, HLVCommandStatus_OK, transformedURL(fileURLFromPath(*written.path)));
}

// Always posts, even from the main thread, so the answer, the flags and flow_ are touched there
// alone. Should two paths finish the same flow, the first one posted wins and the other sees
// answered and returns.
void HLVCamera::finish(const std::shared_ptr<Flow>& flow, int status, const std::string& message) {
  main_->post([weak = weakSelf(this), flow, status, message] {
    auto self = weak.lock();
    if (!self || flow->answered) return;
    flow->answered = true;
    // A callback still waiting, such as the location timer, may keep the flow alive for seconds,
    // so the picture's bytes are released now.
    flow->data.clear();
    flow->metadata = nullptr;
    if (flow->call) flow->call->answer(HLVPluginResult(static_cast<HLVCommandStatus>(status), message));
    flow->call.reset();
    // Ends the flow: from here on a new request is accepted.
    if (self->flow_ == flow) self->flow_.reset();
    self->setHasPendingOperation(false);
  });
}

void HLVCamera::cleanup(HLVCall call) {
  // The folder is copied into the job, which therefore does not need the plugin to stay alive.
  std::move(call).inBackground([folder = temporaryFolder_] {
    if (removeTemporaryPictures(folder)) return HLVPluginResult::resultWithStatus(HLVCommandStatus_OK);
    return HLVPluginResult::resultWithStatusMessageAsString(HLVCommandStatus_IO_EXCEPTION,
                                                            "One or more files failed to be deleted.");
  });
}

// Replaces the whole record: a key missing from the new dictionary goes back to its default and
// does not keep the value of an earlier call.
void HLVCamera::repositionPopover(HLVCall call) {
  // Kept for the page's sake; with no popover on a desktop nothing moves.
  popoverOptions_ = HLVPopoverOptions::fromJson(call.command().argumentAtIndex(0, nullptr, HLVArgumentKind::Object));
}

}  // namespace halvane
