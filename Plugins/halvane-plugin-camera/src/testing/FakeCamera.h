#pragma once
// Stand-ins for the camera plugin's services, for its unit tests and for
// other packages' tests. Each records what it was asked and answers what the
// test set up.
#include "CameraServices.h"
#include "Platform/testing/FakeLocationSource.h"

#include <mutex>
#include <vector>

namespace halvane::testing {

// A camera or chooser that hands back `next` (or holds the request until the
// test calls finish()).
template <typename Base>
class FakePicker : public Base {
 public:
  bool present = true;
  bool answerAtOnce = true;
  HLVPickedMedia next;
  std::vector<HLVPickerRequest> requests;
  HLVPickerDone pending;

  bool available() override { return present; }
  void show(const HLVPickerRequest& request, HLVPickerDone done) {
    requests.push_back(request);
    if (answerAtOnce) {
      done(next);
    } else {
      pending = std::move(done);
    }
  }
  void finish(HLVPickedMedia media) {
    auto done = std::move(pending);
    pending = nullptr;
    if (done) done(std::move(media));
  }
};

struct FakeCameraCapture final : FakePicker<CameraCapture> {
  void capture(const HLVPickerRequest& request, HLVPickerDone done) override { show(request, std::move(done)); }
};
struct FakeLibraryChooser final : FakePicker<LibraryChooser> {
  void choose(const HLVPickerRequest& request, HLVPickerDone done) override { show(request, std::move(done)); }
};

struct FakeCameraAccess final : CameraAccess {
  bool answer = true;
  bool last = false;
  int requests = 0;
  void request(std::function<void(bool)> done) override {
    ++requests;
    last = answer;
    done(answer);
  }
  bool granted() const override { return last; }
};

// Image work that records each job and answers a text naming it, so a test
// sees which job and which metadata made the bytes it got back.
struct FakeImageWork final : ImageWork {
  std::mutex mutex;
  std::vector<HLVImageJob> jobs;
  std::vector<Json> written;  // the sections of every writeMetadata call
  Json metadataOfOriginal = Json::object();
  bool fails = false;
  int orientation = 1;

  HLVImageResult render(const HLVImageJob& job) override {
    std::lock_guard lock(mutex);
    jobs.push_back(job);
    if (fails) return {"", "The picture could not be decoded", 0, 0, 1};
    return {"PIXELS(" + job.source.encoded + ")", "", 10, 10, job.correctOrientation ? 1 : orientation};
  }
  Json readMetadata(const std::string&) override {
    std::lock_guard lock(mutex);
    return metadataOfOriginal;
  }
  std::optional<std::string> writeMetadata(const std::string& encoded, const Json& sections) override {
    std::lock_guard lock(mutex);
    written.push_back(sections);
    return encoded + "+META";
  }
};

struct FakePrivacySettings final : PrivacySettings {
  std::vector<Topic> opened;
  bool open(Topic topic) override {
    opened.push_back(topic);
    return true;
  }
};

}  // namespace halvane::testing
