/*
 * Shows a window with the live camera picture and hands the picture taken there to the caller. A
 * GStreamer pipeline delivers RGB frames on its streaming thread; the newest is stored under a
 * mutex and drawn by the main loop. The buttons, or the matching event verbs, move the window from
 * preview to review and, when editing is allowed, to a crop step. Each way out goes through one
 * finishing method, which stops the pipeline before it releases the window and reports the result.
 * The capture service holds at most one window and picks its source from an environment variable
 * or the capture devices.
 */
#include "GstCameraCapture.h"

#include "Platform/EventVerbs.h"
#include "Platform/Logger.h"
#include "Platform/gtk/GObjectPtr.h"
#include "Platform/gtk/GtkServices.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace halvane::camera {

namespace {

struct SourceChoice {
  enum class Kind { Devices, Test, None };
  Kind kind = Kind::Devices;
  std::string pattern;
};

// Unset or empty means the capture devices. "test:ball" gives the test source with pattern "ball",
// and "test" or "test:" leaves its default pattern. An unknown value is logged and treated as
// unset.
SourceChoice chosenSource() {
  const char* value = g_getenv("HALVANE_CAMERA_SOURCE");
  if (!value || !*value) return {};
  const std::string text = value;
  if (text == "none") return {SourceChoice::Kind::None, ""};
  if (text == "test") return {SourceChoice::Kind::Test, ""};
  if (text.rfind("test:", 0) == 0) return {SourceChoice::Kind::Test, text.substr(5)};
  logf("Camera: HALVANE_CAMERA_SOURCE={} is none of test, test:<pattern>, none; the capture devices are used", text);
  return {};
}

bool gstreamerStarted() {
  // Runs once per process, even with several threads calling. A failure is remembered as well, so
  // GStreamer is not tried again.
  static const bool started = [] {
    gtk::GErrorPtr error;
    if (!gst_init_check(nullptr, nullptr, error.out())) {
      logf("Camera: GStreamer did not start: {}", error.message());
      return false;
    }
    return true;
  }();
  return started;
}

// Whether a device says it faces the user ("front") or away ("back").
std::string deviceLocation(GstDevice* device) {
  GstStructure* properties = gst_device_get_properties(device);
  if (!properties) return "";
  std::string location;
  // The first key present wins. The text belongs to the structure and is copied before that is
  // freed.
  for (const char* key : {"api.libcamera.location", "camera.location", "device.location"}) {
    if (const char* value = gst_structure_get_string(properties, key)) {
      location = value;
      break;
    }
  }
  gst_structure_free(properties);
  return location;
}

// The capture device for the direction (0 back, 1 front): one that says it
// faces that way, else the first one.
GstDevice* findDevice(int direction) {
  // Any direction other than 1 looks for "back". The monitor is only queried and not started,
  // which gives the devices present now without watching for changes.
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  GstCaps* caps = gst_caps_new_empty_simple("video/x-raw");
  gst_device_monitor_add_filter(monitor, "Video/Source", caps);
  gst_caps_unref(caps);
  GList* devices = gst_device_monitor_get_devices(monitor);
  GstDevice* chosen = nullptr;
  const char* wanted = direction == 1 ? "front" : "back";
  for (GList* item = devices; item; item = item->next) {
    auto* device = GST_DEVICE(item->data);
    if (deviceLocation(device) == wanted) {
      chosen = device;
      break;
    }
  }
  if (!chosen && devices) chosen = GST_DEVICE(devices->data);
  // Takes a reference before the list releases its own; the caller must drop it.
  if (chosen) gst_object_ref(chosen);
  g_list_free_full(devices, gst_object_unref);
  g_object_unref(monitor);
  return chosen;
}

// Returns a floating element, or null when there is no source. The caller takes it over, either by
// adding it to a pipeline or by sinking and releasing it.
GstElement* makeSource(const SourceChoice& choice, int direction) {
  if (choice.kind == SourceChoice::Kind::None || !gstreamerStarted()) return nullptr;
  if (choice.kind == SourceChoice::Kind::Test) {
    GstElement* source = gst_element_factory_make("videotestsrc", "camera-source");
    if (!source) return nullptr;
    // Makes the test source deliver frames at a camera's pace instead of as fast as they can be
    // generated.
    g_object_set(source, "is-live", TRUE, nullptr);
    if (!choice.pattern.empty()) {
      // Only a pattern name the element knows is used.
      GParamSpec* property = g_object_class_find_property(G_OBJECT_GET_CLASS(source), "pattern");
      GEnumClass* patterns = property ? G_PARAM_SPEC_ENUM(property)->enum_class : nullptr;
      const GEnumValue* value = patterns ? g_enum_get_value_by_nick(patterns, choice.pattern.c_str()) : nullptr;
      if (value) {
        g_object_set(source, "pattern", value->value, nullptr);
      } else {
        logf("Camera: the test source has no pattern \"{}\"", choice.pattern);
      }
    }
    return source;
  }
  GstDevice* device = findDevice(direction);
  if (!device) return nullptr;
  GstElement* source = gst_device_create_element(device, "camera-source");
  gst_object_unref(device);
  return source;
}

std::string exifNow() {
  GDateTime* now = g_date_time_new_now_local();
  std::string text = gtk::takeString(g_date_time_format(now, "%Y:%m:%d %H:%M:%S"));
  g_date_time_unref(now);
  return text;
}

}  // namespace

