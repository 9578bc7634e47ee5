#pragma once
// The desktop's applications for a document: the default one for its type,
// or a chooser where the user picks one ("open with").
//
// Thread rule: main thread; every callback runs once, on the main thread.
#include <filesystem>
#include <functional>
#include <string>

namespace halvane {

class DocumentOpener {
 public:
  virtual ~DocumentOpener() = default;

  // The file's type as its content says (shared-mime-info's sniffing), or
  // "" when it cannot be read.
  virtual std::string contentType(const std::filesystem::path& file) const = 0;

  // Launches the default application of `mimeType` with the file.
  // done(false) when there is none or the launch failed.
  virtual void openWithDefault(const std::filesystem::path& file, const std::string& mimeType,
                               std::function<void(bool shown)> done) = 0;

  // Shows the "open with" chooser for the file, modal on the host window;
  // the application the user picks opens it. done(true) once it was shown.
  virtual void openWithChooser(const std::filesystem::path& file, const std::string& mimeType,
                               std::function<void(bool shown)> done) = 0;
};

}  // namespace halvane
