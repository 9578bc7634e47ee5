#pragma once
// A location source for tests: answers with `fix` at once, or
// (answers == false) never, so that a caller's time limit has to end the wait.
#include "Platform/LocationSource.h"

namespace halvane::testing {

struct FakeLocationSource final : LocationSource {
  std::optional<HLVLocation> fix;
  bool answers = true;
  int starts = 0, stops = 0;
  void start(std::function<void(std::optional<HLVLocation>)> done) override {
    ++starts;
    if (answers) done(fix);
  }
  void stop() override { ++stops; }
};

}  // namespace halvane::testing