// One open camera window and its pipeline. Owned by GstCameraCapture while
// open; the pipeline is stopped (its threads joined) before it goes.
class CameraWindow : public std::enable_shared_from_this<CameraWindow> {
 public:
  enum class Step { Preview, Review, Crop };
  // Three bytes per pixel without padding, so a 640x480 frame takes 921600 bytes. A width of 0
  // means that no frame has arrived.
  struct Frame {
    int width = 0, height = 0;
    std::string rgb;  // packed rows
  };

  CameraWindow(ServiceRegistry& services, HLVPickerRequest request, HLVPickerDone done, std::function<void()> closed)
      : services_(services), request_(std::move(request)), done_(std::move(done)), closed_(std::move(closed)) {}

  ~CameraWindow() { stopPipeline(); }

  // The object must already be held by a shared_ptr, since the verbs and the redraws take weak
  // pointers to it. After false the caller must call cancel(), which removes the window and
  // reports the empty result.
  bool open(GstElement* source) {
    buildWindow();
    if (!startPipeline(source)) return false;
    registerVerbs();
    gtk_window_present(GTK_WINDOW(window_));
    return true;
  }

  void cancel() { finish({}); }

 private:
  void buildWindow() {
    window_ = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window_), "Camera");
    gtk_window_set_default_size(GTK_WINDOW(window_), 640, 560);
    gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
    if (GtkWindow* host = gtk::hostGtkWindow(services_)) gtk_window_set_transient_for(GTK_WINDOW(window_), host);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    picture_ = gtk_picture_new();
    gtk_picture_set_content_fit(GTK_PICTURE(picture_), GTK_CONTENT_FIT_CONTAIN);
    gtk_widget_set_vexpand(picture_, TRUE);
    status_ = gtk_label_new("Starting the camera…");
    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_halign(buttons, GTK_ALIGN_CENTER);
    cancel_ = button(buttons, "Cancel", [](CameraWindow& w) { w.cancel(); });
    shutter_ = button(buttons, "Take Picture", [](CameraWindow& w) { w.shutter(); });
    retake_ = button(buttons, "Retake", [](CameraWindow& w) { w.retake(); });
    use_ = button(buttons, "Use Photo", [](CameraWindow& w) { w.use(); });
    gtk_box_append(GTK_BOX(box), picture_);
    gtk_box_append(GTK_BOX(box), status_);
    gtk_box_append(GTK_BOX(box), buttons);
    gtk_window_set_child(GTK_WINDOW(window_), box);
    // Returning TRUE keeps GTK from destroying the window a second time, as cancel() has already
    // done so.
    g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                       static_cast<CameraWindow*>(data)->cancel();
                       return TRUE;
                     }),
                     this);
    // Must follow the creation of the buttons, whose visibility it sets.
    showStep(Step::Preview);
  }

  using Action = void (*)(CameraWindow&);
  struct Pressed {
    CameraWindow* window;
    Action action;
  };
  // The Pressed record is freed together with the signal connection. Its raw window pointer holds
  // because finish() destroys the widgets before the CameraWindow can go.
  GtkWidget* button(GtkWidget* box, const char* label, Action action) {
    GtkWidget* widget = gtk_button_new_with_label(label);
    g_signal_connect_data(widget, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                            auto* pressed = static_cast<Pressed*>(data);
                            pressed->action(*pressed->window);
                          }),
                          new Pressed{this, action},
                          [](gpointer data, GClosure*) { delete static_cast<Pressed*>(data); }, static_cast<GConnectFlags>(0));
    gtk_box_append(GTK_BOX(box), widget);
    return widget;
  }

  bool startPipeline(GstElement* source) {
    pipeline_ = gst_pipeline_new("halvane-camera");
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    sink_ = gst_element_factory_make("appsink", nullptr);
    // Nothing has been added to the pipeline yet, so the elements are released one by one here.
    // Once gst_bin_add_many has run, the pipeline owns them and stopPipeline() cleans up after a
    // failure.
    if (!convert || !filter || !sink_) {
      logLine("Camera: GStreamer's videoconvert, capsfilter or appsink is missing");
      if (source) gst_object_unref(source);
      for (GstElement* e : {convert, filter, sink_}) {
        if (e) gst_object_unref(e);
      }
      sink_ = nullptr;
      return false;
    }
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB", nullptr);
    // Only the test source gets a fixed size; a real camera negotiates its own.
    if (g_str_equal(G_OBJECT_TYPE_NAME(source), "GstVideoTestSrc")) {
      gst_caps_set_simple(caps, "width", G_TYPE_INT, 640, "height", G_TYPE_INT, 480, nullptr);
    }
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // Keeps one frame and drops older ones, so a slow reader sees the newest picture instead of a
    // growing delay. Without sync, frames do not wait for the pipeline's clock.
    g_object_set(sink_, "max-buffers", 1u, "drop", TRUE, "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline_), source, convert, filter, sink_, nullptr);
    if (!gst_element_link_many(source, convert, filter, sink_, nullptr)) {
      logLine("Camera: the camera's pictures cannot be converted");
      return false;
    }
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &CameraWindow::onSample;
    // The streaming thread gets a bare `this`, which stays valid because stopPipeline() joins that
    // thread before the object goes.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink_), &callbacks, this, nullptr);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
    busWatch_ = gst_bus_add_watch(bus, &CameraWindow::onBusMessage, this);
    gst_object_unref(bus);
    // Catches only an immediate failure. A camera that fails later reports through the bus watch.
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      logLine("Camera: the camera cannot be opened");
      return false;
    }
    return true;
  }

  // May be called repeatedly: finish() calls it and the destructor again. Never call it with
  // frameMutex_ held, because it waits for the streaming thread, which may itself be waiting for
  // that mutex in onSample().
  void stopPipeline() {
    if (busWatch_) g_source_remove(busWatch_);
    busWatch_ = 0;
    if (pipeline_) {
      gst_element_set_state(pipeline_, GST_STATE_NULL);  // joins the streaming thread
      gst_object_unref(pipeline_);
      pipeline_ = nullptr;
      sink_ = nullptr;
    }
  }

  // Streaming thread: keeps the newest frame and asks the main loop to show it.
  static GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
    auto* self = static_cast<CameraWindow*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    GstVideoInfo info;
    GstVideoFrame frame;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
      Frame copy;
      copy.width = GST_VIDEO_FRAME_WIDTH(&frame);
      copy.height = GST_VIDEO_FRAME_HEIGHT(&frame);
      const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
      const auto* pixels = static_cast<const char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
      const std::size_t row = static_cast<std::size_t>(copy.width) * 3;
      copy.rgb.resize(row * copy.height);
      // Copied row by row because the buffer's rows may be padded: at width 638 a row has 1914
      // bytes, while GStreamer's usual stride rounds up to 1916.
      for (int y = 0; y < copy.height; ++y) std::memcpy(copy.rgb.data() + row * y, pixels + stride * y, row);
      gst_video_frame_unmap(&frame);
      {
        std::lock_guard lock(self->frameMutex_);
        self->newest_ = std::move(copy);
        ++self->frames_;
      }
      // At most one redraw waits in the main loop, and frames arriving meanwhile just replace
      // newest_. The weak pointer lets a redraw that runs after the window has closed do nothing.
      if (!self->redrawQueued_.exchange(true)) {
        g_idle_add_full(G_PRIORITY_DEFAULT, &CameraWindow::redraw,
                        new std::weak_ptr<CameraWindow>(self->weak_from_this()),
                        [](gpointer weak) { delete static_cast<std::weak_ptr<CameraWindow>*>(weak); });
      }
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }

  static gboolean redraw(gpointer data) {
    auto self = static_cast<std::weak_ptr<CameraWindow>*>(data)->lock();
    if (!self) return G_SOURCE_REMOVE;
    // Cleared before newest_ is read, so a frame arriving from here on queues its own redraw. It
    // must also come before the step check: otherwise the flag would stay set during review and
    // the preview would stay frozen after a retake.
    self->redrawQueued_ = false;
    if (self->step_ != Step::Preview) return G_SOURCE_REMOVE;
    Frame frame;
    {
      std::lock_guard lock(self->frameMutex_);
      // Copied under the lock and drawn after it, so the streaming thread is not held up by GTK.
      frame = self->newest_;
    }
    if (!self->announced_ && frame.width > 0) {
      self->announced_ = true;
      logf("Camera: preview running, {}x{}", frame.width, frame.height);
      gtk_label_set_text(GTK_LABEL(self->status_), "");
    }
    self->show(frame);
    return G_SOURCE_REMOVE;
  }

  static gboolean onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<CameraWindow*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      const std::string text = error ? error->message : "unknown error";
      if (error) g_error_free(error);
      logf("Camera: the camera stopped: {}", text);
      // An error leaves the window open with the message; the user can still cancel or take the
      // last frame received.
      gtk_label_set_text(GTK_LABEL(self->status_), ("The camera stopped: " + text).c_str());
    }
    // Keeps the watch installed, so the id in busWatch_ is still valid when stopPipeline() removes
    // it.
    return G_SOURCE_CONTINUE;
  }

  void show(const Frame& frame) {
    if (frame.width <= 0 || frame.height <= 0) return;
    // g_bytes_new copies the pixels, so the frame may be a local of the caller. The picture widget
    // holds its own reference to the texture.
    GBytes* bytes = g_bytes_new(frame.rgb.data(), frame.rgb.size());
    GdkTexture* texture =
        gdk_memory_texture_new(frame.width, frame.height, GDK_MEMORY_R8G8B8, bytes, static_cast<gsize>(frame.width) * 3);
    g_bytes_unref(bytes);
    gtk_picture_set_paintable(GTK_PICTURE(picture_), GDK_PAINTABLE(texture));
    g_object_unref(texture);
  }

  // Preview offers only the shutter; review and crop offer retake and use. Cancel stays visible in
  // every step.
  void showStep(Step step) {
    step_ = step;
    gtk_widget_set_visible(shutter_, step == Step::Preview);
    gtk_widget_set_visible(retake_, step != Step::Preview);
    gtk_widget_set_visible(use_, step != Step::Preview);
    gtk_button_set_label(GTK_BUTTON(use_), step == Step::Crop ? "Choose" : "Use Photo");
  }

  // The largest square in the middle of the taken picture.
  HLVSquareCrop square() const {
    // For 640x480 this is a 480 square at x 80, y 0. An odd margin rounds down: 641x480 also
    // starts at x 80.
    const int size = std::min(taken_.width, taken_.height);
    return {(taken_.width - size) / 2, (taken_.height - size) / 2, size};
  }

 public:
  bool shutter() {
    // Gives false outside the preview and before the first frame. The pipeline keeps running
    // during review, but redraw() ignores its frames, so the taken picture stays on screen.
    if (step_ != Step::Preview) return false;
    {
      std::lock_guard lock(frameMutex_);
      if (newest_.width <= 0) return false;
      taken_ = newest_;  // the full-resolution frame, not the preview's size
    }
    showStep(Step::Review);
    show(taken_);
    return true;
  }

  // Only the step changes; the next frame from the running pipeline replaces the picture on
  // screen.
  void retake() { showStep(Step::Preview); }

  // With editing allowed this takes two presses: the first shows the square, the second hands the
  // picture over. Without editing the first press finishes.
  bool use() {
    if (step_ == Step::Preview) return false;
    if (request_.allowsEditing && step_ == Step::Review) {
      // The crop step: the square that will be kept.
      const HLVSquareCrop crop = square();
      Frame shown;
      shown.width = shown.height = crop.size;
      shown.rgb.resize(static_cast<std::size_t>(crop.size) * crop.size * 3);
      // For 640x480, row 0 of the square starts at pixel 80 of the picture, byte 240, and row 1 at
      // byte 2160. This copy is only for display.
      for (int y = 0; y < crop.size; ++y) {
        std::memcpy(shown.rgb.data() + static_cast<std::size_t>(y) * crop.size * 3,
                    taken_.rgb.data() + (static_cast<std::size_t>(crop.y + y) * taken_.width + crop.x) * 3,
                    static_cast<std::size_t>(crop.size) * 3);
      }
      showStep(Step::Crop);
      show(shown);
      return true;
    }
    HLVPickedMedia media;
    media.outcome = HLVPickedMedia::Outcome::Picture;
    media.image.width = taken_.width;
    media.image.height = taken_.height;
    // The picture is handed over whole even after the crop step; the square travels beside it in
    // media.crop, and the pixel dimensions below are those of the whole picture.
    media.image.rgb = taken_.rgb;
    if (step_ == Step::Crop) media.crop = square();
    media.mediaMetadata = Json{{"Exif",
                                {{"Exif.Photo.DateTimeOriginal", {{"type", "Ascii"}, {"value", exifNow()}}},
                                 {"Exif.Photo.PixelXDimension", {{"type", "Long"}, {"value", std::to_string(taken_.width)}}},
                                 {"Exif.Photo.PixelYDimension", {{"type", "Long"}, {"value", std::to_string(taken_.height)}}}}}};
    finish(std::move(media));
    return true;
  }

  const char* stepName() const {
    switch (step_) {
      case Step::Preview: return "preview";
      case Step::Review: return "review";
      case Step::Crop: return "crop";
    }
    return "";
  }

 private:
  void registerVerbs() {
    auto verbs = services_.get<EventVerbs>();
    if (!verbs) return;
    // Weak, so that the registrations held by this object do not keep it alive in turn.
    auto weak = weak_from_this();
    verb_ = verbs->add("camera", "shutter|retake|use|cancel", "press a button of the open camera window",
                       [weak](const EventVerbs::Call& call, EventVerbs::Reply reply) {
                         // The strong pointer also keeps the window readable after use() or
                         // cancel() has finished it, which the reply to "use" relies on.
                         auto self = weak.lock();
                         const std::string button = call.args.size() == 1 ? call.args[0] : "";
                         if (!self) return reply(false, "camera: no camera window is open");
                         if (button == "shutter") {
                           if (!self->shutter()) return reply(false, "camera: there is no picture to take yet");
                           return reply(true, fmt::format("camera: taken {}x{}", self->taken_.width, self->taken_.height));
                         }
                         if (button == "retake") {
                           self->retake();
                           return reply(true, "camera: preview");
                         }
                         if (button == "use") {
                           if (!self->use()) return reply(false, "camera: take a picture first");
                           // The reply tells the two outcomes apart: "used" when the picture was
                           // handed over, "crop" when the crop step opened.
                           return reply(true, std::string("camera: ") + (self->finished_ ? "used" : self->stepName()));
                         }
                         if (button == "cancel") {
                           self->cancel();
                           return reply(true, "camera: cancelled");
                         }
                         reply(false, "camera: expected shutter, retake, use or cancel");
                       });
    state_ = verbs->addStateReporter("camera", [weak]() -> Json {
      auto self = weak.lock();
      if (!self) return Json{{"open", false}};
      // The frame count and size are written by the streaming thread.
      std::lock_guard lock(self->frameMutex_);
      return Json{{"open", true}, {"step", self->stepName()}, {"frames", self->frames_},
                  {"width", self->newest_.width}, {"height", self->newest_.height}};
    });
  }

  void finish(HLVPickedMedia media) {
    // Closing can be asked for from several sides, such as a button, a verb or the capture
    // service; only the first call has an effect, so `done` runs once.
    if (finished_) return;
    finished_ = true;
    // closed_ drops the owner's reference, which may be the last; without this one the object
    // could be destroyed in the middle of the method.
    auto keep = shared_from_this();
    stopPipeline();
    verb_.reset();
    state_.reset();
    if (window_) gtk_window_destroy(GTK_WINDOW(window_));
    window_ = nullptr;
    auto done = std::move(done_);
    // The owner forgets this window before the result is reported. If `done` then starts a new
    // capture, its window is not the one closed_ clears.
    if (closed_) closed_();
    if (done) done(std::move(media));
  }

  ServiceRegistry& services_;
  HLVPickerRequest request_;
  HLVPickerDone done_;
  std::function<void()> closed_;
  GtkWidget* window_ = nullptr;
  GtkWidget *picture_ = nullptr, *status_ = nullptr;
  GtkWidget *cancel_ = nullptr, *shutter_ = nullptr, *retake_ = nullptr, *use_ = nullptr;
  GstElement* pipeline_ = nullptr;
  // Borrowed from the pipeline, so it is cleared with pipeline_ and not released on its own.
  GstElement* sink_ = nullptr;
  guint busWatch_ = 0;
  Step step_ = Step::Preview;
  bool finished_ = false;
  bool announced_ = false;
  // Guards newest_ and frames_, which the streaming thread writes. The step and taken_ belong to
  // the main thread and need no lock.
  std::mutex frameMutex_;
  Frame newest_;
  long frames_ = 0;
  std::atomic<bool> redrawQueued_{false};
  Frame taken_;
  EventVerbs::Registration verb_, state_;
};

