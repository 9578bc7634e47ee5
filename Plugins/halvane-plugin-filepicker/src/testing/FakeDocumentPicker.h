#pragma once
// A file chooser for tests: answers each pick from a queue (a file, a
// cancel, an error) and records the filters it was shown with. Imports copy
// with std::filesystem under the same naming rule as the desktop's.
#include "DocumentPicker.h"

#include <deque>
#include <vector>

namespace halvane::testing {

struct FakeDocumentPicker final : DocumentPicker {
  struct Pick {
    std::optional<std::filesystem::path> file;  // none: cancelled
    std::string error;
  };
  bool present = true;
  std::deque<Pick> picks;
  std::vector<DocumentFilter> shownFilters;

  bool available() const override { return present; }
  void pick(const DocumentFilter& filter, Picked done) override;
  void import(const std::filesystem::path& file, const std::filesystem::path& inbox, Picked done) override;
};

}  // namespace halvane::testing
