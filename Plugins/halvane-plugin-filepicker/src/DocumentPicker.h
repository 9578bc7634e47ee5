#pragma once
// The desktop's file chooser, and copying a picked file into the app's inbox.
//
// Thread rule: main thread; every callback runs once, on the main thread.
#include "DocumentTypes.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace halvane {

class DocumentPicker {
 public:
  virtual ~DocumentPicker() = default;

  // Whether a chooser can be shown at all.
  virtual bool available() const = 0;

  // Shows the chooser (modal on the host window) for one existing file of
  // the filter's types. done(path, "") when a file was picked;
  // done(none, "") when the user cancelled; done(none, error) when the
  // chooser failed.
  using Picked = std::function<void(std::optional<std::filesystem::path> file, std::string error)>;
  virtual void pick(const DocumentFilter& filter, Picked done) = 0;

  // Copies `file` into `inbox` (created when missing) under its own name, or
  // the first free name of inboxName(name, 1, 2, ...): an earlier import is
  // never overwritten. Off the main thread. done(copy, "") or done(none, error).
  virtual void import(const std::filesystem::path& file, const std::filesystem::path& inbox, Picked done) = 0;
};

// The n-th name tried for a file in the inbox: the name itself for 0, else
// "<stem>-<n><extension>" ("report.pdf", "report-1.pdf", "report-2.pdf", …;
// ".bashrc-1" for a name that is all extension).
std::string inboxName(const std::string& name, unsigned attempt);

}  // namespace halvane
