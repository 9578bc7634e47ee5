#pragma once
// The device's location, one fix at a time: a picture's GPS metadata, the
// push service's location prompt.
//
// Thread rule: main thread. start() looks for one location; `done` runs
// once with it, or with none when the source failed. stop() ends a lookup
// without calling `done`.
#include <functional>
#include <optional>

namespace halvane {

// A device location as the location source reports it.
struct HLVLocation {
  double latitude = 0;
  double longitude = 0;
  std::optional<double> altitude;  // metres; none when unknown
  double timestamp = 0;            // seconds since 1970-01-01 UTC
};

class LocationSource {
 public:
  virtual ~LocationSource() = default;
  virtual void start(std::function<void(std::optional<HLVLocation>)> done) = 0;
  virtual void stop() = 0;
};

}  // namespace halvane
