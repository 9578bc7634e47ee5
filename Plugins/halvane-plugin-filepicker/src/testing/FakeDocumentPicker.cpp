/*
 * Stands in for the chooser in tests: pick records the filter and answers from the front of the
 * queue, import copies for real, and both call done before they return.
 */
#include "FakeDocumentPicker.h"

#include <system_error>

namespace halvane::testing {

void FakeDocumentPicker::pick(const DocumentFilter& filter, Picked done) {
  shownFilters.push_back(filter);
  // A default Pick has neither file nor error, so an empty queue answers like a cancel.
  Pick next;
  if (!picks.empty()) {
    next = picks.front();
    picks.pop_front();
  }
  done(next.file, next.error);
}

void FakeDocumentPicker::import(const std::filesystem::path& file, const std::filesystem::path& inbox, Picked done) {
  std::error_code ec;
  std::filesystem::create_directories(inbox, ec);
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const auto target = inbox / inboxName(file.filename().string(), attempt);
    if (std::filesystem::exists(target, ec)) continue;
    if (!std::filesystem::copy_file(file, target, ec)) return done(std::nullopt, ec.message());
    return done(target, "");
  }
  done(std::nullopt, "no free name");
}

}  // namespace halvane::testing