GstCameraCapture::GstCameraCapture(ServiceRegistry& services) : services_(services) {}

GstCameraCapture::~GstCameraCapture() {
  // Closes the window while this object still exists, since its closed callback writes to window_.
  // The waiting caller gets the empty result.
  if (window_) window_->cancel();
}

// Looks for a source without opening it. Direction 0 is enough, because findDevice() falls back to
// the first device whichever way it faces.
bool GstCameraCapture::available() {
  const SourceChoice choice = chosenSource();
  if (choice.kind != SourceChoice::Kind::Devices) return choice.kind == SourceChoice::Kind::Test && gstreamerStarted();
  if (!gstreamerStarted()) return false;
  GstDevice* device = findDevice(0);
  if (!device) return false;
  gst_object_unref(device);
  return true;
}

bool GstCameraCapture::opens() {
  GstElement* source = makeSource(chosenSource(), 0);
  if (!source) return false;
  // The element joins no pipeline here, so its floating reference is taken over and released by
  // hand.
  gst_object_ref_sink(source);
  // READY makes the source open its device without streaming. It must be back at NULL before the
  // last reference goes.
  const bool opened = gst_element_set_state(source, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
  gst_element_set_state(source, GST_STATE_NULL);
  gst_object_unref(source);
  return opened;
}

void GstCameraCapture::capture(const HLVPickerRequest& request, HLVPickerDone done) {
  // A window still open is cancelled first, so its caller gets an empty result before the new one
  // opens.
  if (window_) window_->cancel();
  GstElement* source = makeSource(chosenSource(), request.cameraDirection);
  if (!source) {
    logLine("Camera: no camera could be opened");
    return done({});
  }
  auto window = std::make_shared<CameraWindow>(services_, request, std::move(done), [this] { window_.reset(); });
  window_ = window;
  // After a failed start, cancel() clears window_ and reports the empty result. The local pointer
  // keeps the object alive through both calls.
  if (!window->open(source)) window->cancel();
}

// DesktopCameraAccess casts the service back to GstCameraCapture for its check without the portal,
// so the concrete type made here matters there.
HLV_PROVIDE_BACKEND_SERVICES(GstCameraCapture, [](ServiceRegistry& services) {
  services.provideFactory<CameraCapture>(
      [](ServiceRegistry& registry) { return std::make_shared<GstCameraCapture>(registry); });
});

}  // namespace halvane::camera
